// The progress record every codec receives: the caller's progress callback and
// the abort flag shared by pointer between the caller, the codec and any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "raster/core/ImageProc.h"
#include "raster/core/PxReadCancel.h"

namespace codecs {

// Progress callback of long operations: the sender and the per cent done (0..100).
using raster::TPxProgressEvent;

// The caller clears the flag and points Aborting at it before each call; a codec
// sets it to report failure and reads it once per unit (row, strip, frame) to
// learn that the caller wants it to stop. A codec never clears a set flag. The
// cancel flag of the thread's work (a cancelled run) stops it the same way.
struct TProgressRec {
  TPxProgressEvent fOnProgress;  // may be empty
  void* Sender = nullptr;        // passed to fOnProgress
  int32_t val = 0;               // units done, for codecs that count here
  int32_t tot = 0;               // total units; scratch
  double per1 = 0.0;             // per cent per unit, set by the codec
  double per2 = 0.0;             // second scale; scratch
  std::atomic<bool>* Aborting = nullptr;

  // True when the shared flag is set (false when no flag is attached), or the work of this
  // thread was cancelled (PxWorkCancelled).
  bool IsAborting() const {
    return (Aborting != nullptr && Aborting->load(std::memory_order_relaxed)) || raster::PxWorkCancelled();
  }
  // Sets the shared flag; does nothing when no flag is attached.
  void Abort() const {
    if (Aborting != nullptr) Aborting->store(true, std::memory_order_relaxed);
  }
  // Calls fOnProgress with Sender and percent when a callback is set.
  void Report(int32_t percent) const {
    if (fOnProgress) fOnProgress(Sender, percent);
  }
};

}  // namespace codecs
