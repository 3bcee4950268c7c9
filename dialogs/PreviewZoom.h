// The preview window's zoom and scroll rules without Qt: the zoom steps and the walk between
// them, fitting, which of the two views leads, wrapping navigation and synchronised scrolling.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dialogs {

// The zoom steps, in per cent.
inline constexpr std::array<double, 21> kZoomSteps{5,   6,   8,   12,  16,  25,   33,   50,   66,   100, 200,
                                                   300, 400, 500, 600, 700, 800, 1200, 1600, 2400, 3200};

// The step after (direction +1) or before (-1) the current zoom: from a step itself its
// neighbour, else the neighbour of the nearest step (the first of two equally near ones).
// A negative result: no step that way, the zoom stays.
double NextZoomStep(double currentPercent, int direction);

// The zoom (per cent) at which the image fits its view; 100 for an empty image or view.
double FitZoom(int64_t imageWidth, int64_t imageHeight, int64_t viewWidth, int64_t viewHeight);
// Whether the image is larger than its view in width or height ("Fit to window" has work).
bool LargerThanView(int64_t imageWidth, int64_t imageHeight, int64_t viewWidth, int64_t viewHeight);
// The original view leads when it is shown and its image is larger in area than the output.
bool OriginalLeads(bool originalShown, int64_t originalWidth, int64_t originalHeight, int64_t outputWidth,
                   int64_t outputHeight);

// Navigation wraps: beyond the last item is the first, before the first the last.
int WrapIndex(int index, int count);

// The other view's offset for the same relative position as the moved view's; the other
// keeps its own where the moved view cannot scroll.
int SyncedOffset(int movedOffset, int movedMax, int otherMax, int otherOffset);

// "Preview (%d/%d) - %d%%" after the translated "Preview": the position counted from 1, the
// number of items and the zoom rounded to a whole per cent.
std::string PreviewCaption(int index, int count, double zoomPercent);

}  // namespace dialogs
