// The renderer's 32-bit bitmap.
#include "Stt_framework/Bitmap32.h"

#include <algorithm>
#include <stdexcept>

#include "raster/PxLimits.h"

namespace stt {

// Allocates the pixel store and fills it with plain colours or a new alpha; ScanLine and Index
// rely on fPixels holding fWidth * fHeight entries, row after row. The limits are checked first,
// so a refused size throws with the old bitmap intact.
void TBitmap32::SetSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    fWidth = fHeight = 0;
    std::vector<uint32_t>().swap(fPixels);
    return;
  }
  if (!raster::PxWithinDecodeLimits(width, height) || !raster::PxBlobWithinLimits(int64_t(width) * height * 4))
    throw std::runtime_error("The text bitmap is too large");
  // Frees the old pixels before the new ones are allocated, so that both are not held at once.
  std::vector<uint32_t>().swap(fPixels);
  fPixels.assign(size_t(int64_t(width) * height), 0);
  fWidth = width;
  fHeight = height;
}

void TBitmap32::Clear(TColor32 color) { std::fill(fPixels.begin(), fPixels.end(), color); }

void TBitmap32::FillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, TColor32 color) {
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, fWidth);
  bottom = std::min<int64_t>(bottom, fHeight);
  for (int64_t y = top; y < bottom; ++y) std::fill(ScanLine(int32_t(y)) + left, ScanLine(int32_t(y)) + right, color);
}

void TBitmap32::SetAlpha(uint8_t alpha) {
  // 0x80112233 with alpha 255 becomes 0xFF112233.
  for (uint32_t& pixel : fPixels) pixel = (pixel & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
}

}  // namespace stt
