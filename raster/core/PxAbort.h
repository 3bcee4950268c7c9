// The silent abort: raised by a reader that gave up on its input (a library
// error, a short read); the caller ends the operation and shows nothing.
#pragma once

#include <stdexcept>

namespace raster {

class EAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  EAbort() : std::runtime_error("Operation aborted") {}
};

}  // namespace raster
