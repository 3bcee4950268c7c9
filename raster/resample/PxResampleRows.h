// Row access and small helpers shared by the resampling methods: row tables
// that several threads may use at once, access hints and progress reporting.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/core/PxAccessScope.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxRasterThreads.h"
#include "raster/resample/PxResample.h"

namespace raster::resample_detail {

// The rows of a raster during one pass. With memory storage every row address
// stays valid, so the rows are looked up once and any thread may use them;
// with file storage only one row is valid at a time and a pass stays on the
// calling thread (Shared() is false).
class TRowTable {
 public:
  explicit TRowTable(TPxBaseBitmap& bitmap);
  ~TRowTable();
  TRowTable(const TRowTable&) = delete;
  TRowTable& operator=(const TRowTable&) = delete;
  bool Shared() const { return fShared; }
  // Row y (0 = top); with file storage valid until the next call.
  uint8_t* Row(int32_t y) { return fShared ? fRows[size_t(y)] : fBitmap.GetScanline(y); }

 private:
  TPxBaseBitmap& fBitmap;
  std::vector<uint8_t*> fRows;
  bool fShared = false;
};

// Threads for a pass over rasters whose row tables are `a` and `b`.
int32_t PassThreads(const TRowTable& a, const TRowTable& b);

// Marks the source read-only and the target write-only for the storage's
// access hints while a method runs; both marks are restored at the end.
struct TResampleAccess {
  TResampleAccess(TPxBaseBitmap& source, TPxBaseBitmap& target)
      : fSource(source, TPxDataAccess::pxdRead), fTarget(target, TPxDataAccess::pxdWrite) {}
  TPxAccessScope fSource, fTarget;
};

// Reports a percentage only when it differs from the last one reported.
class TChangedProgress {
 public:
  explicit TChangedProgress(const TResampleProgress& onProgress) : fOnProgress(onProgress) {}
  void Report(int32_t percent) {
    if (!fOnProgress || percent == fLast) return;
    fLast = percent;
    fOnProgress(percent);
  }
  bool Assigned() const { return bool(fOnProgress); }

 private:
  const TResampleProgress& fOnProgress;
  int32_t fLast = -1;
};

// Reallocates an empty target of the same size in another pixel format.
bool ReallocateAs(TPxBaseBitmap& target, TPxPixelFormat format);

inline uint8_t ClampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Grey levels written into all three channels of 24-bit pixels.
void GreyToRgb(const uint8_t* grey, size_t pixels, uint8_t* rgb);

// A 1-bit row expanded to one byte per pixel: 255 for a set bit, 0 for a clear one.
void ExpandBits(const uint8_t* bits, int32_t width, uint8_t* bytes);

}  // namespace raster::resample_detail
