// ResampleTo and Resample as operations of the processing object: its frame
// check, its progress event and its end-of-operation step around the raster
// resampler.
#include "raster/core/ImageProc.h"
#include "raster/core/PxOperationFrame.h"
#include "raster/resample/PxResample.h"

namespace raster {

namespace {

// The callback holds Proc by reference and so must not outlive it. With no event assigned the
// result is an empty function, which the resampler can test before calling.
TResampleProgress ProgressOf(TImageProc& Proc) {
  if (!Proc.OnProgress) return {};
  return [&Proc](int32_t percent) { Proc.OnProgress(&Proc, percent); };
}

}  // namespace

bool ResampleTo(TImageProc& Proc, TPxBitmap& Target, int32_t TargetWidth, int32_t TargetHeight,
                TResampleFilter FilterType) {
  if (!Proc.MakeConsistentBitmap({})) return false;
  TPxBitmap* source = Proc.AttachedPxBitmap();
  if (!source || !ResampleTo(*source, Target, TargetWidth, TargetHeight, FilterType, ProgressOf(Proc))) return false;
  Proc.DoFinishWork();
  return true;
}

bool Resample(TImageProc& Proc, int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType) {
  if (!Proc.MakeConsistentBitmap({})) return false;
  TPxBitmap* bitmap = Proc.AttachedPxBitmap();
  // An unchanged size also gives false, so a caller cannot tell it from a failure by the result
  // alone.
  if (!bitmap || bitmap->IsEmpty() || (NewWidth == bitmap->Width() && NewHeight == bitmap->Height())) return false;
  // Saved after the checks, so that a call with nothing to do adds no undo step, and before Assign
  // replaces the pixels.
  if (Proc.AutoUndo) Proc.SaveUndoCaptioned(PxCaption("Resample %d, %d", NewWidth, NewHeight));
  // The result is built apart from the attached bitmap, which is assigned only once the resampling
  // has succeeded.
  TPxBitmap resized;
  if (!ResampleTo(Proc, resized, NewWidth, NewHeight, FilterType)) return false;
  bitmap->Assign(resized);
  Proc.Update();
  Proc.DoFinishWork();
  return true;
}

}  // namespace raster
