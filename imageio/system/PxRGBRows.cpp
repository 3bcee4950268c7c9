// RGB rows into a px24RGB raster, one row view at a time (file storage allows no more).
#include "imageio/system/PxRGBRows.h"

#include "raster/core/PxAccessScope.h"

namespace imageio {

bool PxRGBRowsToBitmap(raster::TPxBitmap& Bitmap, int32_t Width, int32_t Height, int32_t PixelStride,
                       const TPxRGBRowSource& RowAt) {
  Bitmap.FreeImage(true);
  if (Width <= 0 || Height <= 0 || PixelStride < 3 || !Bitmap.Allocate(Width, Height, raster::px24RGB)) {
    Bitmap.FreeImage(true);
    return false;
  }
  raster::TPxAccessScope writeOnly(Bitmap, raster::TPxDataAccess::pxdWrite);
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* source = RowAt(y);
    uint8_t* target = Bitmap.GetScanline(y);
    for (int64_t x = 0; x < Width; ++x, source += PixelStride, target += 3) {
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
    }
  }
  Bitmap.ReleaseScanline();
  return true;
}

}  // namespace imageio
