/*
 * Runs rotation, flip and crop through a TImageProc, checking the resulting sizes, the finish
 * notifications, the refusal of an empty raster and the fill colour of a crop that reaches
 * outside.
 */
#include "raster/PxRotateProc.h"

#include <gtest/gtest.h>

#include "raster/PxColor.h"
#include "raster/PxEdit.h"

using namespace raster;

namespace {

TEST(RotateProc, OperationsRunInTheFrameAndReportTheirEnd) {
  TPxBitmap b(4, 2, px24RGB);
  TImageProc proc(&b);
  int finished = 0;
  proc.OnFinishWork = [&](void*) { ++finished; };
  ASSERT_TRUE(Rotate(proc, 90, true, pxrBicubic));
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Height(), 4);
  ASSERT_TRUE(Flip(proc, TFlipDir::fdHorizontal));
  // Both corners are inclusive: columns 0 to 0 and rows 0 to 1 leave 1 x 2 pixels.
  ASSERT_TRUE(Crop(proc, 0, 0, 0, 1));
  EXPECT_EQ(b.Width(), 1);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(finished, 3);

  TImageProc empty;
  EXPECT_FALSE(Rotate(empty, 90, true, pxrBicubic));
  EXPECT_FALSE(Flip(empty, TFlipDir::fdVertical));
}

TEST(RotateProc, CropOutsideUsesTheProcessorsBackgroundSystemColoursIncluded) {
  TPxBitmap b(2, 2, px24RGB);
  TImageProc proc(&b);
  proc.Background = TColor(0xFF00000F);  // the button face system colour
  ASSERT_TRUE(Crop(proc, 0, 0, 3, 1));
  const TRGB face = TColorToTRGB(TColor(0xFF00000F));
  EXPECT_EQ(face, (TRGB{0xF0, 0xF0, 0xF0}));
  const uint8_t* row = b.GetScanline(0);
  // Columns 0 to 3 make the row four wide; bytes 9 to 11 are column 3, beyond the old width of 2.
  EXPECT_EQ((TRGB{row[9], row[10], row[11]}), face);
  EXPECT_EQ(TColorToTRGB(0x0000FF), (TRGB{0, 0, 255})) << "$00BBGGRR: red in the low byte";
}

}  // namespace
