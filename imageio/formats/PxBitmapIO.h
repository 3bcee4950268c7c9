// Reading and writing a whole raster by file name or stream through a
// temporary image I/O object: the raster container's own Read and Write.
#pragma once

#include <cstdint>
#include <string>

#include "imageio/params/ImageParams.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace imageio {

// Load into Bitmap by the file name's extension, or by the stream's content.
// ImageParams (optional) is copied into the object's record first and receives
// it afterwards. True when the load was aborted; an unrecognised stream
// changes nothing and answers false, so callers also test that Bitmap is not empty.
bool ReadBitmap(raster::TPxBitmap& Bitmap, const std::string& FileName, TImageParams* ImageParams = nullptr);
bool ReadBitmap(raster::TPxBitmap& Bitmap, raster::TPxStream& Stream, TImageParams* ImageParams = nullptr);

// Save Bitmap by the file name's extension, or as FileType at the stream's
// position, with the options of ImageParams (optional). Failures surface as
// the errors the saver raises.
void WriteBitmap(raster::TPxBitmap& Bitmap, const std::string& FileName, TImageParams* ImageParams = nullptr);
void WriteBitmap(raster::TPxBitmap& Bitmap, raster::TPxStream& Stream, int32_t FileType,
                 TImageParams* ImageParams = nullptr);

}  // namespace imageio
