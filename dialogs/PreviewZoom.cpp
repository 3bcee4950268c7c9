// Zoom steps are compared by value; offsets and the caption's zoom round halves to the even
// neighbour (the default rounding mode).
#include "dialogs/PreviewZoom.h"

#include <algorithm>
#include <cmath>

#include "foundation/localiser/Localiser.h"
#include "foundation/strings/SafeFormat.h"

namespace dialogs {

// Works on the position in kZoomSteps. From 100 a step in gives 200; 90 is no step and its nearest
// is 100, so in also gives 200 and out gives 66.
double NextZoomStep(double currentPercent, int direction) {
  const int count = int(kZoomSteps.size());
  int index = -1;
  for (int i = 0; i < count; ++i)
    if (std::abs(kZoomSteps[size_t(i)] - currentPercent) < 1e-9) index = i;
  if (index < 0) {
    index = 0;
    // The strict comparison keeps the lower of two equally near steps: 58 lies 8 from both 50 and
    // 66, takes 50, and a step in gives 66.
    for (int i = 1; i < count; ++i)
      if (std::abs(kZoomSteps[size_t(i)] - currentPercent) < std::abs(kZoomSteps[size_t(index)] - currentPercent))
        index = i;
  }
  const int target = index + direction;
  return target < 0 || target >= count ? -1 : kZoomSteps[size_t(target)];
}

double FitZoom(int64_t imageWidth, int64_t imageHeight, int64_t viewWidth, int64_t viewHeight) {
  if (imageWidth <= 0 || imageHeight <= 0 || viewWidth <= 0 || viewHeight <= 0) return 100;
  // The smaller ratio lets both sides fit. It may exceed 100: a 400x300 image in an 800x450 view
  // gives 150.
  return 100.0 * std::min(double(viewWidth) / double(imageWidth), double(viewHeight) / double(imageHeight));
}

bool LargerThanView(int64_t imageWidth, int64_t imageHeight, int64_t viewWidth, int64_t viewHeight) {
  return imageWidth > viewWidth || imageHeight > viewHeight;
}

bool OriginalLeads(bool originalShown, int64_t originalWidth, int64_t originalHeight, int64_t outputWidth,
                   int64_t outputHeight) {
  return originalShown && originalWidth * originalHeight > outputWidth * outputHeight;
}

int WrapIndex(int index, int count) {
  // An empty list also gives 0, so the result is an item only when count is positive.
  if (count <= 0) return 0;
  if (index >= count) return 0;
  if (index < 0) return count - 1;
  return index;
}

int SyncedOffset(int movedOffset, int movedMax, int otherMax, int otherOffset) {
  if (movedMax <= 0) return otherOffset;
  // With 50 of 200 moved and an other maximum of 90, 22.5 becomes 22.
  return int(std::lrint(double(movedOffset) / double(movedMax) * double(otherMax)));
}

std::string PreviewCaption(int index, int count, double zoomPercent) {
  return foundation::TranslateText("Preview") +
         foundation::SafeFormat(" (%d/%d) - %d%%", index + 1, count, int(std::lrint(zoomPercent)));
}

}  // namespace dialogs
