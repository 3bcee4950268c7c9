// The one set of decode limits: every raster allocation and every decoder
// checks sizes that come from a file against these before allocating.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace raster {

struct TPxDecodeLimits {
  int64_t MaxSide = 65535;                  // largest width or height in pixels
  int64_t MaxPixels = int64_t(1) << 30;     // width x height
  int64_t MaxBlobSize = int64_t(1) << 30;   // one metadata block, profile or compressed chunk
  int64_t MaxFrames = 65535;                // frames or pages one decoder hands over
  int64_t MaxPictureBytes = -1;             // rasters of one picture; -1: the memory free when asked
};

// Process-wide limits; set once at start-up (tests may lower them).
TPxDecodeLimits PxDecodeLimits();
void SetPxDecodeLimits(const TPxDecodeLimits& limits);

// True when a width x height image lies inside the limits (both at least 1).
bool PxWithinDecodeLimits(int64_t width, int64_t height);
// True when a blob of this many bytes may be allocated.
bool PxBlobWithinLimits(int64_t bytes);
// True when a decoder may hand over this many frames (at least 1).
bool PxFrameCountWithinLimits(int64_t count);

// The bytes the rasters of one picture may take: MaxPictureBytes when set, else the memory
// the machine has free (MemAvailable, within the cgroup's and the address space's room);
// INT64_MAX when that cannot be known.
int64_t PxMemoryForPicture();
// Empty when a picture of Width x Height whose rasters take Bytes fits PxMemoryForPicture();
// else why not, Kind naming the picture: "GIF screen of 30000 x 30000 pixels needs 1717 MB,
// more than the 1024 MB of memory free".
std::string PxMemoryShortfall(std::string_view Kind, int64_t Width, int64_t Height, int64_t Bytes);

}  // namespace raster
