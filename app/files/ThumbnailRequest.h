// One thumbnail request of the file list, served on a request thread: the freedesktop cache
// first, then, when asked, the file's own picture decoded small under the decode limits by the
// decoders a run would read it with.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/files/ExplorerItems.h"

namespace app {

// A picture of the file whose longer side is at most maxSide; a null image when it cannot be
// decoded. With systemDecoders the system's decoders may read what ours do not. Called on
// request threads only.
using TThumbDecoder = std::function<QImage(const std::string& fileName, int32_t maxSide, bool systemDecoders)>;

// Our own route, the decoders a run reads sources with: our readers (JPEGs at the reduced
// scale the thumbnail needs), the WebP library, then, when allowed, the system's decoders; the
// raster is made small before it becomes an image; a picture past the decode limits or the
// thumbnails' pixel cap is not decoded (null: the file's icon).
QImage DecodeThumbnail(const std::string& fileName, int32_t maxSide, bool systemDecoders);
// The cached thumbnail in the cache file when its "Thumb::MTime" text equals mtime; else null.
QImage ReadCachedThumbnail(const std::string& cacheFile, int64_t mtime);
// The Exif orientation of a file (0 when it has none or cannot be read).
int32_t ReadExifOrientation(const std::string& fileName);

struct TMyThumbnailThreadRequest {
  static constexpr int kPriority = 60;

  TItemPtr Item;
  int32_t X = 0, Y = 0;           // the wanted thumbnail size
  QRgb Background = 0xFFFFFFFF;   // the list's colour
  bool Large = false;             // the second, larger request
  bool UseExifOrientation = false, UseExifThumbnail = false, UseShellExtraction = false, UseSubsampling = false;
  std::string CacheHome;          // the folder that holds thumbnails/
  TThumbDecoder Decoder;          // our own route
  bool SystemDecoders = false;    // the system's decoders may serve it (as they may serve a run)

  // Filled by HandleRequest.
  std::shared_ptr<TMyThumbInfo> Result;

  // Serves the request; writes the item's ThumbSource. False after an error (no result).
  bool HandleRequest();
};

}  // namespace app
