// The memory a picture is measured against before its rasters are allocated: the machine's
// free memory as a user's run reads it, and the boundary of a picture that needs all of it.
#include "raster/core/PxLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/SystemInfo.h"

namespace {

using namespace raster;

constexpr int64_t kMB = int64_t(1) << 20;

// A value of /proc/meminfo in kibibytes, read line by line here rather than by the code under
// test; -1 when missing.
int64_t MemInfoKibibytes(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    long long value = -1;
    char unit[8] = {};
    if (line.rfind(key + ":", 0) == 0 && std::sscanf(line.c_str() + key.size() + 1, "%lld %7s", &value, unit) == 2 &&
        std::string(unit) == "kB")
      return value;
  }
  return -1;
}

// The megabytes a refusal says are free ("... more than the N MB of memory free"); -1 when absent.
int64_t FreeMegabytesNamed(const std::string& refusal) {
  const size_t at = refusal.rfind("more than the ");
  if (at == std::string::npos || refusal.find(" MB of memory free", at) == std::string::npos) return -1;
  return std::atoll(refusal.c_str() + at + 14);
}

class ScopedPictureCeiling {
 public:
  explicit ScopedPictureCeiling(int64_t bytes) : fSaved(PxDecodeLimits()) {
    TPxDecodeLimits limits = fSaved;
    limits.MaxPictureBytes = bytes;
    SetPxDecodeLimits(limits);
  }
  ~ScopedPictureCeiling() { SetPxDecodeLimits(fSaved); }

 private:
  TPxDecodeLimits fSaved;
};

// Without a ceiling set, as in a user's run, a picture is measured against MemAvailable of
// /proc/meminfo, which counts kibibytes: half of it fits, twice it does not, and the refusal
// names about that many megabytes. A cgroup's headroom or the address space may leave less
// room than the machine has free; then only the upper bounds hold.
TEST(PxLimits, APictureIsMeasuredAgainstTheMemoryTheMachineHasFree) {
  const ScopedPictureCeiling machine(-1);
  const int64_t before = MemInfoKibibytes("MemAvailable");
  const int64_t room = PxMemoryForPicture();
  const int64_t refused = MemInfoKibibytes("MemAvailable") * 1024 * 2 + 1;
  const std::string why = PxMemoryShortfall("the GIF screen", 30000, 30000, refused);
  const int64_t after = MemInfoKibibytes("MemAvailable");
  ASSERT_GT(before, 0);
  ASSERT_GT(after, 0);
  // What other processes take or give back between the readings.
  constexpr int64_t kDrift = 512 * kMB;
  const int64_t least = std::min(before, after) * 1024, most = std::max(before, after) * 1024;
  EXPECT_LE(room, most + kDrift);
  EXPECT_GT(room, 0);
  EXPECT_FALSE(why.empty());
  EXPECT_LE(FreeMegabytesNamed(why), (most + kDrift) / kMB) << why;
  const bool machineBound = platform::TotalPhysicalMemory() == MemInfoKibibytes("MemTotal") * 1024 &&
                            platform::FreeAddressSpace() > most + kDrift;
  if (!machineBound) return;
  EXPECT_GE(room, least - kDrift);
  EXPECT_GE(FreeMegabytesNamed(why), (least - kDrift) / kMB) << why;
  EXPECT_EQ(PxMemoryShortfall("the GIF screen", 30000, 30000, (least - kDrift) / 2), "");
}

// A picture that needs exactly the room left fits, as the start of the program accepts exactly
// the memory it asks for; one byte more is refused with the megabytes of both, the need
// rounded up.
TEST(PxLimits, APictureNeedingExactlyTheRoomLeftFitsAndOneByteMoreDoesNot) {
  const ScopedPictureCeiling ceiling(256 * kMB);
  EXPECT_EQ(PxMemoryForPicture(), 256 * kMB);
  EXPECT_EQ(PxMemoryShortfall("the GIF screen", 8192, 8192, 256 * kMB), "");
  EXPECT_EQ(PxMemoryShortfall("the GIF screen", 8192, 8192, 256 * kMB + 1),
            "the GIF screen of 8192 x 8192 pixels needs 257 MB, more than the 256 MB of memory free");
  const ScopedPictureCeiling none(0);
  EXPECT_EQ(PxMemoryShortfall("the GIF frame", 1, 1, 0), "");
  EXPECT_EQ(PxMemoryShortfall("the GIF frame", 1, 1, 1),
            "the GIF frame of 1 x 1 pixels needs 1 MB, more than the 0 MB of memory free");
}

}  // namespace
