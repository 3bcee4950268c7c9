// A raster's Read and Write: one temporary image I/O object per call.
#include "imageio/formats/PxBitmapIO.h"

#include "imageio/formats/ImageIO.h"

namespace imageio {

namespace {

// Runs Operation on an object attached to Bitmap with a copy of ImageParams.
template <class TOperation>
bool WithImageIO(raster::TPxBitmap& Bitmap, TImageParams* ImageParams, bool CopyBack, TOperation Operation) {
  TImageIO io(&Bitmap);
  if (ImageParams != nullptr) io.AssignParams(*ImageParams);
  Operation(io);
  if (CopyBack && ImageParams != nullptr) ImageParams->Assign(io.Params());
  return io.Aborting();
}

}  // namespace

bool ReadBitmap(raster::TPxBitmap& Bitmap, const std::string& FileName, TImageParams* ImageParams) {
  return WithImageIO(Bitmap, ImageParams, true, [&](TImageIO& io) { io.LoadFromFile(FileName); });
}

bool ReadBitmap(raster::TPxBitmap& Bitmap, raster::TPxStream& Stream, TImageParams* ImageParams) {
  return WithImageIO(Bitmap, ImageParams, true, [&](TImageIO& io) { io.LoadFromStream(Stream); });
}

void WriteBitmap(raster::TPxBitmap& Bitmap, const std::string& FileName, TImageParams* ImageParams) {
  WithImageIO(Bitmap, ImageParams, false, [&](TImageIO& io) { io.SaveToFile(FileName); });
}

void WriteBitmap(raster::TPxBitmap& Bitmap, raster::TPxStream& Stream, int32_t FileType, TImageParams* ImageParams) {
  WithImageIO(Bitmap, ImageParams, false, [&](TImageIO& io) { io.SaveToStream(Stream, FileType); });
}

}  // namespace imageio
