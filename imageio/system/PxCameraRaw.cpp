// Camera raw through LibRaw's thread-safe C interface: one LibRaw object per
// call over the whole file in memory, the size checked before unpacking.
#include "imageio/system/PxCameraRaw.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatDetection.h"
#include "imageio/formats/PxFormatHandlers.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "imageio/drivers/PxJpeg.h"
#include "imageio/system/PxRGBRows.h"
#include "imageio/system/PxStreamBytes.h"
#include "raster/core/PxLimits.h"

#ifdef TW_HAVE_LIBRAW
#include <libraw/libraw.h>
#endif

namespace imageio {

namespace {

struct TRawMark {
  size_t At;
  std::string_view Bytes;
};

// The marks camera raw families open with. Files LibRaw knows only by their size (headerless
// sensor dumps) have none: they are recognised by their extension, not by content.
constexpr TRawMark kRawMarks[] = {
    {0, "II"},        {0, "MM"},          {0, "FUJIFILM"}, {0, std::string_view("\0MRM", 4)},
    {0, "FOVb"},      {0, "ARRI"},        {0, "NOKIARAW"}, {0, "XPDS"},
    {0, "DSC-Image"}, {0, "PWAD"},        {0, "qktk"},     {4, "ftypcrx "},
};

}  // namespace

bool HasCameraRawSignature(std::span<const uint8_t> Head) {
  for (const TRawMark& m : kRawMarks)
    if (Head.size() >= m.At + m.Bytes.size() && std::memcmp(Head.data() + m.At, m.Bytes.data(), m.Bytes.size()) == 0)
      return true;
  return false;
}

#ifdef TW_HAVE_LIBRAW

namespace {

constexpr const char* kDecoderName = "camera-raw";

struct TLibRawClose {
  void operator()(libraw_data_t* d) const { libraw_close(d); }
};
using TLibRaw = std::unique_ptr<libraw_data_t, TLibRawClose>;

struct TMemImageFree {
  void operator()(libraw_processed_image_t* p) const { libraw_dcraw_clear_mem(p); }
};
using TMemImage = std::unique_ptr<libraw_processed_image_t, TMemImageFree>;

// Damaged data is reported by the failing call; LibRaw's own message is not wanted.
void QuietDataError(void*, const char*, const int) {}

// A LibRaw object over Data (which must outlive it), or null when LibRaw does
// not recognise the bytes.
TLibRaw OpenRaw(std::span<const uint8_t> Data) {
  TLibRaw raw(libraw_init(0));
  if (raw == nullptr || Data.empty()) return nullptr;
  libraw_set_dataerror_handler(raw.get(), QuietDataError, nullptr);
  // LibRaw only reads the buffer; its interface wants it writable.
  if (libraw_open_buffer(raw.get(), const_cast<uint8_t*>(Data.data()), Data.size()) != LIBRAW_SUCCESS) return nullptr;
  return raw;
}

// The stream from its position (a memory stream's bytes are not copied); a stream that cannot
// be read gives nullopt.
std::optional<TPxStreamRest> ReadRest(raster::TPxStream& Stream) {
  try {
    return TPxStreamRest::Read(Stream);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// As ReadRest, the stream's position restored.
std::optional<TPxStreamRest> PeekRest(raster::TPxStream& Stream) {
  const int64_t start = Stream.Position();
  std::optional<TPxStreamRest> bytes = ReadRest(Stream);
  Stream.SetPosition(start);
  return bytes;
}

bool WithinLimits(const libraw_data_t& Raw) {
  const libraw_image_sizes_t& s = Raw.sizes;
  return raster::PxWithinDecodeLimits(s.raw_width, s.raw_height) && raster::PxWithinDecodeLimits(s.width, s.height);
}

// LibRaw's orientation code as an Exif orientation.
int32_t ExifOrientation(int Flip) {
  switch (Flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
  }
}

std::string ExifDate(time_t Stamp) {
  std::tm local{};
  if (Stamp <= 0 || localtime_r(&Stamp, &local) == nullptr) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
  return text;
}

std::string Bounded(const char* Text, size_t Size) { return std::string(Text, strnlen(Text, Size)); }

// The camera's facts LibRaw read with the header.
void FillExif(const libraw_data_t& Raw, TImageParams& Params) {
  const libraw_imgother_t& o = Raw.other;
  const std::string make = Bounded(Raw.idata.make, sizeof Raw.idata.make);
  const std::string model = Bounded(Raw.idata.model, sizeof Raw.idata.model);
  Params.SetRAW_Camera(make.empty() ? model : model.empty() ? make : make + " " + model);
  Params.SetEXIF_HasEXIFData(true);
  Params.SetEXIF_Make(make);
  Params.SetEXIF_Model(model);
  if (o.shutter > 0) Params.SetEXIF_ExposureTime(o.shutter);
  if (o.aperture > 0) Params.SetEXIF_FNumber(o.aperture);
  if (o.focal_len > 0) Params.SetEXIF_FocalLength(o.focal_len);
  if (o.iso_speed > 0 && o.iso_speed < 2.0e9f) Params.SetEXIF_ISOSpeedRatings(0, int32_t(o.iso_speed));
  Params.SetEXIF_DateTimeOriginal(ExifDate(o.timestamp));
  Params.SetEXIF_ImageDescription(Bounded(o.desc, sizeof o.desc));
  Params.SetEXIF_Artist(Bounded(o.artist, sizeof o.artist));
  Params.SetEXIF_Orientation(ExifOrientation(Raw.sizes.flip));
}

void SetImageFacts(TImageParams& Params, int32_t Width, int32_t Height) {
  Params.SetWidth(Width);
  Params.SetHeight(Height);
  Params.SetOriginalWidth(Width);
  Params.SetOriginalHeight(Height);
  Params.SetBitsPerSample(8);
  Params.SetSamplesPerPixel(3);
}

// The record's options as LibRaw's processing parameters.
void ApplyOptions(libraw_data_t& Raw, const TImageParams& Params) {
  libraw_output_params_t& p = Raw.params;
  p.output_bps = 8;
  p.half_size = Params.RAW_HalfSize() ? 1 : 0;
  p.gamm[0] = std::isfinite(Params.RAW_Gamma()) && Params.RAW_Gamma() > 0 ? Params.RAW_Gamma() : 0.6;
  p.gamm[1] = 0.0;  // a pure power curve
  p.bright = std::isfinite(Params.RAW_Bright()) && Params.RAW_Bright() > 0 ? float(Params.RAW_Bright()) : 1.0f;
  p.user_qual = Params.RAW_QuickInterpolate() ? 0 : 3;
  p.use_auto_wb = Params.RAW_UseAutoWB() ? 1 : 0;
  p.use_camera_wb = Params.RAW_UseCameraWB() ? 1 : 0;
  p.four_color_rgb = Params.RAW_FourColorRGB() ? 1 : 0;
  const double red = Params.RAW_RedScale(), blue = Params.RAW_BlueScale();
  const bool scaled = (red != 1.0 || blue != 1.0) && std::isfinite(red) && std::isfinite(blue) && red > 0 && blue > 0;
  if (scaled && !p.use_auto_wb && !p.use_camera_wb && Raw.color.pre_mul[1] > 0) {
    for (int c = 0; c < 4; ++c) p.user_mul[c] = Raw.color.pre_mul[c];
    p.user_mul[0] = float(Raw.color.pre_mul[0] * red);
    p.user_mul[2] = float(Raw.color.pre_mul[2] * blue);
  }
}

// Copies an 8-bit RGB image LibRaw made into the raster.
bool TakeBitmap(const libraw_processed_image_t& Image, raster::TPxBitmap& Bitmap) {
  if (Image.type != LIBRAW_IMAGE_BITMAP || Image.colors != 3 || Image.bits != 8) return false;
  const int64_t row = int64_t(Image.width) * 3;
  if (!raster::PxWithinDecodeLimits(Image.width, Image.height) || int64_t(Image.data_size) < row * Image.height)
    return false;
  return PxRGBRowsToBitmap(Bitmap, Image.width, Image.height, 3,
                           [&Image, row](int32_t y) { return Image.data + row * y; });
}

// The embedded preview into the raster, when LibRaw hands over one it can.
bool TakeThumbnail(libraw_data_t& Raw, codecs::TPxDecodeArgs& Args) {
  if (libraw_unpack_thumb(&Raw) != LIBRAW_SUCCESS) return false;
  int error = 0;
  TMemImage thumb(libraw_dcraw_make_mem_thumb(&Raw, &error));
  if (thumb == nullptr) return false;
  if (thumb->type == LIBRAW_IMAGE_BITMAP) return TakeBitmap(*thumb, *Args.Bitmap);
  if (thumb->type != LIBRAW_IMAGE_JPEG) return false;
  raster::TPxMemStream jpeg(thumb->data, int64_t(thumb->data_size));
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  TImageParams scratch;
  try {
    DecodeJpegStream(jpeg, nullptr, Args.Bitmap, TJpegDecodeFlags{}, progress, scratch);
  } catch (const std::exception&) {
    return false;
  }
  return !aborting.load() && !Args.Bitmap->IsEmpty();
}

// A set abort flag of the caller cancels LibRaw's processing.
int CancelOnAbort(void* Data, enum LibRaw_progress, int, int) {
  return static_cast<codecs::TProgressRec*>(Data)->IsAborting() ? 1 : 0;
}

bool DevelopInto(libraw_data_t& Raw, codecs::TPxDecodeArgs& Args) {
  libraw_set_progress_handler(&Raw, CancelOnAbort, &Args.Progress);
  if (libraw_unpack(&Raw) != LIBRAW_SUCCESS || libraw_dcraw_process(&Raw) != LIBRAW_SUCCESS) return false;
  int error = 0;
  TMemImage image(libraw_dcraw_make_mem_image(&Raw, &error));
  return image != nullptr && TakeBitmap(*image, *Args.Bitmap);
}

bool DecodeRaw(codecs::TPxDecodeArgs& Args) {
  const std::optional<TPxStreamRest> data = ReadRest(Args.Stream);
  if (!data) return false;
  TLibRaw raw = OpenRaw(data->Bytes());
  if (raw == nullptr || !WithinLimits(*raw)) return false;
  FillExif(*raw, Args.Params);
  ApplyOptions(*raw, Args.Params);
  if (Args.HeaderOnly || Args.Bitmap == nullptr) {
    if (libraw_adjust_sizes_info_only(raw.get()) != LIBRAW_SUCCESS) return false;
    SetImageFacts(Args.Params, raw->sizes.iwidth, raw->sizes.iheight);
    return true;
  }
  const bool thumbnail = Args.Params.RAW_GetExifThumbnail() && TakeThumbnail(*raw, Args);
  if (!thumbnail) {
    if (!DevelopInto(*raw, Args)) return false;
    Args.Params.SetEXIF_Orientation(1);  // the developed image stands upright
  }
  SetImageFacts(Args.Params, Args.Bitmap->Width(), Args.Bitmap->Height());
  return true;
}

bool ProbeHere(raster::TPxStream& Stream) {
  const std::optional<TPxStreamRest> data = PeekRest(Stream);
  return data && OpenRaw(data->Bytes()) != nullptr;
}

}  // namespace

bool CameraRawAvailable() { return true; }

// LibRaw runs apart: a file that makes it crash or hang fails alone.
bool ProbeCameraRawStream(raster::TPxStream& Stream) {
  std::array<uint8_t, kCameraRawHeadSize> head{};
  const int64_t start = Stream.Position();
  const int64_t count = std::max<int64_t>(0, Stream.Read(head.data(), int64_t(head.size())));
  Stream.SetPosition(start);
  if (!HasCameraRawSignature(std::span(head).first(size_t(count)))) return false;
  // The decoders' own limits: a shorter one failed healthy TIFFs on a busy machine.
  return ProbeApart(kDecoderName, Stream, ProbeHere);
}

void DecodeCameraRawStream(codecs::TPxDecodeArgs& Args) {
  const bool wantBitmap = !Args.HeaderOnly && Args.Bitmap != nullptr;
  DecodeApart(kDecoderName, Args.Stream, Args.Bitmap, Args.Params, Args.Progress, wantBitmap,
              [&Args](raster::TPxStream& Stream, raster::TPxBitmap* Bitmap, TImageParams& Params,
                      codecs::TProgressRec& Progress) {
                codecs::TPxDecodeArgs args{Stream, Bitmap, Params, Progress, Args.HeaderOnly};
                if (!DecodeRaw(args)) Progress.Abort();
              });
}

#else  // without LibRaw no stream is camera raw

bool CameraRawAvailable() { return false; }
bool ProbeCameraRawStream(raster::TPxStream&) { return false; }
void DecodeCameraRawStream(codecs::TPxDecodeArgs& Args) { Args.Progress.Abort(); }

#endif

void RegisterCameraRawCodec() {
  codecs::TPxCodecEntry entry;
  entry.Probe = ProbeCameraRawStream;
  entry.Decode = DecodeCameraRawStream;
  RegisterCodec(pxftRAW, entry);
  RegisterFormatLoader(pxftRAW, TPxFormatLoader{nullptr, lsDefaultDPI | lsAdjustDPI | lsViewerDPI});
}

}  // namespace imageio
