// The window-system-style bitmap: plain zero-filled rows.
#include "raster/core/PxVclBitmap.h"

#include <algorithm>
#include <cstring>

namespace raster {

void TBitmap::SetPixelFormat(TPixelFormat f) {
  // Setting the current format again leaves the pixels alone. A real change has to start from
  // zeros, because the row length and the meaning of the stored bytes both depend on the format.
  if (f == fPixelFormat) return;
  fPixelFormat = f;
  fPixels.assign(size_t(RowLength() * fHeight), 0);
}

void TBitmap::SetSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // The old row length has to be taken before fWidth changes, since RowLength() is computed from
  // it.
  const int64_t oldRow = RowLength();
  const int32_t oldHeight = fHeight;
  std::vector<uint8_t> old = std::move(fPixels);
  fWidth = width;
  fHeight = height;
  const int64_t newRow = RowLength();
  fPixels.assign(size_t(newRow * height), 0);
  const int64_t keep = std::min(oldRow, newRow);
  for (int32_t y = 0; y < std::min(oldHeight, height) && keep > 0; ++y)
    std::memcpy(fPixels.data() + y * newRow, old.data() + y * oldRow, size_t(keep));
}

uint8_t* TBitmap::ScanLine(int32_t row) {
  if (row < 0 || row >= fHeight || fPixels.empty()) return nullptr;
  return fPixels.data() + int64_t(row) * RowLength();
}

}  // namespace raster
