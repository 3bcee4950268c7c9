// Reading one source: its header and facts (LoadFileInfo), the decoder chain (the system's
// decoders where allowed, our own readers, then WebP), one frame turned upright with the
// progress thumbnail (LoadIntoBitmap).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/Encoding.h"
#include "engine/ImageItem.h"
#include "engine/OwnDecoders.h"
#include "engine/PicVorpex.h"
#include "engine/SystemDecoder.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/strings/SafeFormat.h"
#include "imageio/formats/ImageIOParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatDetection.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "imageio/drivers/PxJpeg.h"
#include "imageio/drivers/WebPBinding.h"
#include "raster/edit/PxBlend.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxReadCancel.h"
#include "raster/rotate/PxOrientation.h"
#include "raster/edit/PxRender.h"

namespace engine {

using namespace foundation;
using namespace imageio;
namespace fs = std::filesystem;

namespace {

constexpr uint16_t kReadShared = raster::TPxWideFileStream::fmOpenRead | raster::TPxWideFileStream::fmShareDenyWrite;

// Only regular files (symbolic links followed) are read: a FIFO or a device would block or
// never end.
bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

int32_t RoundHalfEven(double value) { return int32_t(std::nearbyint(value)); }

// The index of the icon image with the largest area; the first of equal areas stays.
int32_t LargestIconIndex(const TImageParams& params) {
  int32_t best = 0;
  int64_t bestArea = -1;
  for (int32_t i = 0; i < TImageParams::kIconSizeCount; ++i) {
    const TIconSize size = params.ICO_Sizes[size_t(i)];
    const int64_t area = int64_t(size.Width) * size.Height;
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  return best;
}

void SetHeaderSizes(TImageParams& params, int32_t width, int32_t height) {
  params.SetWidth(width);
  params.SetHeight(height);
  params.SetOriginalWidth(width);
  params.SetOriginalHeight(height);
}

// Wireless bitmaps carry no signature, nor do DICOM data sets written without their preamble
// and meta header: their extension names them, when their header reads as one. A DICOM data
// set may hold no picture (a report): its own reader says so when asked for a frame.
bool NamedByExtension(int32_t type) { return type == pxftWBMP || type == pxftDICOM; }

bool HeaderAgrees(const TImageIO& io, int32_t type) {
  return !io.Aborting() && (type == pxftDICOM || io.Params().Width() > 0);
}

// True when the header's sizes are absent (0) or inside the decode limits.
bool HeaderWithinLimits(const TImageParams& params) {
  const int64_t w = params.Width(), h = params.Height();
  if (w < 0 || h < 0) return false;
  return w == 0 || h == 0 || raster::PxWithinDecodeLimits(w, h);
}

bool HasWebPContent(const std::string& FileName) {
  raster::TPxWideFileStream file(FileName, kReadShared);
  uint8_t head[12] = {};
  return file.Read(head, 12) == 12 && imageio::HasWebPSignature(head);
}

// A source's format is its content's, whatever its name says (a PNM or a BMP named .jpg):
// its log lines, its metadata, its format "as original" follow it. Only content no header
// reader knows is named by its extension; a WebP, which the last decoder of the chain reads,
// is told by its signature.
SrcFormatCode ContentFormat(int32_t type, const std::string& FileName, const std::string& Extension) {
  if (type != pxftUnknown) return SrcFormatFromFileType(type);
  if (HasWebPContent(FileName)) return sfWebP;
  return SrcFormatFromExtension(Extension);
}

}  // namespace

// ---- the header ---------------------------------------------------------------------------

bool TPicVorpex::LoadFileInfo(const std::string& FileName, TImageItem& Item) {
  DebugTrace(SafeFormat("LoadFileInfo - \"%s\"", FileName));
  TakeDecodeFailure();  // a reason left from an earlier file on this thread is not this file's
  try {
    Item.Filename = FileName;
    if (!IsRegularFile(FileName)) return false;
    Item.FileSize = int64_t(fs::file_size(FileName));
    Item.OriginalDate = fs::last_write_time(FileName);
    Item.SourceIdentity = TFileIdentity::Of(FileName);
    Item.OriginalQuality = -1;
    Item.SaveAsJpg = false;
    Item.SrcFileExt = LowerExtension(FileName);

    TImageIO& io = *Item.Io;
    TImageParams& params = io.Params();
    io.SetNativePixelFormat(true);
    params.SetBMP_HandleTransparency(true);
    ParamsFromFile(io, FileName);
    if (io.Aborting()) return false;
    int32_t type = params.FileType();
    const TPxFileFormatInfo* named = FileFormatByExtension(Item.SrcFileExt);
    if (type == pxftUnknown && named != nullptr && NamedByExtension(named->FileType)) {
      ParamsFromFileFormat(io, FileName, named->FileType);
      if (!HeaderAgrees(io, named->FileType)) {
        params.SetFileType(pxftUnknown);
        io.SetAborting(false);
      }
      type = params.FileType();
    }
    if (type == pxftUnknown) {
      type = DetectFileFormat(FileName, false);
      if (params.Width() == 0 && type != pxftUnknown) ParamsFromFileFormat(io, FileName, type);
    }
    if (!HeaderWithinLimits(params)) {
      const bool none = params.Width() < 0 || params.Height() < 0;
      KeepDecodeFailure("its header gives a picture of " + std::to_string(params.Width()) + " x " +
                        std::to_string(params.Height()) + " pixels" +
                        (none ? ": it holds no picture" : ", beyond the decode limits"));
      return false;
    }

    const TVorpexProfile& profile = Item.Profile();
    Item.DpiX = Item.DpiY = 96;
    if (profile.ChangeDpi) {
      Item.DpiX = Item.DpiY = profile.Dpi;
    } else if (params.DpiX() > 1) {
      Item.DpiX = params.DpiX();
      Item.DpiY = params.DpiY();
    }
    Item.SrcFormat = ContentFormat(type, FileName, Item.SrcFileExt);
    if (Item.SrcFormat == sfCameraRaw || Item.SrcFormat == sfOther) Item.SaveAsJpg = true;
    // Only JPEG content has quality tables to estimate.
    if (Item.SrcFormat == sfJPEG && profile.KeepQuality) Item.OriginalQuality = EstimateJpegFileQuality(FileName);
    if (Item.SrcFormat == sfJPEG) Item.JPEG_ColorSpace = params.JPEG_ColorSpace();
    if (Item.SrcFormat == sfTIFF) Item.TIFF_PhotometInterpret = params.TIFF_PhotometInterpret();
    NoteBilevelColours(Item, params);
    return true;
  } catch (const std::exception& e) {
    // A file only named JPEG that holds no picture has no quality tables to estimate: refused,
    // saying why; else the error says what could not be read.
    KeepDecodeFailure(UnknownContentReason(Item));
    KeepDecodeFailure(e.what());
    return false;
  } catch (...) {
    KeepDecodeFailure(UnknownContentReason(Item));
    return false;
  }
}

void TPicVorpex::LogDecoderFailure(const TImageItem& Item, const std::string& FileName) {
  const std::string why = TakeDecodeFailure();
  // The decoder's reason is its own text, as a system message is.
  if (!why.empty()) LogFmt(Item, LK_ERROR, TT("Unable to decode \"%s\": %s"), FileName, why);
}

namespace {

// True for a TIFF page our own reader serves: one with samples beyond its colours (alpha), and
// one of inks (CMYK), which the system's decoder turns into colours by a formula where our
// reader goes through the built-in press profile, as every other CMYK source does.
bool TIFFForOwnReader(const TImageParams& params) {
  const TIOTIFFPhotometInterpret photometric = params.TIFF_PhotometInterpret();
  const int32_t colours = photometric == ioTIFF_CMYK ? 4
                          : photometric == ioTIFF_RGB || photometric == ioTIFF_YCBCR || photometric == ioTIFF_CIELAB
                              ? 3
                              : 1;
  return photometric == ioTIFF_CMYK || params.SamplesPerPixel() > colours;
}

}  // namespace

// The system's decoders are not asked for icons, for JPEG, GIF and PNG sources (our own
// readers serve them), nor for 32-bit and 16-bit BMP files. Nor for a TIFF file of several pages: they
// read only its first page, and every page of one file takes the same road; nor for a TIFF
// with alpha: they give its colours multiplied by the alpha, which dividing back cannot
// restore where the alpha is low; nor for a CMYK TIFF, so that its colours are the same
// whatever its depth and whichever road a run takes.
bool TPicVorpex::CanUseWic(const TImageItem& Item) const {
  const TImageParams& params = Item.Io->Params();
  if (params.FileType() == pxftICO) return false;
  if (Item.SrcFormat == sfJPEG || Item.SrcFormat == sfGIF || Item.SrcFormat == sfPNG) return false;
  if (Item.SrcFormat == sfTIFF && params.FileType() == pxftTIFF && CodecEntry(pxftTIFF).Decode != nullptr &&
      (params.TIFF_ImageCount() > 1 || TIFFForOwnReader(params)))
    return false;
  // BMP files of 32 bits, and of 16 (their header read says 5 bits of 3 samples), may hold alpha,
  // which the system's decoder drops from 16-bit ones.
  return !(Item.SrcFormat == sfBMP &&
           ((params.BitsPerSample() == 8 && params.SamplesPerPixel() == 4) || params.BitsPerSample() == 5));
}

// ---- the decoder chain --------------------------------------------------------------------

bool TPicVorpex::LoadFromFile(const std::string& FileName, raster::TPxBitmap& Bitmap, int32_t HeightHint,
                              int32_t WidthHint, int32_t FrameIndex, bool UseWic, bool ApplyIcc,
                              bool* DecodedBySystem, bool Preview, imageio::TGIFFrameState* GifFrames,
                              int32_t FileType, std::string* SystemFormat) {
  try {
    if (!IsRegularFile(FileName)) return false;
    raster::TPxWideFileStream stream(FileName, kReadShared);
    return LoadFromStream(stream, Bitmap, HeightHint, WidthHint, FrameIndex, UseWic, ApplyIcc, DecodedBySystem,
                          Preview, GifFrames, FileType, SystemFormat);
  } catch (...) {
    return false;
  }
}

bool TPicVorpex::LoadFromStream(raster::TPxStream& Stream, raster::TPxBitmap& Bitmap, int32_t HeightHint,
                                int32_t WidthHint, int32_t FrameIndex, bool UseWic, bool ApplyIcc,
                                bool* DecodedBySystem, bool Preview, imageio::TGIFFrameState* GifFrames,
                                int32_t FileType, std::string* SystemFormat) {
  if (DecodedBySystem) *DecodedBySystem = false;
  if (SystemFormat) SystemFormat->clear();
  try {
    std::string systemWhy;
    if (UseWic) {
      Stream.SetPosition(0);
      std::unique_lock<TEngineLock> lock(FCsWic, std::defer_lock);
      if (!Preview) lock.lock();
      if (DecodeWithSystemDecoder(Stream, Bitmap, FrameIndex, ApplyIcc, &systemWhy, SystemFormat)) {
        if (DecodedBySystem) *DecodedBySystem = true;
        return true;
      }
    }
    // A decoder the cancel ended is not followed by the next one.
    if (raster::PxWorkCancelled()) return false;
    if (DecodeWithOwnReaders(Stream, Bitmap, {WidthHint, HeightHint, FrameIndex, ApplyIcc, GifFrames, FileType}))
      return true;
    // A source none of our own readers knows (an XPM) fails for the system decoders' reason.
    Stream.SetPosition(0);
    if (!systemWhy.empty() && FileType == pxftUnknown && DetectStreamFormat(Stream) == pxftUnknown)
      KeepDecodeFailure(systemWhy);
    return false;
  } catch (...) {
    return false;
  }
}

bool DecodeWithOwnReaders(raster::TPxStream& Stream, raster::TPxBitmap& Bitmap, const TOwnDecodeHints& Hints) {
  // A stream no reader knows must not leave an earlier picture behind as "decoded".
  Bitmap.FreeImage(true);
  Stream.SetPosition(0);
  TImageIO io(&Bitmap);
  io.GIFFrames = Hints.GifFrames;
  TImageParams& params = io.Params();
  if (Hints.JpegScale) {
    params.SetJPEG_Scale(*Hints.JpegScale);
  } else if (Hints.HeightHint > 0 && Hints.WidthHint > 0) {
    params.SetJPEG_Scale(ioJPEG_AUTOCALC);
    params.SetWidth(Hints.WidthHint);
    params.SetHeight(Hints.HeightHint);
  }
  params.SetEnableAdjustOrientation(false);
  params.SetImageIndex(Hints.FrameIndex);
  params.SetBMP_HandleTransparency(true);
  params.SetColorManagement(Hints.ApplyIcc ? cmOn : cmOff);
  // A caller that resamples a GIF through its palette takes the picture as indices.
  if (Hints.GifFrames != nullptr && Hints.GifFrames->PaletteTransparency) params.SetIsNativePixelFormat(true);
  if (Hints.FileType != pxftUnknown)
    io.LoadFromStreamFormat(Stream, Hints.FileType);
  else
    io.LoadFromStream(Stream);
  if (!io.Aborting() && Bitmap.Width() >= 1) return true;
  Bitmap.FreeImage(true);
  // The WebP decoder takes the whole file into memory first: not for work already cancelled.
  if (raster::PxWorkCancelled()) return false;
  Stream.SetPosition(0);
  if (DecodeWebPStream(&Bitmap, &Stream)) return true;
  Bitmap.FreeImage(true);
  return false;
}

// ---- one frame ----------------------------------------------------------------------------

bool TPicVorpex::LoadIntoBitmap(const std::string& FileName, TImageItem& Item, int32_t HeightHint,
                                int32_t WidthHint, int32_t FrameIndex) {
  DebugTrace(SafeFormat("TPicVorpex.LoadIntoBitmap(\"%s\", Bitmap) Begin", FileName));
  if (Item.Cancelled() || !IsRegularFile(FileName)) return false;
  TImageParams& params = Item.Io->Params();
  Item.LoadedWithCMS = Item.Preview() || !IsColorSpaceKept(*this, Item);
  int32_t frame = FrameIndex;
  if (params.FileType() == pxftICO && frame == 0) frame = LargestIconIndex(params);

  const bool useWic = Item.Settings().GlobalUseWIC && CanUseWic(Item);
  bool bySystem = false;
  std::string systemFormat;
  const int32_t unseenType = NamedByExtension(params.FileType()) ? params.FileType() : int32_t(pxftUnknown);
  TakeDecodeWarning();  // one left from an earlier decode on this thread is not this frame's
  const bool decoded = LoadFromFile(FileName, *Item.BmpInput, HeightHint, WidthHint, frame, useWic, Item.LoadedWithCMS,
                                    &bySystem, Item.Preview(), Item.GifFrames.get(), unseenType, &systemFormat);
  const std::string partly = TakeDecodeWarning();
  if (decoded && !partly.empty()) LogFmt(Item, LK_WARNING, TT("\"%s\" ended early: %s"), FileName, partly);
  if (decoded && bySystem) Item.SystemFormat = systemFormat;
  if (Item.Cancelled()) return decoded;
  raster::TPxBitmap& bmp = *Item.BmpInput;
  // A later frame, or the icon image chosen here, may be larger than the header read described.
  if (frame > 0 && (bmp.Width() > params.Width() || bmp.Height() > params.Height()))
    SetHeaderSizes(params, bmp.Width(), bmp.Height());
  if (decoded && !bySystem) UprightOwnDecode(Item);
  if (decoded && bySystem) UprightSystemDecode(Item);
  if (!Item.Preview()) UpdatePreviewThumbnail(Item);
  DebugTrace("TPicVorpex.LoadIntoBitmap End");
  return decoded;
}

// Our own readers leave the picture as stored: a JPEG is turned upright here, and every
// header is made to say "upright" so that no later reader turns the output again.
void TPicVorpex::UprightOwnDecode(TImageItem& Item) {
  TImageParams& params = Item.Io->Params();
  raster::TPxBitmap& bmp = *Item.BmpInput;
  if (params.EXIF_HasEXIFData()) {
    const int32_t orientation = params.EXIF_Orientation();
    if (params.FileType() == pxftJPEG && orientation >= 2 && orientation <= 8) raster::ApplyOrientation(bmp, orientation);
    if (orientation >= 5 && orientation <= 8) {
      const int32_t w = params.Width(), h = params.Height(), ow = params.OriginalWidth(), oh = params.OriginalHeight();
      params.SetWidth(h);
      params.SetHeight(w);
      params.SetOriginalWidth(oh);
      params.SetOriginalHeight(ow);
    }
    if (orientation > 1) {
      params.SetEXIF_Orientation(1);
      if (!Item.Exif.Empty()) Item.Exif.SetOrientation(1);
    }
  }
  if (params.FileType() == kPxFirstPluginFileType && params.Height() > 0 && bmp.Height() > 0 && bmp.Width() > 0) {
    const double header = double(params.Width()) / params.Height();
    const double decoded = double(bmp.Width()) / bmp.Height();
    if (header != decoded && header != 1.0 / decoded) SetHeaderSizes(params, bmp.Width(), bmp.Height());
  }
}

// The system's decoders turn the picture upright themselves (every orientation, flips
// included): the Exif block must then say so, or the output would be turned twice.
void TPicVorpex::UprightSystemDecode(TImageItem& Item) {
  TImageParams& params = Item.Io->Params();
  const int orientation = Item.Exif.Orientation();
  if (orientation > 1) {
    Item.Exif.SetOrientation(1);
    try {
      params.SetEXIF_Orientation(1);
    } catch (const std::exception& e) {
      LogExceptionMsg(e, TT("Unable to set orientation"), Item);
    }
  }
  SetHeaderSizes(params, Item.BmpInput->Width(), Item.BmpInput->Height());
}

// ---- the progress thumbnail ---------------------------------------------------------------

void TPicVorpex::UpdatePreviewThumbnail(const TImageItem& Item) {
  raster::TPxBitmap& bmp = *Item.BmpInput;
  if (!Item.Settings().PreviewEnabled) return QueueProgress(Item);
  if (bmp.IsEmpty()) return;
  const TPoint box = Item.Settings().PreviewSize;
  const double scale = std::min(double(box.X) / bmp.Width(), double(box.Y) / bmp.Height());
  const int32_t w = RoundHalfEven(bmp.Width() * scale), h = RoundHalfEven(bmp.Height() * scale);
  std::lock_guard lock(FCsPreview);
  if (Item.Cancelled()) return;
  if (w >= 1 && h >= 1 && fBmpPreview->Allocate(w, h, raster::px24RGB))
    raster::RenderToTPxBitmapEx(bmp, *fBmpPreview, 0, 0, w, h, 0, 0, bmp.Width(), bmp.Height(), 255, raster::rfNone,
                                raster::TPxRenderOperation::pxlNormal);
  QueueProgress(Item);
}

// The progress report only queues: it may run under FCsPreview, and the owner thread may
// be waiting for that lock in GetPreviewBmp.
void TPicVorpex::QueueProgress(const TImageItem& Item) {
  const TRunState& run = Item.Run();
  const int32_t current = run.ProcessCount + run.ErrorCount + run.SkipCount;
  const int32_t max = int32_t(run.Settings.Files.size());
  fHost.ReportProgress(current, max, Item.Filename);
  fHost.PostToOwner([this, alive = fAlive, current, max, name = Item.Filename] {
    if (*alive && OnProgress) OnProgress(*this, current, max, name);
  });
}

}  // namespace engine
