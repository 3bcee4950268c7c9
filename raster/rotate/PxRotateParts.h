// The pixel routines behind the rotation operations: each works on the pixels
// of one raster only (an alpha plane is turned by the caller) and answers
// false when it left the raster unchanged because it could not work.
#pragma once

#include <cstdint>

#include "raster/core/ImageProc.h"
#include "raster/core/PxBitmap.h"
#include "raster/rotate/PxRotate.h"

namespace raster {

// Reports Trunc'ed percentages to OnProgress, each value once.
class TPxProgressReporter {
 public:
  TPxProgressReporter(void* Sender, const TPxProgressEvent& OnProgress) : fSender(Sender), fOnProgress(OnProgress) {}
  void operator()(int32_t percent) {
    if (!fOnProgress || percent == fLast) return;
    fLast = percent;
    fOnProgress(fSender, percent);
  }
  bool Assigned() const { return bool(fOnProgress); }

 private:
  void* fSender;
  const TPxProgressEvent& fOnProgress;
  int32_t fLast = -1;
};

// An empty raster for the result of turning model: its storage policy, origin
// and row alignment; then allocated in model's format with model's palette. With
// overwritten the caller writes every pixel and the pixels need not start cleared.
bool PxNewTargetLike(TPxBitmap& target, TPxBitmap& model, int32_t width, int32_t height, bool overwritten = false);

// Exact turns in place by quarters counter-clockwise (any integer, taken mod 4).
bool PxTurnQuarters(TPxBitmap& b, int32_t quarters);
// Mirrors the pixels in place: mode 0 each row, mode 1 the row order.
void PxFlipPixels(TPxBitmap& b, int32_t mode);

bool PxRotateNearestPixels(TPxBitmap& b, TColor background, TPxProgressReporter& progress, double angle);
// Rotate1Bit and RotateGray8Nearest: background is the bit (0/1) or the byte.
bool PxRotateTruncatedPixels(TPxBitmap& b, uint8_t background, double angle);
// Three shears of px24RGB (background: blue, green, red) or px8g/px8p (one byte).
bool PxRotateShearPixels(TPxBitmap& b, bool antialias, const uint8_t* background, TPxProgressReporter& progress,
                         double angle);
bool PxRotateInterpolatedPixels(TPxBitmap& b, const uint8_t* background, TPxAntialiasMode mode,
                                TPxProgressReporter& progress, double angle);

}  // namespace raster
