// JPEG 2000 probes and decoding: the header is checked against the decode
// limits before OpenJPEG decodes, then every raster pixel takes the nearest
// sample of each component, scaled to 8 bits.
#include "imageio/drivers/PxJpeg2000.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/drivers/PxOpjStream.h"
#include "raster/core/PxLimits.h"

namespace imageio {

using raster::TPxBitmap;

namespace {

// ---- probes -------------------------------------------------------------------

template <size_t N>
bool StartsWith(raster::TPxStream& Stream, const std::array<uint8_t, N>& magic) {
  std::array<uint8_t, N> head{};
  const int64_t got = Stream.Read(head.data(), int64_t(N));
  Stream.Seek(-std::max<int64_t>(got, 0), raster::TSeekOrigin::soCurrent);
  return got == int64_t(N) && head == magic;
}

constexpr std::array<uint8_t, 12> kJP2Signature = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::array<uint8_t, 4> kJ2KSignature = {0xFF, 0x4F, 0xFF, 0x51};

// ---- YCbCr to RGB, filled at start-up -----------------------------------------

struct TYccTables {
  std::array<int32_t, 256> RedCr{}, BlueCb{}, GreenCr{}, GreenCb{};
};

TYccTables BuildYccTables() {
  TYccTables t;
  const float greenCr = 1.402f * 0.299f / 0.587f, greenCb = 1.772f * 0.114f / 0.587f;
  for (int32_t i = 0; i < 256; ++i) {
    const double c = i - 128;
    t.RedCr[size_t(i)] = int32_t(std::nearbyint(1.402 * c));
    t.BlueCb[size_t(i)] = int32_t(std::nearbyint(1.772 * c));
    t.GreenCr[size_t(i)] = -int32_t(std::nearbyint(double(greenCr) * c));
    t.GreenCb[size_t(i)] = -int32_t(std::nearbyint(double(greenCb) * c));
  }
  return t;
}

const TYccTables kYcc = BuildYccTables();

// ---- what the components mean -------------------------------------------------

enum class TJ2000Colour { Grey, RGB, YCbCr };

struct TJ2000Model {
  TJ2000Colour Colour = TJ2000Colour::Grey;
  uint32_t ColourComponents = 1;
  int32_t Alpha = -1;  // the opacity component, or none
};

// False for colour spaces this driver does not read (CMYK, e-YCC) and for
// colour images with fewer than three components.
bool Classify(const opj_image_t& image, TJ2000Model& m) {
  const uint32_t n = image.numcomps;
  switch (image.color_space) {
    case OPJ_CLRSPC_GRAY: m.Colour = TJ2000Colour::Grey; break;
    case OPJ_CLRSPC_SRGB: m.Colour = TJ2000Colour::RGB; break;
    case OPJ_CLRSPC_SYCC: m.Colour = TJ2000Colour::YCbCr; break;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED: m.Colour = n >= 3 ? TJ2000Colour::RGB : TJ2000Colour::Grey; break;
    default: return false;
  }
  m.ColourComponents = m.Colour == TJ2000Colour::Grey ? 1 : 3;
  if (n < m.ColourComponents) return false;
  for (uint32_t i = m.ColourComponents; i < n && m.Alpha < 0; ++i)
    if (image.comps[i].alpha) m.Alpha = int32_t(i);
  // A fourth component of a colour image is its opacity, marked or not.
  if (m.Alpha < 0 && m.ColourComponents == 3 && n == 4) m.Alpha = 3;
  return true;
}

// At most 65535 tiles, as the code stream allows.
// Every tile costs the library a fixed amount of time and memory whatever its size: a
// few hundred bytes of header can ask for tens of thousands of tiny tiles (seconds and
// hundreds of megabytes for a small picture). Many tiles must each be of a sensible size.
constexpr uint64_t kMaxTiles = 65535;
constexpr uint64_t kManyTiles = 1024;
constexpr uint64_t kMinTileAreaWhenMany = 64 * 64;

bool TileGridWithinLimits(uint64_t tiles, uint64_t tileArea) {
  return tiles > 0 && tiles <= kMaxTiles && (tiles <= kManyTiles || tileArea >= kMinTileAreaWhenMany);
}

bool TilesWithinLimits(opj_codec_t* codec) {
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
  if (!info) return false;
  const bool ok = TileGridWithinLimits(uint64_t(info->tw) * info->th, uint64_t(info->tdx) * info->tdy);
  opj_destroy_cstr_info(&info);
  return ok;
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Moves a JP2 file's stream to the start of its code stream box; false when there is none.
bool SeekCodeStreamBox(raster::TPxStream& Stream) {
  for (int box = 0; box < 64; ++box) {
    std::array<uint8_t, 16> head{};
    if (Stream.Read(head.data(), 8) != 8) return false;
    uint64_t length = BigEndian32(head.data());
    int64_t headerBytes = 8;
    if (length == 1) {
      if (Stream.Read(head.data() + 8, 8) != 8) return false;
      length = uint64_t(BigEndian32(head.data() + 8)) << 32 | BigEndian32(head.data() + 12);
      headerBytes = 16;
    }
    if (std::memcmp(head.data() + 4, "jp2c", 4) == 0) return true;
    if (length < uint64_t(headerBytes) || length > uint64_t(INT64_MAX)) return false;
    Stream.Seek(int64_t(length) - headerBytes, raster::TSeekOrigin::soCurrent);
  }
  return false;
}

// The picture and tile grid of the SIZ marker, checked before the library reads the header:
// it sets up a record for every tile there. True when the grid is within the limits or cannot be read
// here (the library then refuses the stream itself). The stream is left where it was.
bool TileGridOfStreamWithinLimits(raster::TPxStream& Stream, bool jp2) {
  const int64_t start = Stream.Position();
  bool ok = true;
  std::array<uint8_t, 40> siz{};
  if ((!jp2 || SeekCodeStreamBox(Stream)) && Stream.Read(siz.data(), int64_t(siz.size())) == int64_t(siz.size()) &&
      std::equal(kJ2KSignature.begin(), kJ2KSignature.end(), siz.begin())) {
    const uint64_t width = BigEndian32(&siz[8]), height = BigEndian32(&siz[12]);
    const uint64_t imageX = BigEndian32(&siz[16]), imageY = BigEndian32(&siz[20]);
    const uint64_t tileWidth = BigEndian32(&siz[24]), tileHeight = BigEndian32(&siz[28]);
    const uint64_t tileX = BigEndian32(&siz[32]), tileY = BigEndian32(&siz[36]);
    if (tileWidth == 0 || tileHeight == 0 || width <= tileX || height <= tileY || width <= imageX ||
        height <= imageY || !raster::PxWithinDecodeLimits(int64_t(width - imageX), int64_t(height - imageY))) {
      ok = false;
    } else {
      const uint64_t across = (width - tileX + tileWidth - 1) / tileWidth;
      const uint64_t down = (height - tileY + tileHeight - 1) / tileHeight;
      ok = across <= kMaxTiles && down <= kMaxTiles && TileGridWithinLimits(across * down, tileWidth * tileHeight);
    }
  }
  Stream.SetPosition(start);
  return ok;
}

bool WithinLimits(opj_codec_t* codec, const opj_image_t& image) {
  if (image.x1 <= image.x0 || image.y1 <= image.y0) return false;
  if (!raster::PxWithinDecodeLimits(int64_t(image.x1) - image.x0, int64_t(image.y1) - image.y0)) return false;
  if (image.numcomps < 1 || image.numcomps > 4 || !image.comps) return false;
  for (uint32_t i = 0; i < image.numcomps; ++i) {
    const opj_image_comp_t& c = image.comps[i];
    if (c.prec < 1 || c.prec > 31 || c.dx == 0 || c.dy == 0) return false;
    if (!raster::PxWithinDecodeLimits(c.w, c.h)) return false;
  }
  return TilesWithinLimits(codec);
}

void FillParams(const opj_image_t& image, const TJ2000Model& m, TImageParams& Params) {
  Params.SetBitsPerSample(int32_t(image.comps[0].prec));
  Params.SetSamplesPerPixel(int32_t(m.ColourComponents));
  Params.SetDpiX(DefaultDpiX());
  Params.SetDpiY(DefaultDpiY());
  Params.FreeColorMap();
  const auto width = int32_t(image.x1 - image.x0), height = int32_t(image.y1 - image.y0);
  Params.SetWidth(width);
  Params.SetOriginalWidth(width);
  Params.SetHeight(height);
  Params.SetOriginalHeight(height);
}

// ---- samples --------------------------------------------------------------------

// One component read at raster pixels: the nearest sample, scaled to 8 bits
// (signed samples moved up by half their range first).
class TComponentSampler {
 public:
  TComponentSampler(const opj_image_t& image, const opj_image_comp_t& c) : fComp(c) {
    const auto width = int64_t(image.x1 - image.x0), height = int64_t(image.y1 - image.y0);
    fCols = Map(image.x0, width, c.dx, c.x0, c.w);
    fRows = Map(image.y0, height, c.dy, c.y0, c.h);
    fMax = (int64_t(1) << c.prec) - 1;
    fOffset = c.sgnd ? int64_t(1) << (c.prec - 1) : 0;
  }
  void SetRow(int32_t y) { fRow = c().data + int64_t(fRows[size_t(y)]) * c().w; }
  // The sample as coded, at most 16 bits: signed ones keep their two's complement bits.
  uint16_t Raw(int32_t x) const { return uint16_t(fRow[fCols[size_t(x)]] & 0xFFFF); }
  uint8_t At(int32_t x) const {
    const int64_t v = std::clamp<int64_t>(int64_t(fRow[fCols[size_t(x)]]) + fOffset, 0, fMax);
    return uint8_t(c().prec >= 8 ? v >> (c().prec - 8) : v * 255 / fMax);
  }

 private:
  const opj_image_comp_t& c() const { return fComp; }
  // The sample index of each raster column (or row): floor(grid / step) - first sample, clamped.
  static std::vector<uint32_t> Map(uint32_t origin, int64_t count, uint32_t step, uint32_t first, uint32_t samples) {
    std::vector<uint32_t> map(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
      const int64_t s = (int64_t(origin) + i) / step - first;
      map[size_t(i)] = uint32_t(std::clamp<int64_t>(s, 0, int64_t(samples) - 1));
    }
    return map;
  }

  const opj_image_comp_t& fComp;
  std::vector<uint32_t> fCols, fRows;
  const OPJ_INT32* fRow = nullptr;
  int64_t fMax = 1, fOffset = 0;
};

uint8_t Clamp8(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

void FillColourRow(std::vector<TComponentSampler>& s, TJ2000Colour colour, uint8_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x, row += 3) {
    const uint8_t a = s[0].At(x), b = s[1].At(x), c = s[2].At(x);
    if (colour == TJ2000Colour::RGB) {
      row[0] = c, row[1] = b, row[2] = a;
    } else {
      row[2] = Clamp8(a + kYcc.RedCr[c]);
      row[1] = Clamp8(a + kYcc.GreenCb[b] + kYcc.GreenCr[c]);
      row[0] = Clamp8(a + kYcc.BlueCb[b]);
    }
  }
}

void FillGreyRow(TComponentSampler& s, bool bits, uint8_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t v = s.At(x);
    if (!bits) {
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    } else if (v != 0) {
      row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
    }
  }
}

void FillDeepGreyRow(TComponentSampler& s, uint8_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint16_t v = s.Raw(x);
    std::memcpy(row + 2 * x, &v, 2);
  }
}

void FillRaster(const opj_image_t& image, const TJ2000Model& m, TPxBitmap& Bitmap, codecs::TProgressRec& Progress) {
  std::vector<TComponentSampler> samplers;
  for (uint32_t i = 0; i < m.ColourComponents; ++i) samplers.emplace_back(image, image.comps[i]);
  std::vector<TComponentSampler> alpha;
  if (m.Alpha >= 0) alpha.emplace_back(image, image.comps[m.Alpha]);
  TPxBitmap* plane = nullptr;
  if (m.Alpha >= 0) {
    plane = Bitmap.AlphaChannel();
    plane->SetFull(false);
  }
  const int32_t width = Bitmap.Width(), height = Bitmap.Height();
  const bool bits = Bitmap.PixelFormat() == raster::px1g;
  const bool deep = Bitmap.PixelFormat() == raster::px16g;
  Progress.per1 = 100.0 / height;
  for (int32_t y = 0; y < height && !Progress.IsAborting(); ++y) {
    for (auto& s : samplers) s.SetRow(y);
    uint8_t* row = Bitmap.GetScanline(y);
    if (deep) FillDeepGreyRow(samplers[0], row, width);
    else if (m.Colour == TJ2000Colour::Grey) FillGreyRow(samplers[0], bits, row, width);
    else FillColourRow(samplers, m.Colour, row, width);
    if (plane) {
      alpha[0].SetRow(y);
      uint8_t* a = plane->GetScanline(y);
      for (int32_t x = 0; x < width; ++x) a[x] = alpha[0].At(x);
    }
    if (Progress.fOnProgress) Progress.Report(int32_t(y * Progress.per1));
  }
  Bitmap.ReleaseScanline();
  if (plane) plane->ReleaseScanline();
}

// Decodes the pixels; false on any failure of the library.
bool DecodePixels(opj_codec_t* codec, opj_stream_t* stream, opj_image_t* image) {
  return opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
}

}  // namespace

bool ProbeJP2Stream(raster::TPxStream& Stream) { return StartsWith(Stream, kJP2Signature); }
bool ProbeJ2KStream(raster::TPxStream& Stream) { return StartsWith(Stream, kJ2KSignature); }

void DecodeJ2000Stream(raster::TPxStream& Stream, TPxBitmap& Bitmap, TImageParams& Params, bool HeaderOnly,
                       codecs::TProgressRec& Progress, bool DeepGrey) {
  const bool jp2 = ProbeJP2Stream(Stream);
  if (!jp2 && !ProbeJ2KStream(Stream)) return Progress.Abort();
  if (!TileGridOfStreamWithinLimits(Stream, jp2)) return Progress.Abort();
  TOpjStream stream(Stream, true);
  TOpjCodec codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!stream.Handle() || !codec) return Progress.Abort();
  QuietOpjCodec(codec.get());
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t* header = nullptr;
  const bool read = opj_setup_decoder(codec.get(), &parameters) && opj_read_header(stream.Handle(), codec.get(), &header);
  TOpjImage image(header);
  stream.RethrowStreamError();
  if (!read || !image || !WithinLimits(codec.get(), *image)) return Progress.Abort();
  Params.SetImageCount(1);
  TJ2000Model model;
  if (!Classify(*image, model)) {
    Params.SetBitsPerSample(int32_t(image->comps[0].prec));
    return Progress.Abort();
  }
  FillParams(*image, model, Params);
  if (HeaderOnly) return;
  const bool decoded = DecodePixels(codec.get(), stream.Handle(), image.get());
  stream.RethrowStreamError();
  for (uint32_t i = 0; decoded && i < image->numcomps; ++i)
    if (!image->comps[i].data) return Progress.Abort();
  // A JP2 file's colour box is applied while decoding: only now is the colour space final.
  if (!decoded || !Classify(*image, model)) return Progress.Abort();
  const bool lone = model.Colour == TJ2000Colour::Grey && model.Alpha < 0;
  const bool bits = lone && Params.BitsPerSample() == 1;
  const bool deep = DeepGrey && lone && image->comps[0].prec > 8 && image->comps[0].prec <= 16;
  const raster::TPxPixelFormat format = bits ? raster::px1g : deep ? raster::px16g : raster::px24RGB;
  if (!Bitmap.Allocate(Params.Width(), Params.Height(), format)) return Progress.Abort();
  FillRaster(*image, model, Bitmap, Progress);
}

void DecodeJ2000Entry(codecs::TPxDecodeArgs& Args) {
  TPxBitmap unused;
  DecodeJ2000Stream(Args.Stream, Args.Bitmap ? *Args.Bitmap : unused, Args.Params, Args.HeaderOnly || !Args.Bitmap,
                    Args.Progress);
}

void RegisterJpeg2000Codecs() {
  codecs::TPxCodecEntry jp2 = CodecEntry(pxftJP2);
  jp2.Probe = ProbeJP2Stream;
  jp2.Decode = DecodeJ2000Entry;
  jp2.Encode = EncodeJP2Entry;
  RegisterCodec(pxftJP2, jp2);
  codecs::TPxCodecEntry j2k = CodecEntry(pxftJ2K);
  j2k.Probe = ProbeJ2KStream;
  j2k.Decode = DecodeJ2000Entry;
  j2k.Encode = EncodeJ2KEntry;
  RegisterCodec(pxftJ2K, j2k);
}

}  // namespace imageio
