// The processing object: attachment, the operation frame with its automatic
// format conversion, and the end-of-operation notification.
#include "raster/ImageProc.h"

#include <array>

namespace raster {
namespace {

// Six columns fit the longest row, that of px24RGB; shorter rows are filled up with pxnull.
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
  // The default weights add up to 100, so white stays 255. The division cuts off the fraction:
  // pure red gives 255 * 21 / 100 = 53.
  return int32_t((r * uint32_t(w.Red) + g * uint32_t(w.Green) + b * uint32_t(w.Blue)) / 100);
}

// fOwnedBitmap is declared before fPxBitmap and so is initialised first; get() relies on that
// order.
TImageProc::TImageProc() : fOwnedBitmap(std::make_unique<TPxBitmap>()), fPxBitmap(fOwnedBitmap.get()) {}

TImageProc::TImageProc(TPxBitmap* Bitmap) : TImageProc() { SetAttachedPxBitmap(Bitmap); }

TImageProc::~TImageProc() = default;

// From here on the processor does not own its raster, so the caller must keep Bitmap alive while
// it is attached. After nullptr the format check fails and no operation frame opens.
void TImageProc::SetAttachedPxBitmap(TPxBitmap* Bitmap) {
  fOwnedBitmap.reset();
  fPxBitmap = Bitmap;
}

void TImageProc::Update() {}

// Both handlers are optional, and calling an empty std::function would throw, hence the tests.
void TImageProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

bool TImageProc::MakeConsistentBitmap(TPxPixelFormatSet allowed) { return fPxBitmap && CheckFormat(allowed); }

// Expects an attached raster; CheckFormat has tested for one before it calls this.
bool TImageProc::ConvertTo(TPxPixelFormat f) {
  fPxBitmap->SetPixelFormat(f);
  // A conversion that found no storage leaves the old format: the operation must not run.
  return fPxBitmap->PixelFormat() == f;
}

bool TImageProc::CheckFormat(TPxPixelFormatSet allowed) {
  if (!fPxBitmap) return false;
  const TPxPixelFormat current = fPxBitmap->PixelFormat();
  if (allowed.Empty() || allowed.Contains(current)) return true;
  if (!AutoConvertFormat) return false;
  // The current format's ordinal picks the row, so the rows must stay in the order of the
  // enumeration. From pxCMYK with px8g and px24RGB allowed, px24RGB wins as the earlier entry.
  // Only that one conversion is tried; if it fails, so does the check.
  for (TPxPixelFormat f : kPreferences[size_t(current)])
    if (f != pxnull && allowed.Contains(f)) return ConvertTo(f);
  // Reached when the row names no allowed format, as with px1g when only pxCMYK is allowed. The
  // allowed format with the highest ordinal is taken.
  for (int f = kPxPixelFormatCount - 1; f >= 0; --f)
    if (allowed.Contains(TPxPixelFormat(f))) return ConvertTo(TPxPixelFormat(f));
  return false;
}

// Both pointers are cleared before the check, so a refused frame leaves them null; the rectangle
// is then left unwritten. The size is read only after any conversion.
bool TImageProc::BeginFrame(TPxPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                            TPxBitmap*& ProcBitmap, TPxMask*& mask) {
  ProcBitmap = nullptr;
  mask = nullptr;
  if (!MakeConsistentBitmap(allowedFormats)) return false;
  // Without a viewer there is no selection: the whole raster, no mask.
  x1 = 0;
  y1 = 0;
  x2 = fPxBitmap->Width();
  y2 = fPxBitmap->Height();
  ProcBitmap = fPxBitmap;
  return true;
}

bool TImageProc::BeginImageProcessing(TPxPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                                      int32_t& y2, std::string_view, TPxBitmap*& ProcBitmap, TPxMask*& mask) {
  return BeginFrame(allowedFormats, x1, y1, x2, y2, ProcBitmap, mask);
}

// Finishing a processing frame refreshes the display through Update; an analysis changes no
// pixels, so its end does nothing. Neither calls DoFinishWork.
void TImageProc::EndImageProcessing(TPxBitmap*, TPxMask*) { Update(); }

bool TImageProc::BeginImageAnalysis(TPxPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                                    int32_t& y2, TPxBitmap*& ProcBitmap, TPxMask*& mask) {
  return BeginFrame(allowedFormats, x1, y1, x2, y2, ProcBitmap, mask);
}

void TImageProc::EndImageAnalysis(TPxBitmap*, TPxMask*) {}

}  // namespace raster
