/*
 * Drives rotate, flip and crop through a TImageProc instead of a bare bitmap, then checks the
 * colour helpers by themselves. The processor edits the bitmap it was given a pointer to, so
 * results are read from b. It also supplies the background for Crop and calls OnFinishWork after
 * an operation.
 */
#include "raster/rotate/PxRotateProc.h"

#include <gtest/gtest.h>

#include <vector>

#include "raster/edit/PxColor.h"
#include "raster/edit/PxEdit.h"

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
  // The rectangle includes both corners: columns 0..0 and rows 0..1 leave 1 x 2.
  ASSERT_TRUE(Crop(proc, 0, 0, 0, 1));
  EXPECT_EQ(b.Width(), 1);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(finished, 3);

  // With no bitmap attached the operations must report false.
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
  // Bytes 9 to 11 are pixel x = 3, beyond the original width of 2.
  EXPECT_EQ((TRGB{row[9], row[10], row[11]}), face);
  EXPECT_EQ(TColorToTRGB(0x0000FF), (TRGB{0, 0, 255})) << "$00BBGGRR: red in the low byte";
}

TEST(ColourHelpers, PackingSwappingAndComparingBytes) {
  EXPECT_EQ(PackRGBA(0x11, 0x22, 0x33, 0x44), 0x44332211u);
  EXPECT_EQ(TColorToBGRA(0x00CC8844, 0x80), 0x804488CCu);  // $00BBGGRR: red 44 lands in byte 2
  EXPECT_EQ(TColorToBGRA(TColor(0xFF00000F), 0), 0x00F0F0F0u);  // a system colour is resolved first
  // Bytes 12 and 56 change places; 7F and 34 stay.
  EXPECT_EQ(SwapRedBlue(0x7F123456u), 0x7F563412u);
  EXPECT_TRUE(SameRGB(0xAA123456u, 0x00123456u));
  EXPECT_FALSE(SameRGB(0x00123456u, 0x00123457u));
  TRGB pixel;
  MakeRGB(1, 2, 3, pixel);
  // TRGB lists blue first, hence the reversed order.
  EXPECT_EQ(pixel, (TRGB{3, 2, 1}));
  int32_t x1 = 9, y1 = 2, x2 = 4, y2 = 7;
  OrderRect(x1, y1, x2, y2);
  EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{4, 2, 9, 7}));
}

}  // namespace
