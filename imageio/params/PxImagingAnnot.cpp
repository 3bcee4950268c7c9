// TIFF imaging annotations.
#include "imageio/params/PxImagingAnnot.h"

#include "raster/core/PxLimits.h"

namespace imageio {

// Holds the block as an owned copy of the bytes; fData is emptied before the checks, so refused
// input never leaves the previous block behind.
bool TPxImagingAnnot::LoadFromStandardBuffer(const void* Buffer, int64_t BufferLength) {
  fData.clear();
  if (BufferLength < 0 || (BufferLength > 0 && Buffer == nullptr) || !raster::PxBlobWithinLimits(BufferLength))
    return false;
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  fData.assign(bytes, bytes + BufferLength);
  return true;
}

}  // namespace imageio
