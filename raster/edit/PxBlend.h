// Per-pixel blend operations: how a source colour combines with a destination
// colour when one raster is drawn over another (watermarks, scaled rendering).
#pragma once

#include <cstdint>

#include "raster/core/PxBitmap.h"

namespace raster {

enum class TPxRenderOperation : uint8_t {
  pxlNormal,
  pxlAdd,
  pxlSub,
  pxlDiv,
  pxlMul,
  pxlOR,
  pxlAND,
  pxlXOR,
  pxlMAX,
  pxlMIN,
  pxlAverage,
  pxlScreen,
  pxlNegation,
  pxlExclusion,
  pxlOverlay,
  pxlHardLight,
  pxlSoftLight,
  pxlXFader,
  pxlColorEdge,
  pxlColorBurn,
  pxlInverseColorDodge,
  pxlInverseColorBurn,
  pxlSoftDodge,
  pxlSoftBurn,
  pxlReflect,
  pxlGlow,
  pxlFreeze,
  pxlEat,
  pxlSubtractive,
  pxlInterpolation,
  pxlStamp,
  pxlRed,
  pxlGreen,
  pxlBlue,
  pxlHue,
  pxlSaturation,
  pxlColor,
  pxlLuminosity,
  pxlStereoBW,
  pxlStereoColor,
  pxlStereoColorDubois,
  pxlStereoEven,
  pxlStereoOdd
};
using enum TPxRenderOperation;
constexpr int kPxRenderOperationCount = 43;

// Combines the source colour S into the destination colour D by operation;
// row is the destination row (the stereo operations on even and odd rows).
void BlendPixel(const TRGB& S, TRGB& D, TPxRenderOperation operation, int32_t row);

}  // namespace raster
