// The abort: raised by a reader that gave up on its input (a library error, a
// short read, a layout it lacks); the caller ends the operation. The default
// message says nothing; any other names the reason, which the run log shows.
#pragma once

#include <stdexcept>

namespace raster {

class EAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  EAbort() : std::runtime_error("Operation aborted") {}
};

}  // namespace raster
