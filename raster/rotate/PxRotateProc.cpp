// Processing-object operations around the raster rotation, flip and crop.
#include "raster/rotate/PxRotateProc.h"

#include "raster/core/PxOperationFrame.h"

namespace raster {
namespace {

// Runs one operation on the attached raster inside the frame, with the undo step it names
// saved first when AutoUndo is on.
template <class Op>
bool RunOnRaster(TImageProc& Proc, const std::string& Caption, Op op) {
  if (!Proc.MakeConsistentBitmap({})) return false;
  TPxBitmap* bitmap = Proc.AttachedPxBitmap();
  if (!bitmap || bitmap->IsEmpty()) return false;
  if (Proc.AutoUndo) Proc.SaveUndoCaptioned(Caption);
  op(*bitmap);
  Proc.Update();
  Proc.DoFinishWork();
  return true;
}

}  // namespace

bool Rotate(TImageProc& Proc, double Angle, bool Antialias, TPxAntialiasMode Mode, TColor Background) {
  if (Angle == 0) return false;
  const TColor background = Background == -1 ? Proc.Background : Background;
  return RunOnRaster(Proc, PxCaption("Rotate %f", Angle), [&](TPxBitmap& b) { Rotate(b, Angle, Antialias, Mode, background, &Proc, Proc.OnProgress); });
}

bool Flip(TImageProc& Proc, TFlipDir Direction) {
  return RunOnRaster(Proc, "Flip", [&](TPxBitmap& b) { Flip(b, Direction); });
}

bool Crop(TImageProc& Proc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const TPxBitmap* bitmap = Proc.AttachedPxBitmap();
  if (bitmap && x1 == 0 && y1 == 0 && x2 == bitmap->Width() - 1 && y2 == bitmap->Height() - 1) return false;
  return RunOnRaster(Proc, PxCaption("Crop %d, %d, %d, %d", x1, y1, x2, y2),
                     [&](TPxBitmap& b) { Crop(b, x1, y1, x2, y2, Proc.Background); });
}

bool Crop(TImageProc& Proc, const TPxRect& Rect) { return Crop(Proc, Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }

}  // namespace raster
