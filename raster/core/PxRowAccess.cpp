// Row access for operations that read many rows of one raster at once.
#include "raster/core/PxRowAccess.h"

#include <algorithm>
#include <cstring>

namespace raster {
namespace {
// Rows of a file-backed raster kept in memory beyond those asked for.
constexpr int64_t kRowCacheBytes = 32 << 20;
}  // namespace

TPxRowReader::TPxRowReader(TPxBitmap& bitmap, int32_t rowsWanted)
    : fBitmap(bitmap), fReadOnly(bitmap, TPxDataAccess::pxdRead) {
  const int32_t h = bitmap.Height();
  if (bitmap.IsEmpty()) return;
  if (bitmap.Location() != pxFile) {
    fDirect.resize(size_t(h));
    for (int32_t y = 0; y < h; ++y) fDirect[size_t(y)] = bitmap.GetScanline(y);
    return;
  }
  const int64_t rowLen = bitmap.RowLen();
  const int64_t byBudget = kRowCacheBytes / rowLen;
  fSlots = int32_t(std::clamp<int64_t>(std::max<int64_t>(rowsWanted, byBudget), 1, h));
  fCache.resize(size_t(fSlots * rowLen));
  fTags.assign(size_t(fSlots), -1);
}

TPxRowReader::~TPxRowReader() {
  if (fDirect.empty()) fBitmap.ReleaseScanline();
}

const uint8_t* TPxRowReader::Cached(int32_t y) {
  const size_t slot = size_t(y % fSlots);
  uint8_t* copy = fCache.data() + slot * size_t(fBitmap.RowLen());
  if (fTags[slot] != y) {
    std::memcpy(copy, fBitmap.GetScanline(y), size_t(fBitmap.RowLen()));
    fTags[slot] = y;
  }
  return copy;
}

}  // namespace raster
