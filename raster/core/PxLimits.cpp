// Decode limits held in atomics, so worker threads read them without a lock.
#include "raster/core/PxLimits.h"

#include <algorithm>
#include <climits>

#include "platform/SystemInfo.h"

namespace raster {
namespace {
std::atomic<int64_t> gMaxSide{TPxDecodeLimits{}.MaxSide};
std::atomic<int64_t> gMaxPixels{TPxDecodeLimits{}.MaxPixels};
std::atomic<int64_t> gMaxBlob{TPxDecodeLimits{}.MaxBlobSize};
std::atomic<int64_t> gMaxFrames{TPxDecodeLimits{}.MaxFrames};
std::atomic<int64_t> gMaxPictureBytes{TPxDecodeLimits{}.MaxPictureBytes};
}  // namespace

TPxDecodeLimits PxDecodeLimits() { return {gMaxSide.load(), gMaxPixels.load(), gMaxBlob.load(), gMaxFrames.load(), gMaxPictureBytes.load()}; }

// The five stores are separate, so a thread reading meanwhile can see a mix of old and new limits.
void SetPxDecodeLimits(const TPxDecodeLimits& limits) {
  gMaxSide = limits.MaxSide;
  gMaxPixels = limits.MaxPixels;
  gMaxBlob = limits.MaxBlobSize;
  gMaxFrames = limits.MaxFrames;
  gMaxPictureBytes = limits.MaxPictureBytes;
}

bool PxWithinDecodeLimits(int64_t width, int64_t height) {
  const int64_t side = gMaxSide.load();
  if (width < 1 || height < 1 || width > side || height > side) return false;
  // Dividing avoids overflow in width x height; height is at least 1 by now. With 2^30 pixels,
  // 40000 x 30000 fails because 1073741824 / 30000 is 35791.
  return width <= gMaxPixels.load() / height;
}

bool PxBlobWithinLimits(int64_t bytes) { return bytes >= 0 && bytes <= gMaxBlob.load(); }

bool PxFrameCountWithinLimits(int64_t count) { return count >= 1 && count <= gMaxFrames.load(); }

int64_t PxMemoryForPicture() {
  // A limit of 0 counts as set; a negative one asks the system.
  if (const int64_t set = gMaxPictureBytes.load(); set >= 0) return set;
  const int64_t available = platform::AvailablePhysicalMemory();
  // An unknown amount (0 or less) becomes INT64_MAX, leaving the address space as the bound.
  return std::min(available > 0 ? available : INT64_MAX, platform::FreeAddressSpace());
}

std::string PxMemoryShortfall(std::string_view Kind, int64_t Width, int64_t Height, int64_t Bytes) {
  const int64_t room = PxMemoryForPicture();
  if (Bytes <= room) return {};
  constexpr int64_t kMB = int64_t(1) << 20;
  // The need is rounded up and the room down, so the message shows a larger need even when one
  // byte is short.
  return std::string(Kind) + " of " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels needs " +
         std::to_string((Bytes + kMB - 1) / kMB) + " MB, more than the " + std::to_string(room / kMB) +
         " MB of memory free";
}

}  // namespace raster
