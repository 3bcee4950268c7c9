// The part of a source's decoder chain that needs no worker: our own readers, then the WebP
// library. A run puts the system's decoders before it where allowed; the file list's
// thumbnails use it as it stands.
#pragma once

#include <cstdint>
#include <optional>

#include "imageio/params/ImageParamsTypes.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace imageio {
struct TGIFFrameState;
}

namespace engine {

struct TOwnDecodeHints {
  int32_t WidthHint = 0, HeightHint = 0;  // both positive: a JPEG may be decoded scaled down to them
  int32_t FrameIndex = 0;
  bool ApplyIcc = true;                   // an embedded profile converts the pixels
  imageio::TGIFFrameState* GifFrames = nullptr;
  int32_t FileType = imageio::pxftUnknown;  // a format the content cannot name (a wireless bitmap)
  std::optional<imageio::TIOJPEGScale> JpegScale{};  // a JPEG's reduction chosen by the caller instead
};

// Decodes one frame of the stream (from its start) into Bitmap as stored (not turned upright).
// False, with Bitmap empty, when no reader of ours reads it whole.
bool DecodeWithOwnReaders(raster::TPxStream& Stream, raster::TPxBitmap& Bitmap, const TOwnDecodeHints& Hints);

}  // namespace engine
