// The system image-decoder reader over the gdk-pixbuf decoder object.
#include "imageio/system/PxWICReader.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <span>

#include "imageio/drivers/PxJpeg.h"
#include "imageio/params/PxExif.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/params/PxFloatText.h"
#include "imageio/system/PxOneBitPalette.h"
#include "imageio/system/PxRGBRows.h"
#include "imageio/system/PxStreamBytes.h"
#include "raster/core/PxAccessScope.h"
#include "raster/rotate/PxOrientation.h"

namespace imageio {

namespace {

constexpr int32_t kReaderFileTypes[] = {pxftTIFF, pxftGIF, pxftJPEG, pxftBMP, pxftICO, pxftPNG, pxftHDP};

// "II*\0" or "MM\0*" at the start of the data.
bool IsTIFFStructured(const std::vector<uint8_t>& Data) {
  if (Data.size() < 8) return false;
  return (Data[0] == 'I' && Data[1] == 'I' && Data[2] == 42 && Data[3] == 0) ||
         (Data[0] == 'M' && Data[1] == 'M' && Data[2] == 0 && Data[3] == 42);
}

// A resolution option ("72", "299.5"), or Default when absent or not positive.
double ResolutionOption(const TPxPixbufImage& Image, const char* Name, double Default) {
  const double value = StrToFloatAnySeparator(Image.Option(Name), -1.0);
  return value > 0.0 && value < 1.0e6 ? value : Default;
}

// What a frame's pixels hold.
struct TFrameContent {
  bool BlackWhite = true;    // every pixel black or white
  bool Grey = true;          // every pixel with red = green = blue
  bool Translucent = false;  // a pixel that is not fully opaque
};

TFrameContent ScanFrame(const TPxPixbufFrame& Frame) {
  TFrameContent content;
  const int64_t pixels = int64_t(Frame.Width) * Frame.Height;
  const uint8_t* p = Frame.Pixels.data();
  for (int64_t i = 0; i < pixels; ++i, p += Frame.Channels) {
    if (Frame.Channels == 4 && p[3] != 255) content.Translucent = true;
    if (p[0] != p[1] || p[1] != p[2]) content.Grey = content.BlackWhite = false;
    else if (p[0] != 0 && p[0] != 255) content.BlackWhite = false;
    if (!content.Grey && (content.Translucent || Frame.Channels == 3)) break;
  }
  return content;
}

// The format that holds the pixels without loss: the source's own, as far as the pixels
// tell it (a picture with alpha keeps its colour rows and an alpha plane).
raster::TPxPixelFormat FrameFormat(const TFrameContent& Content, bool Native) {
  if (Content.Translucent) return raster::px24RGB;
  if (Content.BlackWhite) return raster::px1g;
  return Content.Grey && Native ? raster::px8g : raster::px24RGB;
}

bool CopyAlpha(const TPxPixbufFrame& Frame, raster::TPxBitmap& Bitmap) {
  raster::TPxBitmap* plane = Bitmap.AlphaChannel();
  if (plane == nullptr || plane->IsEmpty()) return false;
  plane->SetFull(false);
  for (int32_t y = 0; y < Frame.Height; ++y) {
    const uint8_t* from = Frame.Row(y);
    uint8_t* to = plane->GetScanline(y);
    for (int32_t x = 0; x < Frame.Width; ++x) to[x] = from[int64_t(x) * Frame.Channels + 3];
  }
  plane->ReleaseScanline();
  return true;
}

// A px1g or px8g raster from the red samples of a grey frame.
bool GreyFrameToBitmap(const TPxPixbufFrame& Frame, raster::TPxPixelFormat Format, raster::TPxBitmap& Bitmap) {
  Bitmap.FreeImage(true);
  if (!Bitmap.Allocate(Frame.Width, Frame.Height, Format)) {
    Bitmap.FreeImage(true);
    return false;
  }
  raster::TPxAccessScope writeOnly(Bitmap, raster::TPxDataAccess::pxdWrite);
  for (int32_t y = 0; y < Frame.Height; ++y) {
    const uint8_t* from = Frame.Row(y);
    uint8_t* to = Bitmap.GetScanline(y);
    if (Format == raster::px8g) {
      for (int32_t x = 0; x < Frame.Width; ++x) to[x] = from[int64_t(x) * Frame.Channels];
      continue;
    }
    std::fill(to, to + (int64_t(Frame.Width) + 7) / 8, uint8_t(0));
    for (int32_t x = 0; x < Frame.Width; ++x)
      if (from[int64_t(x) * Frame.Channels] != 0) to[x >> 3] = uint8_t(to[x >> 3] | (0x80 >> (x & 7)));
  }
  Bitmap.ReleaseScanline();
  return true;
}

// The palette index of every pixel of an opaque frame; nullopt when a pixel matches no colour of
// the palette (the picture is then not what its header says, and is given as its pixels are).
std::optional<std::vector<uint8_t>> PaletteIndices(const TPxPixbufFrame& Frame,
                                                   const std::vector<raster::TRGB>& Palette) {
  std::vector<uint8_t> indices(size_t(int64_t(Frame.Width) * Frame.Height));
  const uint8_t* p = Frame.Pixels.data();
  for (uint8_t& index : indices) {
    const raster::TRGB colour{p[2], p[1], p[0]};
    const auto found = std::find(Palette.begin(), Palette.end(), colour);
    if (found == Palette.end()) return std::nullopt;
    index = uint8_t(found - Palette.begin());
    p += Frame.Channels;
  }
  return indices;
}

// A px8p raster of the indices with the palette.
bool PaletteFrameToBitmap(const TPxPixbufFrame& Frame, const std::vector<raster::TRGB>& Palette,
                          const std::vector<uint8_t>& Indices, raster::TPxBitmap& Bitmap) {
  Bitmap.FreeImage(true);
  if (!Bitmap.Allocate(Frame.Width, Frame.Height, raster::px8p) || !Bitmap.AllocatePalette(int32_t(Palette.size()))) {
    Bitmap.FreeImage(true);
    return false;
  }
  for (size_t i = 0; i < Palette.size(); ++i) Bitmap.SetPaletteEntry(int32_t(i), Palette[i]);
  raster::TPxAccessScope writeOnly(Bitmap, raster::TPxDataAccess::pxdWrite);
  for (int32_t y = 0; y < Frame.Height; ++y)
    std::copy_n(Indices.data() + int64_t(y) * Frame.Width, Frame.Width, Bitmap.GetScanline(y));
  Bitmap.ReleaseScanline();
  return true;
}

// Palette: the one-bit palette the file's header gives, when the frame is that picture and the
// layout is native.
bool FrameToBitmap(const TPxPixbufFrame& Frame, bool Native, const std::vector<raster::TRGB>* Palette,
                   raster::TPxBitmap& Bitmap) {
  const TFrameContent content = ScanFrame(Frame);
  if (Palette != nullptr && Native && !content.Translucent)
    if (const auto indices = PaletteIndices(Frame, *Palette))
      return PaletteFrameToBitmap(Frame, *Palette, *indices, Bitmap);
  const raster::TPxPixelFormat format = FrameFormat(content, Native);
  if (format != raster::px24RGB) return GreyFrameToBitmap(Frame, format, Bitmap);
  if (!PxRGBRowsToBitmap(Bitmap, Frame.Width, Frame.Height, Frame.Channels,
                         [&Frame](int32_t y) { return Frame.Row(y); }))
    return false;
  if (!content.Translucent || CopyAlpha(Frame, Bitmap)) return true;
  Bitmap.FreeImage(true);
  return false;
}

// The system's TIFF decoder gives the colours multiplied by their alpha, whichever kind of
// alpha the file holds: a copy of the frame with them divided back (rounded, at most 255).
TPxPixbufFrame StraightAlpha(const TPxPixbufFrame& Frame) {
  TPxPixbufFrame straight = Frame;
  for (size_t i = 0; i + 3 < straight.Pixels.size(); i += 4) {
    const uint32_t a = straight.Pixels[i + 3];
    if (a == 255) continue;
    for (size_t c = 0; c < 3; ++c) {
      uint8_t& v = straight.Pixels[i + c];
      v = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (v * 255u + a / 2) / a));
    }
  }
  return straight;
}

// The orientation code that undoes the given one.
int32_t InverseOrientation(int32_t Orientation) {
  if (Orientation == 6) return 8;
  if (Orientation == 8) return 6;
  return Orientation;
}

// The Exif thumbnail of JPEG data as the file stores it (not turned by the orientation), read
// by our own marker and Exif readers; false when the data is no JPEG or holds none that decodes.
bool ReadExifThumbnail(std::span<const uint8_t> Data, raster::TPxBitmap& Bitmap) {
  if (Data.size() < 2 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  raster::TPxMemStream stream(Data);
  TImageParams record;
  TJpegDecodeFlags flags;
  flags.HeaderOnly = true;
  flags.ReadICC = false;
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  try {
    DecodeJpegStream(stream, nullptr, nullptr, flags, progress, record);
  } catch (const std::exception&) {
    return false;
  }
  raster::TPxBitmap* thumbnail = record.EXIF_Bitmap();
  if (thumbnail == nullptr || thumbnail->IsEmpty()) return false;
  // The Exif reader turns the thumbnail upright; the frames are given as stored.
  raster::ApplyOrientation(*thumbnail, InverseOrientation(record.TIFF_Orientation()));
  Bitmap.Assign(*thumbnail);
  return !Bitmap.IsEmpty();
}

}  // namespace

bool IsWICReaderFileType(int32_t FileType) {
  for (const int32_t type : kReaderFileTypes)
    if (type == FileType) return true;
  return false;
}

TPxWICReader::TPxWICReader() : fDPIX(DefaultDpiX()), fDPIY(DefaultDpiY()) {}

TPxWICReader::~TPxWICReader() = default;

bool TPxWICReader::IsAvailable() const { return PxPixbufAvailable(); }

bool TPxWICReader::Open(raster::TPxStream& Stream, int32_t FileType) {
  Close();
  if (!IsWICReaderFileType(FileType)) {
    fLastError = "no decoder class for file type " + std::to_string(FileType);
    return false;
  }
  std::optional<std::vector<uint8_t>> bytes = ReadStreamRest(Stream);
  if (!bytes) {
    fLastError = "the stream cannot be read within the decode limits";
    return false;
  }
  return OpenBytes(std::move(*bytes), FileType);
}

bool TPxWICReader::Open(const std::string& FileName, int32_t FileType) {
  try {
    raster::TPxWideFileStream file(FileName, raster::TPxWideFileStream::fmOpenRead |
                                                 raster::TPxWideFileStream::fmShareDenyWrite);
    return Open(file, FileType);
  } catch (const std::exception& e) {
    Close();
    fLastError = e.what();
    return false;
  }
}

bool TPxWICReader::OpenBytes(std::vector<uint8_t> Bytes, int32_t) {
  fImage = TPxPixbufImage::Decode(Bytes, fLastError);
  if (fImage == nullptr) return false;
  fData = std::move(Bytes);
  ReadResolution();
  return true;
}

void TPxWICReader::Close() {
  fImage.reset();
  fFrameIndex = 0;
  fData.clear();
  fDPIX = DefaultDpiX();
  fDPIY = DefaultDpiY();
}

void TPxWICReader::ReadResolution() {
  fDPIX = ResolutionOption(*fImage, "x-dpi", DefaultDpiX());
  fDPIY = ResolutionOption(*fImage, "y-dpi", DefaultDpiY());
}

int32_t TPxWICReader::FrameCount() const { return fImage != nullptr ? fImage->FrameCount() : 0; }
int32_t TPxWICReader::FrameWidth() const { return fImage != nullptr ? fImage->Frame(fFrameIndex).Width : 0; }
int32_t TPxWICReader::FrameHeight() const { return fImage != nullptr ? fImage->Frame(fFrameIndex).Height : 0; }

std::string TPxWICReader::QueryMetadata(const std::string& Query) const {
  return fImage != nullptr ? fImage->Option(Query) : std::string();
}

void TPxWICReader::GetFrame(int32_t FrameIndex, raster::TPxBitmap& Bitmap, std::atomic<bool>* Abort,
                            TImageParams* Params) {
  const auto fail = [Abort] {
    if (Abort != nullptr) Abort->store(true);
  };
  if (fImage == nullptr || FrameIndex < 0 || FrameIndex >= fImage->FrameCount()) return fail();
  const TPxPixbufFrame& decoded = fImage->Frame(FrameIndex);
  const std::optional<TPxPixbufFrame> straight =
      decoded.Channels == 4 && IsTIFFStructured(fData) ? std::optional(StraightAlpha(decoded)) : std::nullopt;
  const TPxPixbufFrame& frame = straight ? *straight : decoded;
  const bool native = Params == nullptr || Params->IsNativePixelFormat();
  const bool thumbnail = Params != nullptr && Params->GetThumbnail() && ReadExifThumbnail(fData, Bitmap);
  if (!thumbnail) {
    // The header describes the first picture of the file.
    const auto palette = FrameIndex == 0 ? OneBitIndexedPalette(fData) : std::nullopt;
    if (!FrameToBitmap(frame, native, palette ? &*palette : nullptr, Bitmap)) return fail();
  }
  fFrameIndex = FrameIndex;
  if (Params != nullptr) FillParams(Bitmap, frame, *Params);
}

void TPxWICReader::FillParams(const raster::TPxBitmap& Bitmap, const TPxPixbufFrame& Frame, TImageParams& Params) {
  if (IsTIFFStructured(fData)) {
    raster::TPxMemStream exif(fData);
    LoadEXIFFromTIFFStream(exif, Params);
  }
  const int32_t channels = raster::PxChannelCount(Bitmap.PixelFormat());
  Params.SetBitsPerSample(raster::PxBitCount(Bitmap.PixelFormat()) / channels);
  Params.SetSamplesPerPixel(channels);
  Params.SetOriginalWidth(Frame.Width);
  Params.SetOriginalHeight(Frame.Height);
  Params.SetWidth(Bitmap.Width());
  Params.SetHeight(Bitmap.Height());
  Params.SetDpiX(int32_t(std::trunc(fDPIX)));
  Params.SetDpiY(int32_t(std::trunc(fDPIY)));
}

}  // namespace imageio
