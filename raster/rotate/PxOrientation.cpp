// Orientation codes as sequences of exact quarter turns and mirrors.
#include "raster/rotate/PxOrientation.h"

#include <array>

#include "raster/rotate/PxRotate.h"

namespace raster {
namespace {

// One orientation: a turn in degrees (positive counter-clockwise, 0 for none)
// followed by up to two mirrors (FlipBitmap modes, -1 for none).
struct TOrientationSteps {
  int32_t Angle;
  std::array<int32_t, 2> Mirrors;
};

constexpr int32_t kLeftRight = 0;
constexpr int32_t kTopBottom = 1;

// Indexed by orientation code 2 to 8.
constexpr std::array<TOrientationSteps, 7> kSteps = {{
    {0, {kLeftRight, -1}},           // 2
    {0, {kTopBottom, kLeftRight}},   // 3: half turn
    {0, {kTopBottom, -1}},           // 4
    {-90, {kLeftRight, -1}},         // 5: transpose
    {-90, {-1, -1}},                 // 6: quarter turn clockwise
    {90, {kLeftRight, -1}},          // 7: transverse
    {90, {-1, -1}},                  // 8: quarter turn counter-clockwise
}};

}  // namespace

void ApplyOrientation(TPxBitmap& Bitmap, int32_t Orientation) {
  if (Orientation < 2 || Orientation > 8 || Bitmap.IsEmpty()) return;
  const TOrientationSteps& steps = kSteps[size_t(Orientation - 2)];
  // A nearest rotation by a multiple of 90 degrees is an exact quarter turn of
  // any pixel format and takes the alpha plane along.
  if (steps.Angle != 0) RotateNearest(Bitmap, 0, nullptr, {}, double(steps.Angle));
  for (const int32_t mode : steps.Mirrors)
    if (mode >= 0) FlipBitmap(Bitmap, mode);
}

}  // namespace raster
