// Processing-object operations around the raster rotation, flip and crop.
#include "raster/PxRotateProc.h"

namespace raster {
namespace {

// Runs one operation on the attached raster inside the frame.
template <class Op>
bool RunOnRaster(TImageProc& Proc, Op op) {
  if (!Proc.MakeConsistentBitmap({})) return false;
  TPxBitmap* bitmap = Proc.AttachedPxBitmap();
  if (!bitmap || bitmap->IsEmpty()) return false;
  op(*bitmap);
  Proc.Update();
  Proc.DoFinishWork();
  return true;
}

}  // namespace

bool Rotate(TImageProc& Proc, double Angle, bool Antialias, TPxAntialiasMode Mode, TColor Background) {
  const TColor background = Background == -1 ? Proc.Background : Background;
  return RunOnRaster(Proc, [&](TPxBitmap& b) { Rotate(b, Angle, Antialias, Mode, background, &Proc, Proc.OnProgress); });
}

bool Flip(TImageProc& Proc, TFlipDir Direction) {
  return RunOnRaster(Proc, [&](TPxBitmap& b) { Flip(b, Direction); });
}

bool Crop(TImageProc& Proc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return RunOnRaster(Proc, [&](TPxBitmap& b) { Crop(b, x1, y1, x2, y2, Proc.Background); });
}

}  // namespace raster
