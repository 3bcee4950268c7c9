// A memory stream that takes only so many bytes in all and then writes short:
// the tests' way to make an encoder meet a full disk.
#pragma once

#include <algorithm>
#include <cstdint>

#include "raster/core/PxStream.h"

namespace testsupport {

class TShortStream : public raster::TPxMemoryStream {
 public:
  explicit TShortStream(int64_t room) : fRoom(room) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::min(count, fRoom);
    fRoom -= n;
    return raster::TPxMemoryStream::Write(buffer, n);
  }

 private:
  int64_t fRoom;
};

}  // namespace testsupport
