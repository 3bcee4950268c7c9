// Reduction of a raster of any pixel format to black and white (px1g) by a
// grey threshold; the conversion to px1g calls it.
#pragma once

#include <cstdint>

#include "raster/ImageProc.h"
#include "raster/PxBitmap.h"

namespace raster {

// Target, a px1g raster of Source's size, gets bit 0 (black) where the grey
// level of Source's pixel is below the threshold, else 1. A px1g Source is
// copied unchanged. Threshold: a grey level 0..255, or -1 for the grey of the
// average colour and -2 for the maximum-entropy threshold (this version uses
// the fixed level 128 for both).
void ThresholdToBW(TPxBitmap& Source, TPxBitmap& Target, int32_t Threshold, const TPxProgressEvent& progress = {});

}  // namespace raster
