// Decode limits held in atomics, so worker threads read them without a lock.
#include "raster/core/PxLimits.h"

namespace raster {
namespace {
std::atomic<int64_t> gMaxSide{TPxDecodeLimits{}.MaxSide};
std::atomic<int64_t> gMaxPixels{TPxDecodeLimits{}.MaxPixels};
std::atomic<int64_t> gMaxBlob{TPxDecodeLimits{}.MaxBlobSize};
std::atomic<int64_t> gMaxFrames{TPxDecodeLimits{}.MaxFrames};
}  // namespace

TPxDecodeLimits PxDecodeLimits() { return {gMaxSide.load(), gMaxPixels.load(), gMaxBlob.load(), gMaxFrames.load()}; }

void SetPxDecodeLimits(const TPxDecodeLimits& limits) {
  gMaxSide = limits.MaxSide;
  gMaxPixels = limits.MaxPixels;
  gMaxBlob = limits.MaxBlobSize;
  gMaxFrames = limits.MaxFrames;
}

bool PxWithinDecodeLimits(int64_t width, int64_t height) {
  const int64_t side = gMaxSide.load();
  if (width < 1 || height < 1 || width > side || height > side) return false;
  return width <= gMaxPixels.load() / height;
}

bool PxBlobWithinLimits(int64_t bytes) { return bytes >= 0 && bytes <= gMaxBlob.load(); }

bool PxFrameCountWithinLimits(int64_t count) { return count >= 1 && count <= gMaxFrames.load(); }

}  // namespace raster
