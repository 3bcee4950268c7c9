// The 32-bit bitmap: sizes within the decode limits, pixel access at the edges, fills.
#include "text/Bitmap32.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "raster/core/PxLimits.h"

namespace {

using stt::TBitmap32;

// Takes one bitmap through sizing, fills, alpha and out-of-range access, each step relying on the
// pixels left before it, then tests the process-wide pixel limit.
TEST(Bitmap32, SizesFillsAndEdges) {
  TBitmap32 bitmap;
  EXPECT_TRUE(bitmap.Empty());
  bitmap.SetSize(4, 3);
  EXPECT_EQ(bitmap.Width(), 4);
  EXPECT_EQ(bitmap.Height(), 3);
  EXPECT_EQ(bitmap.Pixel(3, 2), 0u);
  bitmap.Clear(0x80112233);
  // Clipped to columns 0 and 1, rows 1 and 2; the right edge is exclusive, so (2, 2) keeps the
  // clear colour.
  bitmap.FillRect(-5, 1, 2, 99, 0xFF0000FF);
  EXPECT_EQ(bitmap.Pixel(0, 0), 0x80112233u);
  EXPECT_EQ(bitmap.Pixel(1, 2), 0xFF0000FFu);
  EXPECT_EQ(bitmap.Pixel(2, 2), 0x80112233u);
  bitmap.SetAlpha(0x7F);
  EXPECT_EQ(bitmap.Pixel(1, 1), 0x7F0000FFu);
  EXPECT_EQ(bitmap.ScanLine(2)[3], 0x7F112233u);
  bitmap.SetPixel(4, 0, 1);
  bitmap.SetPixel(-1, 0, 1);
  EXPECT_EQ(bitmap.Pixel(4, 0), 0u);
  EXPECT_EQ(bitmap.Pixel(-1, -1), 0u);
  bitmap.SetSize(0, 10);
  EXPECT_TRUE(bitmap.Empty());
}

TEST(Bitmap32, ASizeBeyondTheDecodeLimitsIsRefusedBeforeAllocating) {
  const raster::TPxDecodeLimits saved = raster::PxDecodeLimits();
  raster::TPxDecodeLimits small = saved;
  small.MaxPixels = 10000;
  raster::SetPxDecodeLimits(small);
  TBitmap32 bitmap;
  EXPECT_NO_THROW(bitmap.SetSize(100, 100));
  // 100 x 100 meets the limit of 10000 exactly and passes; this makes 10100.
  EXPECT_THROW(bitmap.SetSize(101, 100), std::runtime_error);
  raster::SetPxDecodeLimits(saved);
  // 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits.
  EXPECT_THROW(bitmap.SetSize(65536, 65536), std::runtime_error);
}

}  // namespace
