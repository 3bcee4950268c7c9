// The taskbar button's progress: Linux desktops have no common way to show it, so the layer
// only records the state and the value it was given.
#pragma once

#include <cstdint>

namespace app {

// The taskbar's progress states.
enum TTaskbarState : int { TBPF_NOPROGRESS = 0, TBPF_INDETERMINATE = 1, TBPF_NORMAL = 2, TBPF_ERROR = 4, TBPF_PAUSED = 8 };

class TTaskbarProgress {
 public:
  void SetProgressState(TTaskbarState state) { fState = state; }
  void SetProgressValue(int64_t position, int64_t maximum) {
    fPosition = position;
    fMaximum = maximum;
  }
  TTaskbarState State() const { return fState; }
  int64_t Position() const { return fPosition; }
  int64_t Maximum() const { return fMaximum; }

 private:
  TTaskbarState fState = TBPF_NOPROGRESS;
  int64_t fPosition = 0, fMaximum = 0;
};

}  // namespace app
