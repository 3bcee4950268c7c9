// Pixel-format conversion of whole rasters.
#include <stdexcept>

#include "raster/PxBitmap.h"

namespace raster {

void ConvertPixelFormat(TPxBitmap&, TPxPixelFormat) {
  throw std::logic_error("pixel-format conversion is not available yet");
}

}  // namespace raster
