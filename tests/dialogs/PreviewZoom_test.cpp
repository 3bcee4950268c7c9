// The preview window's rules without a window: the zoom walk, fitting, the leading view,
// wrapping navigation, synchronised scrolling and the caption.
#include <gtest/gtest.h>

#include "dialogs/PreviewZoom.h"

namespace {

using namespace dialogs;

TEST(PreviewZoom, AZoomStepGoesToTheNeighbourOfTheStepOrOfTheNearestStep) {
  struct TCase {
    double zoom;
    int direction;
    double expected;  // negative: nothing happens
  };
  const TCase cases[] = {
      {75, 1, 100},    // nearest step 66, one up
      {75, -1, 50},    // nearest step 66, one down
      {100, 1, 200},   {100, -1, 66},  {3200, 1, -1}, {5, -1, -1}, {5, 1, 6}, {3200, -1, 2400},
      {7, 1, 8},       // 6 and 8 equally near: the first (6) wins, one up
      {7, -1, 5},      {10000, 1, -1}, {1, -1, -1},   {1, 1, 6},
      {41.5, 1, 50},   // 33 and 50 equally near: 33 wins
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(NextZoomStep(c.zoom, c.direction), c.expected) << c.zoom << " " << c.direction;
}

TEST(PreviewZoom, FittingAndTheLeadingView) {
  EXPECT_DOUBLE_EQ(FitZoom(4000, 3000, 400, 400), 10);
  EXPECT_DOUBLE_EQ(FitZoom(1000, 500, 500, 500), 50);
  EXPECT_DOUBLE_EQ(FitZoom(0, 0, 500, 500), 100);
  EXPECT_TRUE(LargerThanView(801, 10, 800, 600));
  EXPECT_TRUE(LargerThanView(10, 601, 800, 600));
  EXPECT_FALSE(LargerThanView(800, 600, 800, 600));
  // The original leads only when shown and larger in area.
  EXPECT_TRUE(OriginalLeads(true, 4000, 3000, 800, 600));
  EXPECT_FALSE(OriginalLeads(false, 4000, 3000, 800, 600));
  EXPECT_FALSE(OriginalLeads(true, 800, 600, 800, 600));
  EXPECT_FALSE(OriginalLeads(true, 100, 100, 1600, 1200));
}

TEST(PreviewZoom, NavigationWrapsAndScrollingKeepsTheRelativePlace) {
  EXPECT_EQ(WrapIndex(2, 2), 0);
  EXPECT_EQ(WrapIndex(-1, 2), 1);
  EXPECT_EQ(WrapIndex(1, 2), 1);
  EXPECT_EQ(WrapIndex(3, 0), 0);
  EXPECT_EQ(SyncedOffset(50, 100, 1000, 7), 500);
  EXPECT_EQ(SyncedOffset(100, 100, 33, 7), 33);
  EXPECT_EQ(SyncedOffset(1, 4, 10, 7), 2);  // 2.5: halves to the even neighbour
  EXPECT_EQ(SyncedOffset(40, 0, 1000, 7), 7) << "a view that cannot scroll leaves the other where it is";
}

TEST(PreviewZoom, TheCaptionCountsFromOneAndRoundsTheZoom) {
  EXPECT_EQ(PreviewCaption(0, 2, 19.95), "Preview (1/2) - 20%");
  EXPECT_EQ(PreviewCaption(4, 5, 100), "Preview (5/5) - 100%");
}

}  // namespace
