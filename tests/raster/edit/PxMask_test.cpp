/*
 * Checks, against small rasters with known bytes, that a mask stores its pixels, tracks its
 * bounding rectangle and full flag, and steers copies between rasters. The mask copy tests prepare
 * a source, select pixels in a TPxMask, call CopyPxBitmap or CopyPxBitmapAlpha, and compare the
 * destination with hand-computed values. SetPixel grows the rectangle as it goes, whereas bytes
 * written through GetScanline need SyncRect or SyncFull before the rectangle or flag can be relied
 * on. The last two tests cover TPxWorkBitmap and TPxDibbitmap, which also pad rows to four bytes
 * and store them bottom-up.
 */
#include "raster/edit/PxMask.h"

#include <gtest/gtest.h>

#include <cstring>

#include "raster/core/PxBitmap.h"
#include "raster/core/PxDibbitmap.h"
#include "raster/resample/PxWorkBitmap.h"

using namespace raster;

namespace {

// Corners are inclusive, so a single pixel at (3, 4) gives {3, 4, 3, 4}. The defaulted comparison
// lets EXPECT_EQ check the four edges at once.
struct Rect {
  int32_t x1, y1, x2, y2;
  friend bool operator==(const Rect&, const Rect&) = default;
};
Rect RectOf(const TPxMask& m) { return {m.X1(), m.Y1(), m.X2(), m.Y2()}; }

// A raster whose pixel (x, y) has every byte equal to Value(x, y).
uint8_t Value(int32_t x, int32_t y) { return uint8_t(10 + x * 16 + y); }
// bytesPerPixel must match the raster's format, because it serves both as the column stride and as
// the number of bytes filled.
void Paint(TPxBitmap& b, int bytesPerPixel, uint8_t (*value)(int32_t, int32_t)) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < b.Width(); ++x) std::memset(row + x * bytesPerPixel, value(x, y), size_t(bytesPerPixel));
  }
  b.ReleaseScanline();
}
// The first byte can stand for the whole pixel because Paint gives a pixel's bytes one value.
uint8_t Byte(TPxBitmap& b, int32_t x, int32_t y, int bytesPerPixel = 1) { return b.GetScanline(y)[x * bytesPerPixel]; }

}  // namespace

TEST(PxMask, SetPixelKeepsTheBoundingRectangle) {
  TPxMask m;
  m.SetPixel(1, 1, 255);  // no bits: nothing happens
  EXPECT_TRUE(m.IsEmpty());
  m.AllocateBits(10, 10, 8);
  EXPECT_TRUE(m.IsEmpty());
  // Ten one-byte pixels are rounded up to the next multiple of four.
  EXPECT_EQ(m.Rowlen(), 12);
  m.SetPixel(3, 4, 1);
  EXPECT_EQ(RectOf(m), (Rect{3, 4, 3, 4}));
  // One step beyond each of the four sides: such a pixel must neither be stored nor stretch the
  // rectangle.
  for (auto [x, y] : {std::pair{-1, 0}, {10, 0}, {0, -1}, {0, 10}}) m.SetPixel(x, y, 255);
  EXPECT_EQ(RectOf(m), (Rect{3, 4, 3, 4}));
  m.SetPixel(8, 1, 7);
  m.SetPixel(0, 9, 0);  // a cleared pixel does not extend it
  // (3, 4) joined with (8, 1) spans columns 3 to 8 and rows 1 to 4.
  EXPECT_EQ(RectOf(m), (Rect{3, 1, 8, 4}));
  EXPECT_EQ(m.GetPixel(8, 1), 7);
  EXPECT_EQ(m.GetPixel(10, 1), 0);
  // Rows are stored bottom-up.
  EXPECT_EQ(m.Bits()[m.Rowlen() * (10 - 1 - 1) + 8], 7);
  m.Empty();
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetPixel(8, 1), 0);
}

TEST(PxMask, OneBitPixelsAreMostSignificantBitFirst) {
  TPxMask m;
  m.AllocateBits(12, 3, 1);
  EXPECT_EQ(m.Rowlen(), 4);
  m.SetPixel(1, 0, 1);
  m.SetPixel(9, 0, 255);
  // A one-bit pixel reads back as its bit in place, not as 1: x = 1 is the second bit from the
  // top, 0x40 or 64. Callers should test for nonzero.
  EXPECT_EQ(m.GetPixel(1, 0), 64);
  EXPECT_TRUE(m.IsPointInside(9, 0));
  // Row 0 is the last of the three rows in memory. x = 9 falls in the second byte at position 9 -
  // 8 = 1, hence 0x40 again.
  const uint8_t* top = m.Bits() + 2 * m.Rowlen();
  EXPECT_EQ(top[0], 0x40);
  EXPECT_EQ(top[1], 0x40);
  m.SetPixel(1, 0, 0);
  EXPECT_EQ(top[0], 0);
  // Clearing (1, 0) does not shrink the rectangle, which may therefore be larger than the set
  // pixels need.
  EXPECT_EQ(RectOf(m), (Rect{1, 0, 9, 0}));
}

TEST(PxMask, FullFollowsFillSetPixelAndSyncFull) {
  TPxMask eight;
  eight.AllocateBits(5, 5, 8);
  eight.Fill(255);
  EXPECT_TRUE(eight.Full());
  // One pixel below 255 drops the flag at once, without a call to SyncFull.
  eight.SetPixel(0, 0, 0);
  EXPECT_FALSE(eight.Full());
  eight.Fill(128);
  EXPECT_FALSE(eight.Full());

  TPxMask one;
  one.AllocateBits(10, 3, 1);  // the last byte of each row is partial
  one.Fill(255);
  EXPECT_TRUE(one.Full());
  // A 1-bit mask with a cleared pixel, or filled with 0, is not full.
  one.SetPixel(9, 2, 0);
  EXPECT_FALSE(one.Full());
  one.SyncFull();
  EXPECT_FALSE(one.Full());
  one.SetPixel(9, 2, 1);
  // SyncFull works the flag out from the pixels, so it can raise the flag again once the missing
  // pixel is back.
  one.SyncFull();
  EXPECT_TRUE(one.Full());
  one.Empty();
  EXPECT_FALSE(one.Full());
  // Padding bits beyond the width do not count.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 10; ++x) one.SetPixel(x, y, 1);
  // 0xC0 covers just x = 8 and x = 9 and leaves the six padding bits of that byte clear.
  one.GetScanline(1)[1] = 0xC0;
  one.SyncFull();
  EXPECT_TRUE(one.Full());

  TPxMask none;
  none.SyncFull();
  EXPECT_FALSE(none.Full());
}

TEST(PxMask, SyncRectAndAssign) {
  TPxMask m;
  m.AllocateBits(20, 8, 1);
  // Writing through the row pointer bypasses the rectangle, so SyncRect must find it from the
  // bits. The lowest bit of byte 1 is x = 8 + 7 = 15.
  m.GetScanline(2)[1] = 0x01;  // x = 15
  m.GetScanline(6)[0] = 0x20;  // x = 2
  m.SyncRect();
  EXPECT_EQ(RectOf(m), (Rect{2, 2, 15, 6}));
  // The flag is forced on although just two pixels are set, so finding it in the copy shows that
  // Assign carries it over instead of working it out again.
  m.SetFull(true);
  TPxMask copy;
  copy.Assign(&m);
  // A null source leaves the earlier contents in place, as the following checks on the copy show.
  copy.Assign(nullptr);
  EXPECT_EQ(RectOf(copy), RectOf(m));
  EXPECT_TRUE(copy.Full());
  EXPECT_EQ(copy.BitsPerPixel(), 1);
  EXPECT_EQ(copy.GetPixel(15, 2), 1);
  EXPECT_EQ(copy.GetPixel(2, 6), 32);
  m.FreeBits();
  EXPECT_EQ(m.Width(), 0);
  EXPECT_EQ(m.Bits(), nullptr);
}

TEST(PxMask, AllocateBitsRejectsOtherDepthsAndSizes) {
  TPxMask m;
  // A zero width, a negative height and depths other than 1 and 8 leave no buffer. Later pixel
  // calls then store nothing and read 0.
  for (auto [w, h, bits] : {std::tuple{0, 5, 8}, {5, -1, 1}, {5, 5, 4}, {5, 5, 24}}) {
    m.AllocateBits(w, h, bits);
    EXPECT_EQ(m.Bits(), nullptr);
    m.SetPixel(0, 0, 255);
    EXPECT_EQ(m.GetPixel(0, 0), 0);
  }
}

// d + floor((s - d) x m / 256): a 255 mask reaches a smaller source exactly but
// stops one short of a larger one.
TEST(PxMask, AnEightBitMaskBlendsEveryChannel) {
  // Flooring matters for negative differences: (0 - 1) x 1 / 256 floors to -1, so 1 becomes 0,
  // while (201 - 200) x 255 / 256 floors to 0 and 200 stays.
  struct Case {
    uint8_t s, d, m, want;
  } cases[] = {{0, 255, 255, 0}, {255, 0, 255, 254}, {100, 50, 128, 75}, {50, 100, 128, 75},
               {10, 200, 0, 200}, {201, 200, 255, 200}, {0, 1, 1, 0}};
  // For px8p the palette indices themselves are blended as plain bytes, exactly like grey levels.
  for (TPxPixelFormat format : {px24RGB, px8g, px8p}) {
    const int bytes = format == px24RGB ? 3 : 1;
    TPxBitmap source(7, 1, format), dest(7, 1, format);
    TPxMask m;
    m.AllocateBits(7, 1, 8);
    for (int x = 0; x < 7; ++x) {
      std::memset(source.GetScanline(0) + x * bytes, cases[x].s, size_t(bytes));
      std::memset(dest.GetScanline(0) + x * bytes, cases[x].d, size_t(bytes));
      m.SetPixel(x, 0, cases[x].m);
    }
    m.CopyPxBitmap(dest, source, false, false, false);
    for (int x = 0; x < 7; ++x)
      for (int c = 0; c < bytes; ++c)
        EXPECT_EQ(dest.GetScanline(0)[x * bytes + c], cases[x].want) << PxPixelFormatName(format) << " " << x;
  }
}

TEST(PxMask, AOneBitMaskCopiesSelectedPixels) {
  for (TPxPixelFormat format : {px24RGB, px8g, px1g}) {
    SCOPED_TRACE(PxPixelFormatName(format));
    TPxBitmap source(9, 4, format), dest(9, 4, format);
    if (format == px1g) {
      // Nine one-bit pixels need two bytes, so filling two sets the whole visible row.
      for (int32_t y = 0; y < 4; ++y) std::memset(source.GetScanline(y), 0xFF, 2);
    } else {
      Paint(source, format == px24RGB ? 3 : 1, Value);
    }
    TPxMask m;
    m.AllocateBits(9, 4, 1);
    // The rectangle becomes (2, 1) - (8, 2), so its unselected corners (8, 1) and (2, 2) show that
    // the bits decide, not the rectangle.
    m.SetPixel(2, 1, 1);
    m.SetPixel(8, 2, 1);
    m.CopyPxBitmap(dest, source, false, false, false);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const bool selected = (x == 2 && y == 1) || (x == 8 && y == 2);
        if (format == px1g) {
          EXPECT_EQ((dest.GetScanline(y)[x / 8] >> (7 - x % 8)) & 1, selected ? 1 : 0) << x << "," << y;
        } else {
          const int bytes = format == px24RGB ? 3 : 1;
          EXPECT_EQ(Byte(dest, x, y, bytes), selected ? Value(x, y) : 0) << x << "," << y;
        }
      }
  }
}

TEST(PxMask, SourceAndDestinationMayHoldJustTheRectangle) {
  TPxMask m;
  m.AllocateBits(10, 10, 1);
  m.SetPixel(4, 5, 1);
  m.SetPixel(5, 6, 1);  // rectangle (4, 5) - (5, 6)
  TPxBitmap full(10, 10, px8g), part(2, 2, px8g);
  Paint(full, 1, Value);
  // The first flag says that the destination holds just the rectangle, so mask pixel (4, 5) lands
  // at (0, 0).
  m.CopyPxBitmap(part, full, true, false, false);
  EXPECT_EQ(Byte(part, 0, 0), Value(4, 5));
  EXPECT_EQ(Byte(part, 1, 1), Value(5, 6));
  EXPECT_EQ(Byte(part, 1, 0), 0);  // not selected

  TPxBitmap back(10, 10, px8g);
  // The second flag says the same of the source, which puts the cut-out back at its old position.
  m.CopyPxBitmap(back, part, false, true, false);
  EXPECT_EQ(Byte(back, 4, 5), Value(4, 5));
  EXPECT_EQ(Byte(back, 5, 6), Value(5, 6));
  EXPECT_EQ(Byte(back, 5, 5), 0);
}

TEST(PxMask, CopiesStayInsideBothRasters) {
  // A mask larger than both rasters, a rectangle set by hand beyond the mask.
  TPxMask m;
  m.AllocateBits(40, 40, 8);
  m.Fill(255);
  m.SetX1(-5);
  m.SetY1(-5);
  m.SetX2(100);
  m.SetY2(100);
  // The two sizes overlap in 7 x 7 pixels, so both the width of one raster and the height of the
  // other have to limit the copy.
  TPxBitmap source(12, 7, px24RGB), dest(7, 12, px24RGB);
  Paint(source, 3, Value);
  m.CopyPxBitmap(dest, source, false, false, true);
  m.CopyPxBitmap(dest, source, true, true, true);
  // Value(6, 6) is 112, and 112 x 255 / 256 floors to 111. The second copy adds floor(1 x 255 /
  // 256) = 0, so the result stays one short.
  EXPECT_EQ(Byte(dest, 6, 6, 3), uint8_t(Value(6, 6) - (Value(6, 6) > 0 ? 1 : 0)));
  EXPECT_EQ(Byte(dest, 0, 11, 3), 0);
}

TEST(PxMask, CopiesBetweenFileBackedRasters) {
  TPxBitmap source, dest;
  // The threshold has to be set before Allocate, which is when the storage is chosen.
  source.SetMinFileSize(1);
  dest.SetMinFileSize(1);
  ASSERT_TRUE(source.Allocate(6, 6, px24RGB));
  ASSERT_TRUE(dest.Allocate(6, 6, px24RGB));
  Paint(source, 3, Value);
  TPxMask m;
  m.AllocateBits(6, 6, 1);
  for (int32_t i = 0; i < 6; ++i) m.SetPixel(i, i, 1);
  m.CopyPxBitmap(dest, source, false, false, false);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Byte(dest, i, i, 3), Value(i, i));
    // The neighbour to the right, wrapping to column 0 in the last row, is off the diagonal and
    // must stay untouched.
    EXPECT_EQ(Byte(dest, (i + 1) % 6, i, 3), 0);
  }
}

TEST(PxMask, TheAlphaPlaneIsCopiedThroughTheMask) {
  TPxBitmap source(4, 1, px24RGB), dest(4, 1, px24RGB);
  uint8_t* alpha = source.AlphaChannel()->GetScanline(0);
  const uint8_t sourceAlpha[4] = {200, 100, 50, 255};
  std::memcpy(alpha, sourceAlpha, 4);
  TPxMask m;
  m.AllocateBits(4, 1, 8);
  const int32_t mask[4] = {255, 80, 0, 30};
  for (int x = 0; x < 4; ++x) m.SetPixel(x, 0, mask[x]);
  m.SetX1(0);  // the zero pixel lies inside the rectangle
  m.CopyPxBitmap(dest, source, false, false, true);
  // The result is the smaller of source alpha and mask: 100 under 80 gives 80, and 255 under 30
  // gives 30.
  const uint8_t want[4] = {200, 80, 0, 30};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dest.AlphaChannel()->GetScanline(0)[x], want[x]) << x;
  EXPECT_FALSE(dest.AlphaChannel()->Full());

  // A source without alpha counts as opaque; a 1-bit mask passes it where set.
  TPxBitmap plain(4, 1, px24RGB), target(4, 1, px24RGB);
  TPxMask one;
  one.AllocateBits(4, 1, 1);
  one.SetPixel(1, 0, 1);
  one.SetPixel(3, 0, 1);
  one.CopyPxBitmapAlpha(target, plain, false, false);
  // x = 2 lies inside the rectangle but is not set, so its alpha becomes 0, whereas x = 0 keeps
  // the 255 of a new plane.
  const uint8_t wantOne[4] = {255, 255, 0, 255};  // x = 0 lies outside the rectangle
  for (int x = 0; x < 4; ++x) EXPECT_EQ(target.AlphaChannel()->GetScanline(0)[x], wantOne[x]) << x;
}

TEST(PxWorkBitmap, RowsAreBottomUpAndReallocationKeepsEqualShapes) {
  TPxWorkBitmap w(5, 3, 24);
  EXPECT_EQ(w.Rowlen(), 16);
  ASSERT_NE(w.Bits(), nullptr);
  EXPECT_EQ(w.GetScanline(0), w.Bits() + 2 * 16);
  *w.GetPRGB(0, 4) = TRGB{1, 2, 3};
  // Arguments are row, then column: column 4 starts at byte 4 x 3 = 12, and blue is stored first.
  EXPECT_EQ(w.GetScanline(0)[12], 1);
  // Asking for the same shape again keeps the pixels, while the change to 32 bits below yields a
  // zeroed buffer.
  w.AllocateBits(5, 3, 24);
  EXPECT_EQ(w.GetPRGB(0, 4)->r, 3);
  w.AllocateBits(5, 3, 32);
  EXPECT_EQ(w.GetPInteger(0, 4)[0], 0);
  *w.GetPSingle(2, 1) = 1.5f;
  EXPECT_EQ(reinterpret_cast<float*>(w.GetScanline(2))[1], 1.5f);
  w.AllocateBits(2, 2, 64);
  *w.GetPDouble(1, 1) = 2.5;
  // Row 1 of two is the first in memory, so its second double is element 1 of the buffer.
  EXPECT_EQ(reinterpret_cast<double*>(w.Bits())[1], 2.5);
  EXPECT_EQ(w.GetScanline(2), nullptr);

  TPxWorkBitmap bits(12, 1, 1);
  bits.SetBit(0, 1, 1);
  // Any nonzero value sets the bit, and 5 does not spill into its neighbours.
  bits.SetBit(0, 9, 5);
  bits.SetBit(0, 1, 0);
  bits.SetBit(0, 4000, 1);  // outside: ignored
  EXPECT_EQ(bits.GetScanline(0)[0], 0);
  EXPECT_EQ(bits.GetScanline(0)[1], 0x40);
  bits.FreeBits();
  EXPECT_EQ(bits.Width(), 0);
  TPxWorkBitmap none(0, 5, 8);
  EXPECT_EQ(none.Bits(), nullptr);
}

TEST(PxDibbitmap, OnlyOneBitAndTwentyFourBitRastersAreAllocated) {
  TPxDibbitmap d;
  EXPECT_FALSE(d.Allocate(4, 4, px8g));
  EXPECT_EQ(d.Bits(), nullptr);
  EXPECT_EQ(d.PixelFormat(), pxnull);
  EXPECT_FALSE(d.Allocate(0, 4, px24RGB));
  EXPECT_FALSE(d.AllocateBits(70000, 4, 24));
  ASSERT_TRUE(d.Allocate(3, 2, px24RGB));
  EXPECT_EQ(d.PixelFormat(), px24RGB);
  EXPECT_EQ(d.RowLen(), 12);
  // With two rows of 12 bytes, row 0 comes second in memory.
  EXPECT_EQ(d.GetScanline(0), d.Bits() + 12);
  EXPECT_EQ(d.PaletteLength(), 0);
  EXPECT_EQ(d.GetPaletteEntry(0), TRGB{});
  d.GetScanline(0)[0] = 9;
  // Byte 8 is the last byte of the third pixel, so the copies below are checked at both ends of
  // the raster.
  d.GetScanline(1)[8] = 7;

  TPxDibbitmap copy;
  copy.Assign(d);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.GetScanline(0)[0], 9);
  TPxBitmap other(2, 2, px8g);
  copy.Assign(other);  // not a DIB raster: nothing
  EXPECT_EQ(copy.Width(), 3);

  TBitmap bitmap;
  d.CopyToTBitmap(bitmap);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(bitmap.ScanLine(0)[0], 9);
  EXPECT_EQ(bitmap.ScanLine(1)[8], 7);

  ASSERT_TRUE(d.Allocate(9, 2, px1g));
  EXPECT_EQ(d.PixelFormat(), px1g);
  // This is x = 8, the one pixel that falls in the second byte of a nine-pixel row.
  d.GetScanline(1)[1] = 0x80;
  d.CopyToTBitmap(bitmap);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf1bit);
  EXPECT_EQ(bitmap.ScanLine(1)[1], 0x80);
  // A one-bit TBitmap needs a colour table of two entries, where a set bit selects the one with
  // full red.
  ASSERT_EQ(bitmap.ColorTable().size(), 2u);
  EXPECT_EQ(bitmap.ColorTable()[1].rgbRed, 255);
  d.FreeBits();
  EXPECT_EQ(d.Height(), 0);
}
