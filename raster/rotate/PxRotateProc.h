// Rotation, flip and crop as operations of the processing object: its frame
// check, the background colour it carries and its end-of-operation step.
#pragma once

#include "raster/core/ImageProc.h"
#include "raster/edit/PxRender.h"
#include "raster/rotate/PxRotate.h"

namespace raster {

// With AutoUndo each saves an undo step first ("Rotate %f", "Flip", "Crop %d, %d, %d, %d"),
// unless it has nothing to do (angle 0, the whole picture as crop rectangle, no raster).
// Background -1 takes the processor's Background.
bool Rotate(TImageProc& Proc, double Angle, bool Antialias, TPxAntialiasMode Mode, TColor Background = -1);
bool Flip(TImageProc& Proc, TFlipDir Direction);
// Inclusive corners; the rectangle form takes Left, Top, Right, Bottom as they stand.
bool Crop(TImageProc& Proc, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool Crop(TImageProc& Proc, const TPxRect& Rect);

}  // namespace raster
