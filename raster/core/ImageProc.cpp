// The processing object: attachment, the operation frame with its automatic
// format conversion, and the end-of-operation notification.
#include "raster/core/ImageProc.h"

#include <algorithm>
#include <array>

namespace raster {
namespace {

// The rows below are indexed by the ordinal of the current format, so their order must follow the
// enumeration.
constexpr size_t kPreferenceLength = 6;
using TPreferences = std::array<TPxPixelFormat, kPreferenceLength>;

// Conversions tried for each current format, in order (pxnull entries are skipped).
constexpr std::array<TPreferences, kPxPixelFormatCount> kPreferences = {{
    /* pxnull   */ {pxnull, pxnull, pxnull, pxnull, pxnull, pxnull},
    /* px1g     */ {px8g, px16g, px32f, px24RGB, pxnull, pxnull},
    /* px8p     */ {px24RGB, pxCMYK, px48RGB, pxCIELab, pxnull, pxnull},
    /* px8g     */ {px16g, px32f, px24RGB, pxCMYK, px48RGB, pxnull},
    /* px16g    */ {px32f, px8g, px48RGB, px24RGB, pxCMYK, pxnull},
    /* px24RGB  */ {pxCMYK, pxCIELab, px48RGB, px8p, px16g, px8g},
    /* px32f    */ {px16g, px8g, px24RGB, px48RGB, pxCIELab, pxnull},
    /* pxCMYK   */ {px24RGB, px48RGB, pxCIELab, px8g, pxnull, pxnull},
    /* px48RGB  */ {px24RGB, pxCMYK, pxCIELab, px16g, pxnull, pxnull},
    /* pxCIELab */ {px24RGB, pxCMYK, px48RGB, px8g, pxnull, pxnull},
    /* px32RGB  */ {px24RGB, pxCMYK, px48RGB, px8g, pxnull, pxnull},
}};

}  // namespace

int32_t RGBToGrayLevel(uint32_t v) {
  const uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
  const TPxGrayWeights& w = PxGrayWeights;
  // The weights add up to 100, so white gives 25500 / 100 = 255; pure red gives 5355 / 100, cut to
  // 53.
  return int32_t((r * uint32_t(w.Red) + g * uint32_t(w.Green) + b * uint32_t(w.Blue)) / 100);
}

// fPxBitmap is set from fOwnedBitmap, which relies on fOwnedBitmap being declared first in the
// class.
TImageProc::TImageProc() : fOwnedBitmap(std::make_unique<TPxBitmap>()), fPxBitmap(fOwnedBitmap.get()) {}

// The delegated constructor makes an empty raster of its own, which SetAttachedPxBitmap then
// frees.
TImageProc::TImageProc(TPxBitmap* Bitmap) : TImageProc() { SetAttachedPxBitmap(Bitmap); }

TImageProc::~TImageProc() = default;

void TImageProc::SetAttachedPxBitmap(TPxBitmap* Bitmap) {
  if (Bitmap != fPxBitmap) {
    fUndo.clear();
    fRedo.clear();
  }
  fOwnedBitmap.reset();
  fPxBitmap = Bitmap;
}

void TImageProc::SetUndoLimit(int32_t Limit) {
  fUndoLimit = Limit;
  Trim(fUndo, Limit);
  // The redo list keeps at least one step even with a limit of 0, the same floor that StepBack
  // applies.
  Trim(fRedo, std::max(Limit, 1));
}

// ---- undo store

std::string TImageProc::UndoCaption(int32_t Index) const {
  return Index >= 0 && Index < UndoCount() ? fUndo[size_t(Index)].Caption : std::string();
}

std::string TImageProc::RedoCaption(int32_t Index) const {
  return Index >= 0 && Index < RedoCount() ? fRedo[size_t(Index)].Caption : std::string();
}

TImageProc::TStep TImageProc::Snapshot(std::string_view Caption) const {
  TStep step{std::make_unique<TPxBitmap>(), std::string(Caption)};
  // The location is set while the copy is still empty, so it is merely recorded and Assign
  // allocates there directly.
  step.Image->SetLocation(UndoLocation);
  step.Image->Assign(*fPxBitmap);
  // Assign reports no failure, so the copy's size, format and alpha plane are compared with the
  // raster's.
  const bool complete = step.Image->Width() == fPxBitmap->Width() && step.Image->Height() == fPxBitmap->Height() &&
                        step.Image->PixelFormat() == fPxBitmap->PixelFormat() &&
                        step.Image->HasAlphaChannel() == fPxBitmap->HasAlphaChannel();
  if (!complete) step.Image.reset();
  return step;
}

bool TImageProc::Push(std::vector<TStep>& List, std::string_view Caption) {
  if (!fPxBitmap || fUndoLimit <= 0) return false;
  TStep step = Snapshot(Caption);
  if (!step.Image) return false;
  List.push_back(std::move(step));
  Trim(List, fUndoLimit);
  return true;
}

void TImageProc::Trim(std::vector<TStep>& List, int32_t Keep) {
  const size_t keep = size_t(std::max(Keep, 0));
  // The newest step is at the back, so the surplus goes from the front: with 5 steps and keep = 2
  // the first 3 are erased.
  if (List.size() > keep) List.erase(List.begin(), List.end() - std::ptrdiff_t(keep));
}

bool TImageProc::SaveUndoCaptioned(std::string_view Caption) {
  if (!Push(fUndo, Caption)) return false;
  // The redo list is emptied only once the step is stored; a failed save leaves both lists as they
  // were.
  fRedo.clear();
  return true;
}

bool TImageProc::SaveRedoCaptioned(std::string_view Caption) { return Push(fRedo, Caption); }

void TImageProc::ClearUndo() {
  if (!fUndo.empty()) fUndo.pop_back();
}

void TImageProc::ClearAllUndo() { fUndo.clear(); }

void TImageProc::ClearRedo() {
  if (!fRedo.empty()) fRedo.pop_back();
}

void TImageProc::ClearAllRedo() { fRedo.clear(); }

bool TImageProc::StepBack(std::vector<TStep>& From, std::vector<TStep>& To) {
  if (!fPxBitmap || From.empty()) return false;
  // The present state is copied before the raster is overwritten, so a lack of storage ends the
  // step with nothing lost. The caption travels with the change from one list to the other.
  TStep current = Snapshot(From.back().Caption);
  if (!current.Image) return false;
  TStep& back = From.back();
  fPxBitmap->Assign(*back.Image);
  if (!back.Image->HasAlphaChannel()) fPxBitmap->RemoveAlphaPlane();
  // The reference back ends here, so the step must be in the raster before it is popped.
  From.pop_back();
  To.push_back(std::move(current));
  // At least one step is kept, so that a step back can be reversed even with an undo limit of 0.
  Trim(To, std::max(fUndoLimit, 1));
  return true;
}

bool TImageProc::WalkBack(std::vector<TStep>& From, std::vector<TStep>& To, int32_t Index) {
  if (Index < 0 || size_t(Index) >= From.size()) return false;
  // The step at Index is popped as well. With 5 steps and Index 2, three passes restore steps 4, 3
  // and 2 and leave two in the list. Update and DoFinishWork follow once, after the last pass.
  while (From.size() > size_t(Index))
    if (!StepBack(From, To)) return false;
  Update();
  DoFinishWork();
  return true;
}

bool TImageProc::UndoAt(int32_t Index) { return WalkBack(fUndo, fRedo, Index); }
// An empty list gives index -1, which WalkBack refuses.
bool TImageProc::Undo() { return UndoAt(UndoCount() - 1); }
bool TImageProc::RedoAt(int32_t Index) { return WalkBack(fRedo, fUndo, Index); }
bool TImageProc::Redo() { return RedoAt(RedoCount() - 1); }

void TImageProc::Update() {}

void TImageProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

bool TImageProc::MakeConsistentBitmap(TPxPixelFormatSet allowed) { return fPxBitmap && CheckFormat(allowed); }

bool TImageProc::ConvertTo(TPxPixelFormat f) {
  fPxBitmap->SetPixelFormat(f);
  // A conversion that found no storage leaves the old format: the operation must not run.
  return fPxBitmap->PixelFormat() == f;
}

bool TImageProc::CheckFormat(TPxPixelFormatSet allowed) {
  if (!fPxBitmap) return false;
  const TPxPixelFormat current = fPxBitmap->PixelFormat();
  // An empty set stands for any format, so nothing is converted.
  if (allowed.Empty() || allowed.Contains(current)) return true;
  if (!AutoConvertFormat) return false;
  // The first allowed preference is the only one tried. A px8g raster with px24RGB and px48RGB
  // allowed becomes px24RGB; if that fails, px48RGB is not attempted.
  for (TPxPixelFormat f : kPreferences[size_t(current)])
    if (f != pxnull && allowed.Contains(f)) return ConvertTo(f);
  // Reached when no preference is allowed, as for a px1g raster where only pxCMYK is; the highest
  // allowed ordinal wins.
  for (int f = kPxPixelFormatCount - 1; f >= 0; --f)
    if (allowed.Contains(TPxPixelFormat(f))) return ConvertTo(TPxPixelFormat(f));
  return false;
}

bool TImageProc::BeginFrame(TPxPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                            TPxBitmap*& ProcBitmap, TPxMask*& mask) {
  // Both pointers are cleared before the check, so a refused frame never leaves stale ones. The
  // rectangle is written only on success.
  ProcBitmap = nullptr;
  mask = nullptr;
  if (!MakeConsistentBitmap(allowedFormats)) return false;
  // Without a viewer there is no selection: the whole raster, no mask.
  x1 = 0;
  y1 = 0;
  x2 = fPxBitmap->Width();
  y2 = fPxBitmap->Height();
  // Operations work on the attached raster itself, not on a copy.
  ProcBitmap = fPxBitmap;
  return true;
}

bool TImageProc::BeginImageProcessing(TPxPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                                      int32_t& y2, std::string_view OpName, TPxBitmap*& ProcBitmap, TPxMask*& mask) {
  // The step is saved before BeginFrame, so undo also brings back the format from before an
  // automatic conversion. A save that fails does not stop the operation.
  if (AutoUndo) SaveUndoCaptioned(OpName);
  return BeginFrame(allowedFormats, x1, y1, x2, y2, ProcBitmap, mask);
}

void TImageProc::EndImageProcessing(TPxBitmap*, TPxMask*) { Update(); }

bool TImageProc::BeginImageAnalysis(TPxPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                                    int32_t& y2, TPxBitmap*& ProcBitmap, TPxMask*& mask) {
  // No undo step is saved here, although the format check can still convert the raster.
  return BeginFrame(allowedFormats, x1, y1, x2, y2, ProcBitmap, mask);
}

void TImageProc::EndImageAnalysis(TPxBitmap*, TPxMask*) {}

}  // namespace raster
