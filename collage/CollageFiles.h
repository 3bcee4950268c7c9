// The collage maker's file work: pictures loaded for a collage, the size of a file as the
// layout sees it, and the finished collage written as a JPEG file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "collage/CollageLayout.h"
#include "raster/core/PxBitmap.h"

namespace collage {

// The side a picture is loaded for: decoders that can (JPEG) reduce larger pictures on load.
constexpr int32_t kCollageLoadHint = 1000;
constexpr int32_t kCollageJpegQuality = 90;

// The picture of a file as 24-bit pixels, upright, embedded colour profiles applied (asked
// of this load alone); nullptr when the file gives no picture or has no width or height.
std::unique_ptr<raster::TPxBitmap> LoadCollageImage(const std::string& FileName);

// The layout's file information handler: the file's size read from its header, sides
// exchanged for the turned orientations (5 to 8) of TIFF and JPEG files; unchanged when the
// header gives no size.
void GetImageFileInfo(const TCollageImage& Img, int32_t& Width, int32_t& Height);

// Writes the bitmap as a JPEG of quality 90: into a temporary file beside the target, synced,
// then renamed over it. Raises std::runtime_error (or the output file's error) on failure.
void SaveCollageJpeg(raster::TPxBitmap& Bitmap, const std::string& FileName);

}  // namespace collage
