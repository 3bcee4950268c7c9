// Rotation, flips and the colour effects of each output frame, and the border.
#pragma once

#include <memory>

#include "foundation/profiles/VorpexProfile.h"
#include "raster/core/PxBitmap.h"

namespace engine {

class TPicVorpex;
class TImageItem;

// At the start of a run (not in preview): RotateAngle clamped to -180..180 in the profile.
void ClampRotateAngle(foundation::TVorpexProfile& Profile);

// Turns and mirrors Item.BmpOutput; false on failure or cancel (exceptions become false).
bool ApplyRotation(TPicVorpex& Worker, TImageItem& Item);
// Draws the watermark (HandleWatermark) and applies the effects to Item.BmpOutput; the
// watermark's result. Exceptions reach the caller.
bool ApplyEffects(TPicVorpex& Worker, TImageItem& Item);
// Replaces the bitmap by a larger one with the border around the picture.
void AddBorder(std::unique_ptr<raster::TPxBitmap>& Bitmap, const foundation::TBorderInfo& Info);

}  // namespace engine
