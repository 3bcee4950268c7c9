// A progress record with its own abort flag, for the harnesses that call a
// codec directly.
#pragma once

#include <atomic>

#include "imageio/formats/ProgressRec.h"

namespace fuzzsupport {

struct TFuzzProgress {
  std::atomic<bool> Aborting{false};
  codecs::TProgressRec Progress;

  TFuzzProgress() { Progress.Aborting = &Aborting; }
  TFuzzProgress(const TFuzzProgress&) = delete;
  TFuzzProgress& operator=(const TFuzzProgress&) = delete;
  bool Aborted() const { return Aborting.load(); }
};

}  // namespace fuzzsupport
