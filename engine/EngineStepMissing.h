// The error of a processing step that this build does not have yet: the file (or the run's
// archive or document) fails with it before anything is written, never with a stub output.
#pragma once

#include <stdexcept>
#include <string>

namespace engine {

class EEngineStepMissing : public std::runtime_error {
 public:
  // step: what is missing, in words ("output names", "JPEG encoding").
  explicit EEngineStepMissing(const std::string& step)
      : std::runtime_error("Processing step not available in this build: " + step) {}
};

}  // namespace engine
