// Decode limits held in atomics, so worker threads read them without a lock.
#include "raster/PxLimits.h"

namespace raster {
namespace {
std::atomic<int64_t> gMaxSide{TPxDecodeLimits{}.MaxSide};
std::atomic<int64_t> gMaxPixels{TPxDecodeLimits{}.MaxPixels};
std::atomic<int64_t> gMaxBlob{TPxDecodeLimits{}.MaxBlobSize};
}  // namespace

TPxDecodeLimits PxDecodeLimits() { return {gMaxSide.load(), gMaxPixels.load(), gMaxBlob.load()}; }

// Each value is stored by its own atomic write, so the three do not change as one step for threads
// that are reading.
void SetPxDecodeLimits(const TPxDecodeLimits& limits) {
  gMaxSide = limits.MaxSide;
  gMaxPixels = limits.MaxPixels;
  gMaxBlob = limits.MaxBlobSize;
}

bool PxWithinDecodeLimits(int64_t width, int64_t height) {
  const int64_t side = gMaxSide.load();
  if (width < 1 || height < 1 || width > side || height > side) return false;
  // Dividing avoids an overflowing width * height: with 100 pixels allowed and height 30, width 3
  // passes and 4 fails.
  return width <= gMaxPixels.load() / height;
}

bool PxBlobWithinLimits(int64_t bytes) { return bytes >= 0 && bytes <= gMaxBlob.load(); }

}  // namespace raster
