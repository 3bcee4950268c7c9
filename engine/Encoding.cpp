// Encoding an output frame: the output format and extension, each format's encoder, the JPEG
// quality and target-size search with its quality question, the colour-space decisions and
// the metadata written into JPEG outputs.
#include "engine/Encoding.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/EngineStepMissing.h"
#include "engine/ImageItem.h"
#include "engine/MaskTags.h"
#include "engine/PicVorpex.h"
#include "engine/RunDocument.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/strings/SafeFormat.h"
#include "imageio/metadata/JpegSegments.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatHandlers.h"
#include "imageio/drivers/PxJpeg2000.h"
#include "imageio/system/PxWICWriter.h"
#include "imageio/drivers/WebPBinding.h"
#include "raster/core/ImageProc.h"
#include "raster/colour/PxExactPalette.h"
#include "raster/colour/PxICC.h"
#include "raster/core/PxRasterHelpers.h"
#include "raster/convert/PxThreshold.h"

namespace engine {

using namespace foundation;
using namespace imageio;
namespace fs = std::filesystem;

namespace {

// The largest XMP packet one APP1 segment carries: 65,535 less the length field and the
// 29-byte namespace identifier.
constexpr size_t kMaxXmpBytes = 65504;
// The largest payload of any JPEG segment (its length field counts itself).
constexpr size_t kMaxSegmentPayload = 65533;
// Below this quality the result of a size search counts as poor.
constexpr int32_t kPoorQuality = 40;

constexpr const char* kFormatExtensions[] = {"",     ".bmp", ".jpg", ".gif", ".png", ".tif",
                                             ".jp2", ".pdf", ".psd", ".pcx", ".tga", ".webp"};
constexpr const char* kFormatNames[] = {"original", "BMP", "JPEG", "GIF", "PNG",  "TIFF",
                                        "JPEG 2000", "PDF", "PSD", "PCX", "Targa", "WebP"};

// The format "as original" writes for each source format code up to sfWebP.
constexpr E_PicFormat kBySource[] = {FM_Bitmap,   FM_Jpeg,      FM_Gif, FM_Png,   FM_Tiff,
                                     FM_Jpeg2000, FM_Photoshop, FM_Pcx, FM_Targa, FM_WebP};

bool KnownFormat(E_PicFormat format) { return format >= FM_Original && format <= FM_WebP; }

// The quality of lossy outputs: the source's own estimate where the profile keeps it.
int32_t ChosenQuality(const TImageItem& item) {
  const TVorpexProfile& profile = item.Profile();
  return profile.KeepQuality && item.OriginalQuality >= 1 ? item.OriginalQuality : profile.Quality;
}

void Flatten(TPicVorpex& worker, const TImageItem& item, raster::TPxBitmap& bitmap) { worker.RemoveAlpha(item, bitmap); }

// True when an encoder for the file type is registered with the image library. Of the
// types with their own saver only JPEG writes by itself (the JPEG driver); the savers of
// TIFF, PCX, DCX and BMP hand the raster to the codec table's encoder, as the others do.
bool CanEncode(int32_t type) {
  if (HasOwnSaver(type)) {
    const auto saver = FormatSaver(type);
    return saver && ((type == pxftJPEG && saver->Write != nullptr) || CodecEntry(type).Encode != nullptr);
  }
  const TPxFileFormatInfo* entry = FileFormatInfoByType(type);
  return entry != nullptr && entry->WriteFunction != nullptr;
}

// Writes the bitmap through the item's own image I/O object (its parameters as set).
void SaveThroughIo(TImageItem& item, raster::TPxBitmap& bitmap, int32_t type, E_PicFormat format,
                   raster::TPxMemoryStream& stream) {
  if (!CanEncode(type)) throw EEngineStepMissing(std::string(kFormatNames[format]) + " encoding");
  TImageIO& io = *item.Io;
  io.SetAttachedPxBitmap(&bitmap);
  try {
    io.SaveToStream(stream, type);
  } catch (...) {
    io.SetAttachedPxBitmap(nullptr);
    throw;
  }
  io.SetAttachedPxBitmap(nullptr);
  if (io.Aborting() || stream.Size() == 0)
    throw std::runtime_error(SafeFormat("The %s encoder failed", kFormatNames[format]));
}

// A complete JPEG: starts with SOI, ends with EOI.
bool IsCompleteJpeg(const std::vector<uint8_t>& bytes) {
  const size_t n = bytes.size();
  return n >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[n - 2] == 0xFF && bytes[n - 1] == 0xD9;
}

// The largest segment payload before the scan of a JPEG (0 when it cannot be walked).
size_t LargestSegment(const std::vector<uint8_t>& bytes) {
  size_t largest = 0;
  size_t pos = 2;
  while (pos + 4 <= bytes.size() && bytes[pos] == 0xFF) {
    const uint8_t marker = bytes[pos + 1];
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = size_t(bytes[pos + 2]) << 8 | bytes[pos + 3];
    if (length < 2) break;
    largest = std::max(largest, length - 2);
    pos += 2 + length;
  }
  return largest;
}

// Every line trimmed of blanks and control characters at both ends.
std::string TrimLines(const std::string& packet) {
  std::string out;
  size_t start = 0;
  while (start <= packet.size()) {
    size_t end = packet.find('\n', start);
    if (end == std::string::npos) end = packet.size();
    size_t a = start, b = end;
    while (a < b && static_cast<unsigned char>(packet[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(packet[b - 1]) <= ' ') --b;
    if (!out.empty() || start > 0) out += '\n';
    out.append(packet, a, b - a);
    start = end + 1;
  }
  return out;
}

// Shrinks the item's XMP packet until one segment holds it, in the steps that lose the
// least first; the packet is dropped (with a warning) when nothing else helps.
void ShrinkXmp(TPicVorpex& worker, TImageItem& item) {
  platform::TExifData& exif = item.Exif;
  auto fits = [&exif] { return exif.XmpPacket().size() <= kMaxXmpBytes; };
  if (fits()) return;
  exif.SetXmpPacket(TrimLines(exif.XmpPacket()));
  exif.RemoveXmpProperty(platform::kXmpNsBasic, "Thumbnails");
  if (fits()) return;
  exif.RemoveXmpProperty(platform::kXmpNsPhotoshop, "History");
  exif.RemoveXmpProperty(platform::kXmpNsCameraRaw, "PaintBasedCorrections");
  if (fits()) return;
  exif.RemoveXmpNamespace(platform::kXmpNsCameraRaw);
  if (fits()) return;
  exif.SetXmpPacket({});
  worker.Log(item, LK_WARNING, TT("XMP packet too large (removed)"));
}

// Writes the Exif block and its packet into the JPEG. An Exif block too large for one
// segment loses its thumbnail, then its maker note, and is left out (with a warning) when
// it still does not fit; the packet is written in any case.
void WriteExifBlock(TPicVorpex& worker, TImageItem& item, std::vector<uint8_t>& jpeg) {
  platform::TExifData& exif = item.Exif;
  std::string error;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt == 1) exif.RemoveThumbnail();
    if (attempt == 2) exif.RemoveMakerNote();
    if (attempt == 3) {
      exif.ClearExif();
      worker.LogFmt(item, LK_WARNING, TT("%s: Exif block too large (removed)"), fs::path(item.Filename).filename().string());
    }
    // Room for the block, so that the written image goes back into the same storage.
    std::vector<uint8_t> written;
    written.reserve(jpeg.size() + kMaxSegmentPayload + 4);
    written.assign(jpeg.begin(), jpeg.end());
    if (exif.WriteToJpeg(written) && LargestSegment(written) <= kMaxSegmentPayload) {
      jpeg = std::move(written);
      return;
    }
    error = exif.LastError().empty() ? "segment too large" : exif.LastError();
  }
  throw std::runtime_error(error);
}

}  // namespace

// ---- output format ------------------------------------------------------------------------

std::string_view OutputFormatExtension(E_PicFormat Format) {
  return KnownFormat(Format) ? kFormatExtensions[Format] : "";
}

E_PicFormat OriginalOutputFormat(SrcFormatCode Code) {
  if (Code > sfWebP) throw std::runtime_error("Invalid source format");
  return kBySource[Code];
}

bool ExtensionFits(std::string_view Extension, E_PicFormat Format) {
  const auto named = SrcFormatNamedBy(Extension);
  if (!named) return true;
  const auto* code = std::ranges::find(kBySource, Format);
  if (code == std::end(kBySource) || *named != SrcFormatCode(code - std::begin(kBySource))) return false;
  // The JPEG 2000 writer makes JP2 files: a bare code stream's extension names another kind.
  return Format != FM_Jpeg2000 || FileFormatByExtension(Extension)->FileType == pxftJP2;
}

E_PicFormat GetOutputFormat(TPicVorpex&, TImageItem& Item) {
  const E_PicFormat format = Item.Profile().Format;
  auto setExtension = [&Item](const std::string& extension) {
    if (Item.OutputFilename.empty()) return;
    Item.OutputFilename = FitNameComponents(fs::path(Item.OutputFilename).replace_extension(extension).string());
  };
  if (format == FM_Original) {
    if (Item.SaveAsJpg) {
      std::string ext = Item.SrcFileExt;
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      setExtension(ext == ".jps" ? ".jps" : ".jpg");
      return FM_Jpeg;
    }
    const E_PicFormat written = OriginalOutputFormat(Item.SrcFormat);
    // The name keeps the source's extension unless that names another format than the one
    // written; a source without one gets none (no bare dot).
    if (Item.SourceExtension.empty() && Item.OutputFilename.ends_with('.')) Item.OutputFilename.pop_back();
    if (!ExtensionFits("." + Item.SourceExtension, written)) setExtension(kFormatExtensions[written]);
    return written;
  }
  if (!KnownFormat(format)) throw std::runtime_error(SafeFormat("Invalid output format (%d)", int32_t(format)));
  setExtension(kFormatExtensions[format]);
  return format;
}

// ---- colour spaces ------------------------------------------------------------------------

TIOJPEGColorspace GetOutputJpegColorSpace(const TImageItem& Item) {
  switch (Item.Profile().PixelFormat) {
    case PF_RGB: return ioJPEG_RGB;
    case PF_YCbCr: return ioJPEG_YCbCr;
    case PF_CMYK: return ioJPEG_CMYK;
    case PF_Grayscale: return ioJPEG_GRAYLEV;
    case PF_Auto:
      if (Item.SrcFormat == sfJPEG)
        return Item.JPEG_ColorSpace == ioJPEG_YCbCrK ? ioJPEG_YCbCr : Item.JPEG_ColorSpace;
      if (Item.SrcFormat == sfTIFF) {
        switch (Item.TIFF_PhotometInterpret) {
          case ioTIFF_CMYK: return ioJPEG_CMYK;
          case ioTIFF_YCBCR: return ioJPEG_YCbCr;
          default: return ioJPEG_RGB;
        }
      }
      return ioJPEG_YCbCr;
    default: return ioJPEG_YCbCr;
  }
}

TIOTIFFPhotometInterpret GetOutputTiffPhotometric(const TImageItem& Item) {
  switch (Item.Profile().PixelFormat) {
    case PF_RGB: return ioTIFF_RGB;
    case PF_YCbCr: return ioTIFF_YCBCR;
    case PF_CMYK: return ioTIFF_CMYK;
    case PF_CIELAB: return ioTIFF_CIELAB;
    case PF_Auto:
      if (Item.SrcFormat == sfTIFF) return Item.TIFF_PhotometInterpret;
      if (Item.SrcFormat == sfJPEG) {
        switch (Item.JPEG_ColorSpace) {
          case ioJPEG_YCbCr:
          case ioJPEG_YCbCrK: return ioTIFF_YCBCR;
          case ioJPEG_CMYK: return ioTIFF_CMYK;
          default: return ioTIFF_RGB;
        }
      }
      return ioTIFF_RGB;
    default: return ioTIFF_RGB;
  }
}

bool IsColorSpaceKept(TPicVorpex&, TImageItem& Item) {
  const E_PicFormat format = Item.Profile().Format;
  if (Item.SrcFormat == sfJPEG) {
    const TIOJPEGColorspace source = Item.JPEG_ColorSpace;
    if (format == FM_Original || format == FM_Jpeg || Item.SaveAsJpg) return GetOutputJpegColorSpace(Item) == source;
    if (format == FM_Tiff) {
      const TIOTIFFPhotometInterpret out = GetOutputTiffPhotometric(Item);
      return (source == ioJPEG_RGB && out == ioTIFF_RGB) || (source == ioJPEG_YCbCr && out == ioTIFF_YCBCR) ||
             (source == ioJPEG_CMYK && out == ioTIFF_CMYK);
    }
    return false;
  }
  if (Item.SrcFormat == sfTIFF) {
    const TIOTIFFPhotometInterpret source = Item.TIFF_PhotometInterpret;
    if (format == FM_Original || format == FM_Tiff) return GetOutputTiffPhotometric(Item) == source;
    if (format == FM_Jpeg || Item.SaveAsJpg) {
      const TIOJPEGColorspace out = GetOutputJpegColorSpace(Item);
      return (source == ioTIFF_RGB && out == ioJPEG_RGB) || (source == ioTIFF_YCBCR && out == ioJPEG_YCbCr) ||
             (source == ioTIFF_CMYK && out == ioJPEG_CMYK);
    }
  }
  return false;
}

// ---- the quality question -----------------------------------------------------------------

bool DoQualityWarning(TPicVorpex& Worker, TImageItem& Item) {
  const std::string name = fs::path(Item.Filename).filename().string();
  DebugTrace(SafeFormat("TPicVorpex.DoQualityWarning(\"%s\") Begin", Item.Filename));
  const int answer = Worker.AskQualityQuestion(name);
  DebugTrace("TPicVorpex.DoQualityWarning End");
  if (answer == kQualityContinue) {
    Item.Run().BadQualityWarningShown = true;
    Worker.LogFmt(Item, LK_INFO, TT("%s: Poor quality, user chose to continue anyway"), name);
    return true;
  }
  Worker.LogFmt(Item, LK_INFO, TT("%s: Poor quality, user chose to check settings"), name);
  return false;
}

bool CheckQuality(TPicVorpex& Worker, TImageItem& Item) {
  if (!Worker.ShowQualityWarning()) return true;
  if (Item.Preview()) {
    Worker.BadQuality = true;
    return true;
  }
  TRunState& run = Item.Run();
  if (run.BadQualityWarningShown) return true;
  std::lock_guard lock(Worker.FCsQuality);
  if (Item.Cancelled()) return false;
  if (run.BadQualityWarningShown) return true;
  const bool answer = DoQualityWarning(Worker, Item);
  if (!answer) {
    Item.QualityRefused = true;
    Worker.BackToStart = true;
    Worker.CancelRun(Item);
  }
  return answer;
}

// ---- JPEG ---------------------------------------------------------------------------------

void SaveJpegMetadata(TPicVorpex& Worker, TImageItem& Item, raster::TPxMemoryStream& Stream) {
  const TVorpexProfile& profile = Item.Profile();
  try {
    std::vector<uint8_t>& jpeg = Stream.Bytes();
    if (profile.CopyExif || profile.CopyXmp) {
      platform::TExifData& exif = Item.Exif;
      if (profile.ChangeDpi) exif.SetResolution(Item.DpiX, Item.DpiY);
      if (profile.CopyXmp) {
        try {
          ShrinkXmp(Worker, Item);
        } catch (const std::exception& e) {
          Worker.LogFmt(Item, LK_ERROR, TT("Saving XMP packet failed: %s"), e.what());
        }
      } else {
        exif.SetXmpPacket({});
      }
      if (!profile.CopyExif) exif.ClearExif();
      // A TIFF source's profile tag is no Exif tag of a JPEG: the profile goes (or stays out)
      // as the ICC chunks below.
      constexpr uint16_t kTiffIccTag = 34675;
      exif.RemoveTag(kTiffIccTag);
      WriteExifBlock(Worker, Item, jpeg);
    }
    if (profile.CopyIptc && !Item.Iptc.Empty() && !Item.Iptc.WriteToJpeg(jpeg))
      throw std::runtime_error(Item.Iptc.LastError());
    const bool keptSpace = Item.SrcFormat != sfJPEG || IsColorSpaceKept(Worker, Item);
    if (profile.CopyIcc && !Item.Preview() && !Item.LoadedWithCMS && keptSpace) {
      TImageParams& params = Item.Io->Params();
      if (!Item.Icc.HasIcc() && Item.SrcFormat != sfJPEG && params.HasInputICCProfile() &&
          params.InputICCProfile().IsValid())
        Item.Icc.SetIccData(params.InputICCProfile().RawBytes());
      // The source's profile describes the written picture only with as many channels as it
      // has components: an RGB source's profile stays out of a CMYK or grey output.
      if (Item.Icc.HasIcc() &&
          raster::PxProfileFitsChannels(Item.Icc.IccData(), imageio::JpegFrameComponents(Stream))) {
        Stream.SetPosition(0);
        if (!Item.Icc.AddJpegICC(Stream)) throw std::runtime_error("no place for the ICC profile");
      }
    }
  } catch (const std::exception& e) {
    Worker.LogFmt(Item, LK_WARNING, TT("Saving metadata failed: %s"), e.what());
  }
  Stream.SetPosition(Stream.Size());
}

bool SaveJpegToStream(TPicVorpex& Worker, raster::TPxBitmap& Bitmap, TImageItem& Item, int32_t Quality,
                      raster::TPxMemoryStream& Stream) {
  TImageParams& params = Item.Io->Params();
  params.SetJPEG_CromaSubsampling(ioJPEG_420);
  const E_PixelFormat pixelFormat = Item.Profile().PixelFormat;
  if (pixelFormat == PF_YCbCr || (pixelFormat == PF_Auto && params.JPEG_ColorSpace() == ioJPEG_YCbCr)) {
    TPxWICWriter writer;
    if (!writer.Open(Stream, pxftJPEG)) return false;
    writer.DPIX = Item.DpiX;
    writer.DPIY = Item.DpiY;
    writer.JpegSubsampling = 1;
    writer.ImageQuality = Quality / 100.0;
    if (Bitmap.PixelFormat() != raster::px24RGB) Bitmap.SetPixelFormat(raster::px24RGB);
    const bool written = writer.PutFrame(Bitmap, nullptr);
    writer.Close();
    // An encoder that failed half-way must not pass for an output: a move would then
    // delete the source of a broken file.
    if (!written || !IsCompleteJpeg(Stream.Bytes())) return false;
  } else {
    params.SetJPEG_ColorSpace(GetOutputJpegColorSpace(Item));
    params.SetDpiX(Item.DpiX);
    params.SetDpiY(Item.DpiY);
    params.SetJPEG_Quality(Quality);
    params.IPTC_Info().Clear();
    params.JPEG_MarkerList().Clear();
    params.ResetEXIF();
    params.SetXMP_Info("");
    SaveThroughIo(Item, Bitmap, pxftJPEG, FM_Jpeg, Stream);
    if (!IsCompleteJpeg(Stream.Bytes())) return false;
  }
  SaveJpegMetadata(Worker, Item, Stream);
  return Stream.Size() > 0;
}

namespace {

bool EncodeJpeg(TPicVorpex& worker, raster::TPxBitmap& bitmap, TImageItem& item, raster::TPxMemoryStream& stream) {
  Flatten(worker, item, bitmap);
  const TVorpexProfile& profile = item.Profile();
  if (profile.QualityType != QT_Size) return SaveJpegToStream(worker, bitmap, item, ChosenQuality(item), stream);

  const int64_t target = std::max<int64_t>(profile.Quality, 0);
  int32_t q = 100;
  bool encoded = false;
  for (;;) {
    stream.SetSize(0);
    stream.SetPosition(0);
    encoded = SaveJpegToStream(worker, bitmap, item, q, stream);
    if (!encoded) return false;
    const int64_t kb = stream.Size() / 1024;
    DebugTrace(SafeFormat("Quality=%d  Size=%d KB", q, kb));
    const double t = double(target);
    int32_t step = 1;
    if (kb >= 2 * t)
      step = 12;
    else if (kb >= 1.5 * t)
      step = 8;
    else if (kb >= 1.25 * t)
      step = 6;
    else if (kb >= 1.125 * t)
      step = 4;
    else if (kb >= 1.0625 * t)
      step = 2;
    q -= step;
    if (q < 1) {
      worker.LogFmt(item, LK_WARNING, TT("%s: Output size (%s) could not be met, actual size %s"),
                    fs::path(item.Filename).filename().string(), FormatKBSize(target * 1024),
                    FormatKBSize(stream.Size()));
      break;
    }
    if (kb < target) break;
  }
  if (q < kPoorQuality && !CheckQuality(worker, item)) return false;
  return encoded;
}

bool AtMostTwoColours(raster::TPxBitmap& bitmap) {
  raster::TRGB dark, light;
  return raster::TwoColorBitmap(bitmap, dark, light) != nullptr;
}

// The bit depth, samples and transparency of BMP and PNG outputs by the profile's pixel format;
// "as the source had" leaves the header's values in the parameters.
void ApplyPixelFormatRules(TPicVorpex& worker, TImageItem& item, raster::TPxBitmap& bitmap, E_PicFormat format) {
  TImageParams& params = item.Io->Params();
  const E_PixelFormat pixelFormat = item.Profile().PixelFormat;
  const bool sourceAlphaBmp = item.SrcFormat == sfBMP && bitmap.HasAlphaChannel();
  auto depth = [&params](int32_t bits, int32_t samples) {
    params.SetBitsPerSample(bits);
    params.SetSamplesPerPixel(samples);
  };
  bool transparency = false;
  switch (pixelFormat) {
    case PF_Auto:
      transparency = bitmap.HasAlphaChannel();
      // A palette source's picture may have more colours now (frames composed, pixels
      // resampled) or more shades of transparency than a palette of 256 entries holds
      // (one of them the clear one): a PNG output then keeps them in true colour.
      if (format == FM_Png && params.SamplesPerPixel() == 1 && params.BitsPerSample() != 1) {
        const bool translucent = transparency && !bitmap.AlphaChannel()->Full();
        if (!raster::PxPictureFitsPalette(bitmap, translucent ? 255 : 256)) depth(8, translucent ? 4 : 3);
      }
      break;
    case PF_1bit:
      if (format == FM_Png) return;
      Flatten(worker, item, bitmap);
      // A picture of one or two colours keeps them: the writer makes them its two entries.
      if ((params.BitsPerSample() > 1 || params.SamplesPerPixel() > 1) && !AtMostTwoColours(bitmap)) {
        raster::TImageProc proc(&bitmap);
        raster::ConvertToBWThreshold(proc, raster::kPxThresholdAverage);
      }
      depth(1, 1);
      break;
    case PF_4bit:
      if (format == FM_Png) return;
      Flatten(worker, item, bitmap);
      depth(4, 1);
      break;
    case PF_8bit:
      if (format == FM_Bitmap || sourceAlphaBmp) Flatten(worker, item, bitmap);
      depth(8, 1);
      break;
    case PF_24bit:
      Flatten(worker, item, bitmap);
      depth(8, 3);
      break;
    case PF_32bit:
      transparency = true;
      depth(8, 4);
      break;
    default: return;
  }
  if (format == FM_Bitmap) params.SetBMP_HandleTransparency(transparency);
  if (transparency && !bitmap.HasAlphaChannel()) bitmap.AlphaChannel();
}

}  // namespace

void NoteBilevelColours(TImageItem& Item, const TImageParams& Header) {
  Item.BilevelColours.reset();
  const std::span<const raster::TRGB> palette = Header.ColorMap();
  if (Header.BitsPerSample() == 1 && Header.SamplesPerPixel() == 1 && raster::ColouredBilevelPalette(palette))
    Item.BilevelColours = std::array<raster::TRGB, 2>{palette[0], palette[1]};
}

void NotePictureBilevelColours(TImageItem& Item, raster::TPxBitmap& Picture) {
  if (!Item.BilevelColours) return;
  std::array<raster::TRGB, 2> drawn{};
  if (Picture.PixelFormat() == raster::px8p && Picture.PaletteLength() == 2) {
    drawn = {Picture.GetPaletteEntry(0), Picture.GetPaletteEntry(1)};
  } else {
    // Colours under transparent pixels are no part of the picture; a picture of more colours
    // than two keeps the header's.
    raster::TRGB found[2];
    if (Picture.HasAlphaChannel() && !Picture.AlphaChannel()->Full()) return;
    if (raster::ColoursOfTwoColourRaster(Picture, found) != 2) return;
    drawn = {found[0], found[1]};
  }
  if (raster::ColouredBilevelPalette(drawn))
    Item.BilevelColours = drawn;
  else
    Item.BilevelColours.reset();
}

void KeepBilevelColours(TImageItem& Item, raster::TPxBitmap& Bitmap, E_PicFormat Format) {
  const TImageParams& params = Item.Io->Params();
  if (!Item.BilevelColours || params.BitsPerSample() != 1 || params.SamplesPerPixel() != 1) return;
  static constexpr E_PicFormat kBilevelWriters[] = {FM_Bitmap, FM_Png, FM_Tiff, FM_Pcx, FM_Targa};
  if (std::ranges::find(kBilevelWriters, Format) == std::end(kBilevelWriters)) return;
  // A PNG keeps transparency in a palette of its colours instead.
  if (Format == FM_Png && Bitmap.HasAlphaChannel() && !Bitmap.AlphaChannel()->Full()) return;
  if (AtMostTwoColours(Bitmap)) return;
  const auto [first, second] = *Item.BilevelColours;
  if (!raster::ReduceToColourPair(Bitmap, first, second))
    throw std::runtime_error(SafeFormat("Not enough memory for %dx%d pixels", Bitmap.Width(), Bitmap.Height()));
}

// ---- every format -------------------------------------------------------------------------

bool BmpToStream(TPicVorpex& Worker, raster::TPxBitmap& Bitmap, E_PicFormat Format, TImageItem& Item,
                 raster::TPxMemoryStream& Stream) {
  DebugTrace("TPicVorpex.BmpToStream Begin");
  if (Item.Cancelled()) return false;
  TImageParams& params = Item.Io->Params();
  switch (Format) {
    case FM_Jpeg:
      if (!EncodeJpeg(Worker, Bitmap, Item, Stream)) return false;
      break;
    case FM_WebP:
      // WebP output is 24-bit: transparency is flattened as for JPEG.
      Flatten(Worker, Item, Bitmap);
      if (!EncodeWebPStream(&Bitmap, &Stream, ChosenQuality(Item)))
        throw std::runtime_error("The WebP encoder failed");
      break;
    case FM_Jpeg2000: {
      Flatten(Worker, Item, Bitmap);
      params.SetDpiX(Item.DpiX);
      params.SetDpiY(Item.DpiY);
      // 8 bits a sample, with transparency: the source's own bits per sample never narrow the output.
      params.SetBitsPerSample(8);
      params.SetSamplesPerPixel(4);
      if (Bitmap.PixelFormat() != raster::px24RGB && Bitmap.PixelFormat() != raster::px1g)
        Bitmap.SetPixelFormat(raster::px24RGB);
      std::atomic<bool> aborting{false};
      codecs::TProgressRec progress;
      progress.Aborting = &aborting;
      EncodeJ2000Stream(Stream, Bitmap, params, kJ2000FormatJP2, progress);
      if (aborting || Stream.Size() == 0) throw std::runtime_error("The JPEG 2000 encoder failed");
      break;
    }
    case FM_Bitmap:
    case FM_Png:
      params.SetDpiX(Item.DpiX);
      params.SetDpiY(Item.DpiY);
      ApplyPixelFormatRules(Worker, Item, Bitmap, Format);
      KeepBilevelColours(Item, Bitmap, Format);
      SaveThroughIo(Item, Bitmap, Format == FM_Bitmap ? pxftBMP : pxftPNG, Format, Stream);
      break;
    case FM_Gif:
      if (Item.SrcFormat == sfBMP) Flatten(Worker, Item, Bitmap);
      SaveThroughIo(Item, Bitmap, pxftGIF, Format, Stream);
      break;
    case FM_Tiff:
      Flatten(Worker, Item, Bitmap);
      params.SetTIFF_PhotometInterpret(GetOutputTiffPhotometric(Item));
      params.SetDpiX(Item.DpiX);
      params.SetDpiY(Item.DpiY);
      if (!Item.Profile().CopyExif) params.ResetEXIF();
      if (!Item.Profile().CopyXmp) params.SetXMP_Info("");
      if (!Item.Profile().CopyIptc) params.IPTC_Info().Clear();
      if (!Item.Profile().CopyIcc || Item.LoadedWithCMS || !IsColorSpaceKept(Worker, Item))
        params.FreeInputICCProfile();
      KeepBilevelColours(Item, Bitmap, Format);
      SaveThroughIo(Item, Bitmap, pxftTIFF, Format, Stream);
      break;
    case FM_Photoshop:
    case FM_Pcx:
    case FM_Targa:
      Flatten(Worker, Item, Bitmap);
      params.SetDpiX(Item.DpiX);
      params.SetDpiY(Item.DpiY);
      KeepBilevelColours(Item, Bitmap, Format);
      SaveThroughIo(Item, Bitmap, Format == FM_Photoshop ? pxftPSD : Format == FM_Pcx ? pxftPCX : pxftTGA, Format,
                    Stream);
      break;
    case FM_Pdf: {
      Flatten(Worker, Item, Bitmap);
      pdf::TPdfDocument document;
      document.SetOutputStream(&Stream);
      SetPdfDefaults(Item.Profile(), document);
      document.BeginDoc();
      AddPdfPage(document, Bitmap, Item);
      document.EndDoc();
      break;
    }
    default: throw std::runtime_error(SafeFormat("Invalid output format (%d)", int32_t(Format)));
  }
  DebugTrace("TPicVorpex.BmpToStream End");
  return Stream.Size() > 0;
}

void BeginItemDocument(TPicVorpex&, TImageItem& Item) {
  Item.Pdf = std::make_shared<TRunDocument>();
  pdf::TPdfDocument& document = Item.Pdf->Document;
  document.SetOutputStream(Item.MultiStream.get());
  SetPdfDefaults(Item.Profile(), document);
  document.BeginDoc();
}

void AddItemDocumentPage(TPicVorpex& Worker, TImageItem& Item, bool NewPage) {
  if (!Item.Pdf) return;
  Flatten(Worker, Item, *Item.BmpOutput);
  if (NewPage) Item.Pdf->Document.AddPage();
  AddPdfPage(Item.Pdf->Document, *Item.BmpOutput, Item);
}

void EndItemDocument(TPicVorpex&, TImageItem& Item) {
  if (!Item.Pdf) return;
  const std::shared_ptr<TRunDocument> document = std::move(Item.Pdf);
  document->Document.EndDoc();
}

}  // namespace engine
