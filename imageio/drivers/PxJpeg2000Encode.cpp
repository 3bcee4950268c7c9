// JPEG 2000 encoding: the raster becomes an OpenJPEG image of one grey
// component or red, green, blue (and opacity) at the record's bits per sample
// (bytes scaled to that range), encoded in one quality layer
// with the reversible wavelet, truncated to the rate when one is asked.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imageio/drivers/PxJpeg2000.h"
#include "imageio/drivers/PxOpjStream.h"
#include "raster/core/ImageProc.h"

namespace imageio {

using raster::TPxBitmap;

namespace {

struct TEncodePlan {
  uint32_t Precision = 8;
  bool Grey = false;
  bool Alpha = false;
  uint32_t Components() const { return Grey ? 1 : Alpha ? 4 : 3; }
};

TOpjImage CreateImage(const TPxBitmap& Bitmap, const TEncodePlan& plan) {
  std::vector<opj_image_cmptparm_t> parts(plan.Components());
  for (opj_image_cmptparm_t& p : parts) {
    p = opj_image_cmptparm_t{};
    p.dx = p.dy = 1;
    p.w = uint32_t(Bitmap.Width());
    p.h = uint32_t(Bitmap.Height());
    p.prec = plan.Precision;
    p.sgnd = 0;
  }
  TOpjImage image(opj_image_create(plan.Components(), parts.data(), plan.Grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) return image;
  image->x0 = image->y0 = 0;
  image->x1 = uint32_t(Bitmap.Width());
  image->y1 = uint32_t(Bitmap.Height());
  if (plan.Alpha) image->comps[3].alpha = 1;
  return image;
}

// Samples of one raster row: grey levels (or bits), or red, green, blue and opacity.
void FillRow(TPxBitmap& Bitmap, TPxBitmap* alpha, int32_t y, const TEncodePlan& plan, opj_image_t& image) {
  const int32_t width = Bitmap.Width();
  const int64_t at = int64_t(y) * width;
  const uint8_t* row = Bitmap.GetScanline(y);
  // A byte at the component's precision: Trunc(byte / 255 x the largest sample).
  const uint32_t largest = (uint32_t(1) << plan.Precision) - 1;
  const auto scaled = [largest](uint32_t v) { return int32_t(v * largest / 255); };
  if (Bitmap.PixelFormat() == raster::px1g) {
    for (int32_t x = 0; x < width; ++x) image.comps[0].data[at + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    return;
  }
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
    if (plan.Grey) {
      image.comps[0].data[at + x] = scaled(raster::RGBToGrayLevel(uint32_t(r) << 16 | uint32_t(g) << 8 | b));
    } else {
      image.comps[0].data[at + x] = scaled(r), image.comps[1].data[at + x] = scaled(g);
      image.comps[2].data[at + x] = scaled(b);
    }
  }
  if (!alpha) return;
  const uint8_t* a = alpha->GetScanline(y);
  for (int32_t x = 0; x < width; ++x) image.comps[3].data[at + x] = scaled(a[x]);
}

void FillImage(TPxBitmap& Bitmap, const TEncodePlan& plan, opj_image_t& image, codecs::TProgressRec& Progress) {
  TPxBitmap* alpha = plan.Alpha ? Bitmap.AlphaChannel() : nullptr;
  const int32_t height = Bitmap.Height();
  Progress.per1 = height > 0 ? 100.0 / height : 0;
  for (int32_t y = 0; y < height && !Progress.IsAborting(); ++y) {
    FillRow(Bitmap, alpha, y, plan, image);
    if (Progress.fOnProgress) Progress.Report(int32_t((y + 1) * Progress.per1));
  }
  Bitmap.ReleaseScanline();
  if (alpha) alpha->ReleaseScanline();
}

// Resolution levels the smaller side allows (each level halves it), at most 6.
int ResolutionLevels(const TPxBitmap& Bitmap) {
  int levels = 1;
  for (int64_t side = std::min(Bitmap.Width(), Bitmap.Height()); side >= 2 && levels < 6; side /= 2) ++levels;
  return levels;
}

void SetEncoderParameters(const TImageParams& Params, const TPxBitmap& Bitmap, const TEncodePlan& plan,
                          opj_cparameters_t& p) {
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.cp_disto_alloc = 1;
  // The rate is compressed over raw size; OpenJPEG takes raw over compressed, 0 for lossless.
  const double rate = Params.J2000_Rate();
  p.tcp_rates[0] = rate > 0 && rate < 1 ? float(std::min(1 / rate, 1.0e6)) : 0.0f;
  p.prog_order = Params.J2000_ScalableBy() == ioJ2000_Resolution ? OPJ_RLCP : OPJ_LRCP;
  p.numresolution = ResolutionLevels(Bitmap);
  p.tcp_mct = plan.Grey ? 0 : 1;
}

bool Compress(opj_codec_t* codec, opj_image_t* image, opj_stream_t* stream) {
  return opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
}

void PutBE(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A resolution in dots per inch as the JP2 fraction of grid points per metre, N / D x 10^E:
// dpi x 10000 / 254 exactly (D 127) while N fits 16 bits, else rounded.
struct TResolution {
  uint16_t N, D;
  int8_t E;
};
TResolution Resolution(uint32_t dpi) {
  if (dpi * 50 <= 65535) return {uint16_t(dpi * 50), 127, 2};
  if (dpi * 5 <= 65535) return {uint16_t(dpi * 5), 127, 3};
  return {uint16_t(std::lround(dpi * 5000.0 / 127 / 1e4)), 1, 4};
}

// The JP2 file with a resolution box ('res ' holding the capture resolution 'resc') at the
// end of its header box; the file as it was when its header box cannot be found.
std::vector<uint8_t> WithResolution(const std::vector<uint8_t>& jp2, int32_t dpiX, int32_t dpiY) {
  const TResolution v = Resolution(uint32_t(dpiY)), h = Resolution(uint32_t(dpiX));
  std::vector<uint8_t> box;
  PutBE(box, 26, 4);
  box.insert(box.end(), {'r', 'e', 's', ' '});
  PutBE(box, 18, 4);
  box.insert(box.end(), {'r', 'e', 's', 'c'});
  for (const uint32_t value : {uint32_t(v.N), uint32_t(v.D), uint32_t(h.N), uint32_t(h.D)}) PutBE(box, value, 2);
  box.push_back(uint8_t(v.E));
  box.push_back(uint8_t(h.E));
  for (size_t at = 0; at + 8 <= jp2.size();) {
    const uint32_t length = BE32(&jp2[at]);
    if (length < 8 || length > jp2.size() - at) break;  // extended or open-ended boxes: left alone
    if (std::equal(jp2.begin() + int64_t(at) + 4, jp2.begin() + int64_t(at) + 8, "jp2h")) {
      std::vector<uint8_t> out(jp2.begin(), jp2.begin() + int64_t(at + length));
      out.insert(out.end(), box.begin(), box.end());
      out.insert(out.end(), jp2.begin() + int64_t(at + length), jp2.end());
      const uint32_t grown = length + uint32_t(box.size());
      for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(grown >> (8 * (3 - i)));
      return out;
    }
    at += length;
  }
  return jp2;
}

}  // namespace

void EncodeJ2000Stream(raster::TPxStream& Stream, TPxBitmap& Bitmap, TImageParams& Params, int32_t Format,
                       codecs::TProgressRec& Progress) {
  const bool bits = Bitmap.PixelFormat() == raster::px1g;
  if ((!bits && Bitmap.PixelFormat() != raster::px24RGB) || Bitmap.IsEmpty() ||
      (Format != kJ2000FormatJP2 && Format != kJ2000FormatJPC))
    return Progress.Abort();
  if (bits) {
    Params.SetBitsPerSample(1);
    Params.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
  }
  TEncodePlan plan;
  // The record's bits per sample (1 to 16; anything else counts as 8).
  const int32_t recorded = Params.BitsPerSample();
  plan.Precision = bits ? 1 : recorded >= 1 && recorded <= 16 ? uint32_t(recorded) : 8;
  plan.Grey = Params.J2000_ColorSpace() == ioJ2000_GRAYLEV;
  plan.Alpha = !plan.Grey && Bitmap.HasAlphaChannel() && !Bitmap.AlphaChannel()->Full();
  TOpjImage image = CreateImage(Bitmap, plan);
  if (!image) return Progress.Abort();
  FillImage(Bitmap, plan, *image, Progress);
  // A JP2 file with a resolution is made in memory and gets its resolution box there.
  const bool resolution = Format == kJ2000FormatJP2 && Params.DpiX() >= 1 && Params.DpiY() >= 1 &&
                          Params.DpiX() <= 65535 && Params.DpiY() <= 65535;
  raster::TPxMemoryStream made;
  raster::TPxStream& target = resolution ? static_cast<raster::TPxStream&>(made) : Stream;
  TOpjCodec codec(opj_create_compress(Format == kJ2000FormatJP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  {
    TOpjStream stream(target, false);
    if (!codec || !stream.Handle()) return Progress.Abort();
    QuietOpjCodec(codec.get());
    opj_cparameters_t parameters;
    SetEncoderParameters(Params, Bitmap, plan, parameters);
    const bool written = opj_setup_encoder(codec.get(), &parameters, image.get()) &&
                         Compress(codec.get(), image.get(), stream.Handle());
    stream.RethrowStreamError();
    if (!written) return Progress.Abort();
  }
  if (resolution) Stream.WriteBuffer(WithResolution(made.Bytes(), Params.DpiX(), Params.DpiY()));
}

namespace {
int32_t EncodeEntry(codecs::TPxEncodeArgs& Args, int32_t Format) {
  if (!Args.Bitmap) {
    Args.Progress.Abort();
    return 0;
  }
  EncodeJ2000Stream(Args.Stream, *Args.Bitmap, Args.Params, Format, Args.Progress);
  return Args.Progress.IsAborting() ? 0 : 1;
}
}  // namespace

int32_t EncodeJP2Entry(codecs::TPxEncodeArgs& Args) { return EncodeEntry(Args, kJ2000FormatJP2); }
int32_t EncodeJ2KEntry(codecs::TPxEncodeArgs& Args) { return EncodeEntry(Args, kJ2000FormatJPC); }

}  // namespace imageio
