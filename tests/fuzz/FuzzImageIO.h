// Start-up of the image I/O module for the harnesses that decode through it:
// once per process, with the small decode limits the harnesses share.
#pragma once

#include <cstdint>
#include <mutex>

#include "imageio/formats/ImageIOModule.h"
#include "tests/fuzz/FuzzLimits.h"

namespace fuzzsupport {

inline void StartImageIOOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    imageio::ImageIOStartup();
    SetDecodeLimits(1024, int64_t(1) << 20, int64_t(1) << 22);
  });
}

}  // namespace fuzzsupport
