// The file list's thumbnail requests: the freedesktop cache read through our PNG reader, the
// decoders a run reads with (ours, WebP, the system's where allowed) made to decode no more
// than they show, the Exif turn of landscape JPEG thumbnails and the recorded image size.
#include "app/files/ThumbnailRequest.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "engine/OwnDecoders.h"
#include "engine/SystemDecoder.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOParams.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxReadCancel.h"
#include "raster/resample/PxResample.h"
#include "raster/core/PxStream.h"

namespace app {
namespace {

// The largest cached thumbnail the freedesktop cache knows (its "xx-large" size).
constexpr int32_t kLargestCachedSide = 1024;
constexpr uint16_t kReadShared = raster::TPxWideFileStream::fmOpenRead | raster::TPxWideFileStream::fmShareDenyWrite;

// A picture whose decoded raster would pass this many pixels gets no thumbnail of
// its own (the list keeps the file's icon): a thumbnail never costs more than
// about a hundred megabytes of raster, however large the picture says it is.
constexpr int64_t kMaxThumbnailPixels = 32'000'000;
// Decodes of more pixels than this run one at a time, whatever the request threads.
constexpr int64_t kLargeThumbnailPixels = 4'000'000;

std::mutex& LargeDecodeLock() {
  static std::mutex lock;
  return lock;
}

// The reduction the JPEG reader is asked for: the largest of 8, 4 and 2 that
// still leaves at least the thumbnail's size, else 1.
struct TThumbnailDecode {
  int32_t Width = 0, Height = 0;  // the thumbnail: the picture fitted into the square
  int32_t Reduction = 1;
  int64_t Pixels = 0;  // the raster the reader makes
};

TThumbnailDecode PlanDecode(int64_t width, int64_t height, int32_t maxSide, bool jpeg) {
  TThumbnailDecode plan;
  const double scale = std::min(1.0, double(maxSide) / double(std::max(width, height)));
  plan.Width = int32_t(std::clamp<int64_t>(std::llround(double(width) * scale), 1, maxSide));
  plan.Height = int32_t(std::clamp<int64_t>(std::llround(double(height) * scale), 1, maxSide));
  if (jpeg)
    for (const int32_t d : {8, 4, 2})
      if (width / d >= plan.Width && height / d >= plan.Height) {
        plan.Reduction = d;
        break;
      }
  const int64_t d = plan.Reduction;
  plan.Pixels = ((width + d - 1) / d) * ((height + d - 1) / d);
  return plan;
}

imageio::TIOJPEGScale JpegScaleOf(int32_t reduction) {
  switch (reduction) {
    case 8: return imageio::ioJPEG_EIGHTH;
    case 4: return imageio::ioJPEG_QUARTER;
    case 2: return imageio::ioJPEG_HALF;
    default: return imageio::ioJPEG_FULLSIZE;
  }
}

// The raster as a 32-bit image with its alpha plane; null when it is empty or too large.
QImage ImageOfRaster(raster::TPxBitmap& bitmap) {
  if (bitmap.IsEmpty() || !raster::PxWithinDecodeLimits(bitmap.Width(), bitmap.Height())) return {};
  if (bitmap.PixelFormat() != raster::px24RGB) bitmap.SetPixelFormat(raster::px24RGB);
  if (bitmap.PixelFormat() != raster::px24RGB) return {};
  raster::TPxBitmap* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaChannel() : nullptr;
  if (alpha && (alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height() ||
                alpha->PixelFormat() != raster::px8g))
    alpha = nullptr;
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
  if (image.isNull()) return {};
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    const uint8_t* row = bitmap.GetScanline(y);
    if (!row) return {};
    for (int32_t x = 0; x < bitmap.Width(); ++x) out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    bitmap.ReleaseScanline();
    if (!alpha) continue;
    const uint8_t* a = alpha->GetScanline(y);
    if (a)
      for (int32_t x = 0; x < bitmap.Width(); ++x) out[x] = (out[x] & 0x00FFFFFFu) | (QRgb(a[x]) << 24);
    alpha->ReleaseScanline();
  }
  return image;
}

QImage Turned(const QImage& image, int quarterTurns) {
  if (quarterTurns == 0) return image;
  return image.transformed(QTransform().rotate(90.0 * quarterTurns));
}

// The picture over the background colour, as 32-bit pixels.
std::shared_ptr<TMyThumbInfo> ThumbInfoOf(const QImage& picture, QRgb background) {
  QImage plain(picture.size(), QImage::Format_ARGB32);
  plain.fill(background);
  {
    QPainter painter(&plain);
    painter.drawImage(0, 0, picture);
  }
  auto info = std::make_shared<TMyThumbInfo>();
  info->Width = plain.width();
  info->Height = plain.height();
  info->Pixels.resize(size_t(info->Width) * size_t(info->Height));
  for (int y = 0; y < plain.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
    std::copy(row, row + info->Width, info->Pixels.begin() + std::ptrdiff_t(y) * info->Width);
  }
  return info;
}

}  // namespace

QImage DecodeThumbnail(const std::string& fileName, int32_t maxSide, bool systemDecoders) {
  if (maxSide <= 0) return {};
  try {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) return {};
    imageio::TImageIO header;
    imageio::ParamsFromFile(header, fileName);
    const int64_t w = header.Params().Width(), h = header.Params().Height();
    // A format our readers do not know (WebP, what only the system's decoders read) tells no
    // size here: those decoders hold their pictures to the decode limits themselves.
    const bool known = !header.Aborting();
    if (known && (w < 0 || h < 0)) return {};
    // A reader that cannot tell the size before decoding stays within the decode limits.
    const bool sized = known && w > 0 && h > 0;
    if (sized && !raster::PxWithinDecodeLimits(w, h)) return {};
    const TThumbnailDecode plan =
        sized ? PlanDecode(w, h, maxSide, header.Params().FileType() == imageio::pxftJPEG) : TThumbnailDecode{};
    if (plan.Pixels > kMaxThumbnailPixels) return {};
    std::unique_lock<std::mutex> oneAtATime(LargeDecodeLock(), std::defer_lock);
    if (!sized || plan.Pixels > kLargeThumbnailPixels) oneAtATime.lock();
    // The decoders a run reads with: ours (then WebP), and the system's where allowed.
    raster::TPxWideFileStream stream(fileName, kReadShared);
    raster::TPxBitmap bitmap;
    engine::TOwnDecodeHints hints;
    if (sized) {
      hints.JpegScale = JpegScaleOf(plan.Reduction);
    } else {
      hints.WidthHint = hints.HeightHint = maxSide;
    }
    bool decoded = engine::DecodeWithOwnReaders(stream, bitmap, hints);
    // A request stopped while our readers were at work asks no other decoder.
    if (!decoded && systemDecoders && !raster::PxWorkCancelled())
      decoded = engine::DecodeWithSystemDecoder(stream, bitmap, 0, true);
    if (!decoded) return {};
    // Made small as a raster first: no picture-sized image of 32-bit pixels.
    if (sized && !bitmap.IsEmpty() && (bitmap.Width() > plan.Width || bitmap.Height() > plan.Height)) {
      if (bitmap.PixelFormat() != raster::px24RGB) bitmap.SetPixelFormat(raster::px24RGB);
      if (bitmap.PixelFormat() != raster::px24RGB ||
          !raster::Resample(bitmap, plan.Width, plan.Height, raster::rfLinear))
        return {};
    }
    QImage image = ImageOfRaster(bitmap);
    if (image.isNull() || (image.width() <= maxSide && image.height() <= maxSide)) return image;
    return image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  } catch (...) {
    return {};
  }
}

QImage ReadCachedThumbnail(const std::string& cacheFile, int64_t mtime) {
  try {
    imageio::TImageIO io;
    imageio::ParamsFromFile(io, cacheFile);
    const imageio::TImageParams& header = io.Params();
    if (io.Aborting() || header.Width() <= 0 || header.Height() <= 0 || header.Width() > kLargestCachedSide ||
        header.Height() > kLargestCachedSide)
      return {};
    imageio::TImageIO reader;
    reader.LoadFromFile(cacheFile);
    if (reader.Aborting() || !reader.PxBitmap()) return {};
    const imageio::TImageParams& params = reader.Params();
    const std::vector<std::string>& keys = params.PNG_TextKeys();
    const std::vector<std::string>& values = params.PNG_TextValues();
    bool current = false;
    for (size_t i = 0; i < keys.size() && i < values.size(); ++i)
      if (keys[i] == "Thumb::MTime") current = values[i] == std::to_string(mtime);
    return current ? ImageOfRaster(*reader.PxBitmap()) : QImage();
  } catch (...) {
    return {};
  }
}

int32_t ReadExifOrientation(const std::string& fileName) {
  try {
    imageio::TImageIO io;
    imageio::ParamsFromFile(io, fileName);
    return io.Aborting() ? 0 : io.Params().EXIF_Orientation();
  } catch (...) {
    return 0;
  }
}

bool TMyThumbnailThreadRequest::HandleRequest() {
  try {
    Result.reset();
    TMyThumbSource next = tsNone;
    const TThumbRoute route = ThumbRouteFor(Item->IsFolder, Item->ThumbSource.load(), Large, next);
    if (route == trNone) return true;
    const std::string& path = Item->Path;
    QImage bitmap = ReadCachedThumbnail(ThumbnailCacheFile(CacheHome, path, UsesLargeCache(X)), Item->Modified);
    if (bitmap.isNull() && route == trFull && !Item->IsFolder && Decoder) bitmap = Decoder(path, X, SystemDecoders);
    Item->ThumbSource.store(ThumbSourceAfter(route, next, !bitmap.isNull()));
    if (bitmap.isNull()) return true;

    const TThumbSize original{bitmap.width(), bitmap.height()};
    const TThumbSize scaled = ScaledThumbSize(original, X, Y);
    if (!(scaled == original))
      bitmap = bitmap.scaled(scaled.Width, scaled.Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (NeedsExifTurn(path, scaled)) bitmap = Turned(bitmap, ExifQuarterTurns(ReadExifOrientation(path)));
    Result = ThumbInfoOf(bitmap, Background);
    Result->FileName = path;
    Result->FileTime = Item->Modified;
    const TThumbSize recorded = RecordedImageSize(original, X);
    Result->ImageWidth = recorded.Width;
    Result->ImageHeight = recorded.Height;
    return true;
  } catch (...) {
    Result.reset();
    return false;
  }
}

}  // namespace app
