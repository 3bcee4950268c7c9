// Rotation, flip and crop as operations of the processing object: its frame
// check, the background colour it carries and its end-of-operation step.
#pragma once

#include "raster/ImageProc.h"
#include "raster/PxRotate.h"

namespace raster {

// Background -1 takes the processor's Background.
bool Rotate(TImageProc& Proc, double Angle, bool Antialias, TPxAntialiasMode Mode, TColor Background = -1);
bool Flip(TImageProc& Proc, TFlipDir Direction);
bool Crop(TImageProc& Proc, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace raster
