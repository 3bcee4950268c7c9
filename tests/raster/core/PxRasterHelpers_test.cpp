// Bit-run copies, bit inversion of whole rasters, the platform bitmap's format
// in raster terms, and packed device-independent bitmaps of a rectangle.
#include "raster/core/PxRasterHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace raster;

namespace {

// Bit 0 is the highest bit of byte 0: bit 9 is read from byte 1 after a shift by 6.
bool Bit(const std::vector<uint8_t>& v, int64_t i) { return (v[size_t(i >> 3)] >> (7 - (i & 7))) & 1; }

// Reads a little-endian number by starting at its highest byte: 0x2C, 0x01 gives 0x012C, which is
// 300.
uint32_t LE(const std::vector<uint8_t>& v, size_t at, int bytes) {
  uint32_t r = 0;
  for (int i = bytes - 1; i >= 0; --i) r = (r << 8) | v[at + size_t(i)];
  return r;
}

// CopyBitRange and its bit-by-bit twin CopyBitRun copy the same bits within the same limits.
TEST(CopyBitRange, CopiesTheRunAndKeepsEveryOtherBit) {
  struct Case {
    // Both spans are 5 bytes, or 40 bits. From target bit 20 only 20 of 40 bits fit; from source
    // bit 30 only 10 are left. A negative start copies nothing at all instead of being moved to 0.
    int64_t destBit, count, sourceBit;
    int64_t copied;  // bits actually copied (the run is cut at the end of a span)
  } cases[] = {
      {0, 16, 0, 16},  {3, 11, 5, 11}, {8, 17, 16, 17}, {7, 1, 0, 1},   {1, 30, 9, 30},
      {0, 0, 0, 0},    {-1, 8, 0, 0},  {0, 8, -2, 0},   {20, 40, 0, 20}, {0, 40, 30, 10},
      {40, 8, 0, 0},   {0, 8, 40, 0},
  };
  // The fixed seed gives the same bytes on each run, so a failing case can be repeated.
  std::mt19937 rng(3);
  for (auto* copy : {&CopyBitRange, &CopyBitRun})
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (copy == &CopyBitRun ? "run " : "range ") << c.destBit << " " << c.count
                                    << " " << c.sourceBit);
    std::vector<uint8_t> source(5), dest(5);
    for (auto& b : source) b = uint8_t(rng());
    for (auto& b : dest) b = uint8_t(rng());
    const std::vector<uint8_t> before = dest;
    copy(dest, source, c.destBit, c.count, c.sourceBit);
    for (int64_t i = 0; i < 40; ++i) {
      const bool inRun = c.copied > 0 && i >= c.destBit && i < c.destBit + c.copied;
      EXPECT_EQ(Bit(dest, i), inRun ? Bit(source, c.sourceBit + i - c.destBit) : Bit(before, i)) << "bit " << i;
    }
  }
}

TEST(InvertBitmapBits, InvertsEveryBitOfEveryRowInMemoryAndInAFile) {
  for (bool inFile : {false, true}) {
    for (int32_t width : {3, 17, 64}) {
      SCOPED_TRACE(testing::Message() << (inFile ? "file " : "memory ") << width);
      TPxBitmap b;
      // The file threshold has to be set before Allocate, which is when the storage is chosen.
      if (inFile) b.SetMinFileSize(1);
      b.SetBitAlignment(8);  // odd row lengths too
      ASSERT_TRUE(b.Allocate(width, 5, px1g));
      std::vector<std::vector<uint8_t>> rows;
      for (int32_t y = 0; y < 5; ++y) {
        uint8_t* row = b.GetScanline(y);
        // The value depends on row and byte, so a row that is skipped, inverted twice or mixed up
        // with another shows.
        for (int32_t i = 0; i < b.RowLen(); ++i) row[i] = uint8_t(37 * y + 11 * i + 5);
        rows.emplace_back(row, row + b.RowLen());
      }
      b.ReleaseScanline();
      InvertBitmapBits(b);
      for (int32_t y = 0; y < 5; ++y) {
        const uint8_t* row = b.GetScanline(y);
        // Whole bytes are compared: at width 3 the five unused bits of the row byte are inverted
        // too.
        for (int32_t i = 0; i < b.RowLen(); ++i) EXPECT_EQ(row[i], uint8_t(~rows[size_t(y)][size_t(i)]));
      }
      b.ReleaseScanline();
    }
  }
}

TEST(TBitmapFormatToPxPixelFormat, OneBitPaletteOrTwentyFourBits) {
  EXPECT_EQ(TBitmapFormatToPxPixelFormat(TPixelFormat::pf1bit), px1g);
  EXPECT_EQ(TBitmapFormatToPxPixelFormat(TPixelFormat::pf4bit), px8p);
  EXPECT_EQ(TBitmapFormatToPxPixelFormat(TPixelFormat::pf8bit), px8p);
  for (TPixelFormat f : {TPixelFormat::pfDevice, TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                         TPixelFormat::pf32bit, TPixelFormat::pfCustom})
    EXPECT_EQ(TBitmapFormatToPxPixelFormat(f), px24RGB);
}

TEST(CopyBitmaptoDIBEx, OneBitRowsArePaddedBottomRowFirstWithABlackAndWhiteTable) {
  TPxBitmap b(10, 2, px1g);
  b.GetScanline(0)[0] = 0x80;                        // top row: first pixel white
  b.GetScanline(1)[0] = 0x01;                        // bottom row: pixels 7 and 9
  b.GetScanline(1)[1] = 0x40;
  b.ReleaseScanline();
  // A rectangle of four zeros stands for the whole raster.
  const std::vector<uint8_t> dib = CopyBitmaptoDIBEx(b, 0, 0, 0, 0, 300, 72);
  // A 40-byte header, two table entries of 4 bytes, two rows of 10 bits padded to 4 bytes, and
  // four zero bytes at the end.
  ASSERT_EQ(dib.size(), size_t(40 + 8 + 2 * 4 + 4));
  EXPECT_EQ(LE(dib, 0, 4), 40u);
  EXPECT_EQ(LE(dib, 4, 4), 10u);
  EXPECT_EQ(LE(dib, 8, 4), 2u);  // positive: bottom-up
  EXPECT_EQ(LE(dib, 12, 2), 1u);
  EXPECT_EQ(LE(dib, 14, 2), 1u);
  EXPECT_EQ(LE(dib, 16, 4), 0u);
  // Dots per inch become dots per metre with the fraction cut off: 300 / 0.0254 = 11811.02 and 72
  // / 0.0254 = 2834.6, which gives 2834.
  EXPECT_EQ(LE(dib, 24, 4), 11811u);
  EXPECT_EQ(LE(dib, 28, 4), 2834u);
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 40, dib.begin() + 48),
            (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 48, dib.end()),
            (std::vector<uint8_t>{0x01, 0x40, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}));

  // A rectangle from bit 7 on takes its rows bit-exactly from there.
  const std::vector<uint8_t> part = CopyBitmaptoDIBEx(b, 7, 0, 10, 2, 0, 0);
  ASSERT_EQ(part.size(), size_t(40 + 8 + 2 * 4 + 4));
  EXPECT_EQ(LE(part, 4, 4), 3u);
  EXPECT_EQ(part[48], 0xA0);  // bottom row: pixels 7 and 9 become 0 and 2
  EXPECT_EQ(part[52], 0x00);
}

TEST(CopyBitmaptoDIBEx, TablesAndRowsOfEachFormat) {
  TPxBitmap pal(3, 2, px8p);
  pal.SetPaletteEntry(1, TRGB{10, 20, 30});
  pal.GetScanline(1)[2] = 1;
  pal.ReleaseScanline();
  std::vector<uint8_t> dib = CopyBitmaptoDIBEx(pal, 0, 0, 0, 0, 96, 96);
  ASSERT_EQ(dib.size(), size_t(40 + 1024 + 2 * 4 + 4));
  EXPECT_EQ(LE(dib, 14, 2), 8u);
  // Entry 1 starts at 40 + 4. The bytes are blue, green, red and a zero, the same order as in
  // TRGB.
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 44, dib.begin() + 48), (std::vector<uint8_t>{10, 20, 30, 0}));
  EXPECT_EQ(dib[40 + 1024 + 2], 1);  // the bottom row comes first

  TPxBitmap grey(2, 1, px8g);
  dib = CopyBitmaptoDIBEx(grey, 0, 0, 0, 0, 96, 96);
  ASSERT_EQ(dib.size(), size_t(40 + 1024 + 4 + 4));
  // A grey raster has no palette of its own to copy, so the block must carry a full ramp in which
  // entry i is the grey i.
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(std::vector<uint8_t>(dib.begin() + 40 + 4 * i, dib.begin() + 44 + 4 * i),
              (std::vector<uint8_t>{uint8_t(i), uint8_t(i), uint8_t(i), 0}));

  // A 16-bit colour raster goes through a 24-bit copy, the source unchanged.
  TPxBitmap deep(5, 4, px48RGB);
  // Scaled to 8 bits these are 0, 128 and 255. The pixel (3, 2) lies in the bottom row of the
  // rectangle taken below, at its left edge, so it opens the pixel data.
  const uint16_t px[3] = {0, 32768, 65535};  // red, green, blue
  std::memcpy(deep.GetScanline(2) + 6 * 3, px, 6);
  deep.ReleaseScanline();
  // A right edge of 0 means the raster's width: columns 3 and 4, rows 1 and 2.
  dib = CopyBitmaptoDIBEx(deep, 3, 1, 0, 3, 96, 96);
  EXPECT_EQ(deep.PixelFormat(), px48RGB);
  ASSERT_EQ(dib.size(), size_t(40 + 2 * 8 + 4));  // 2 x 2 pixels, rows of 6 bytes padded to 8
  EXPECT_EQ(LE(dib, 14, 2), 24u);
  // Stored red, green, blue; written blue, green, red.
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 40, dib.begin() + 46), (std::vector<uint8_t>{255, 128, 0, 0, 0, 0}));
}

TEST(CopyBitmaptoDIBEx, EmptyRastersAndRectanglesGiveNoBlock) {
  TPxBitmap empty;
  EXPECT_TRUE(CopyBitmaptoDIBEx(empty, 0, 0, 0, 0, 96, 96).empty());
  TPxBitmap b(4, 4, px24RGB);
  // Equal left and right edges other than 0 give an empty rectangle, not the whole raster.
  EXPECT_TRUE(CopyBitmaptoDIBEx(b, 3, 0, 3, 4, 96, 96).empty());
  EXPECT_TRUE(CopyBitmaptoDIBEx(b, 5, 5, 9, 9, 96, 96).empty());
  // Clipped to columns 0 to 3 and rows 0 and 1: two rows of 4 * 3 = 12 bytes, which need no
  // padding.
  EXPECT_EQ(CopyBitmaptoDIBEx(b, -3, -3, 99, 2, 96, 96).size(), size_t(40 + 2 * 12 + 4));
}

}  // namespace
