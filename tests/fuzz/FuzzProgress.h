// A progress record with its own abort flag, for the harnesses that call a
// codec directly.
#pragma once

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "imageio/formats/ProgressRec.h"
#include "raster/core/PxAbort.h"

namespace fuzzsupport {

struct TFuzzProgress {
  std::atomic<bool> Aborting{false};
  codecs::TProgressRec Progress;

  TFuzzProgress() { Progress.Aborting = &Aborting; }
  TFuzzProgress(const TFuzzProgress&) = delete;
  TFuzzProgress& operator=(const TFuzzProgress&) = delete;
  bool Aborted() const { return Aborting.load(); }
};

// Runs a decode of pixels, which refuses its input by raising raster::EAbort with the
// reason: a refusal must have set the abort flag and name why.
template <class TDecode>
void DecodeOrRefuse(TDecode&& Decode, const std::atomic<bool>& Aborting) {
  try {
    Decode();
  } catch (const raster::EAbort& e) {
    if (!Aborting.load() || std::string_view(e.what()).empty()) std::abort();
  }
}

}  // namespace fuzzsupport
