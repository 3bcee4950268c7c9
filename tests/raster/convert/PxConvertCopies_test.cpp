// Copies between rasters and window-system bitmaps, masks and DIB rasters, and
// the per-pixel accessors.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/raster/CMYKFormulas.h"
#include "raster/colour/PxCMYK.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxDibbitmap.h"
#include "raster/edit/PxMask.h"

using namespace raster;

namespace {

TBitmap MakeBitmap(TPixelFormat f, int32_t width, int32_t height) {
  TBitmap b;
  b.SetPixelFormat(f);
  b.SetSize(width, height);
  return b;
}

TEST(PxConvertCopies, ToTBitmapKeepsRowsAndGivesGreyTables) {
  TPxBitmap grey(5, 2, px8g);
  SetPixelByte(grey, 4, 1, 200);
  TBitmap dest;
  CopyToTBitmap(grey, dest);
  EXPECT_EQ(dest.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(dest.Width(), 5);
  EXPECT_EQ(dest.ScanLine(1)[4], 200);
  EXPECT_TRUE(IsGrayDIBPalette(dest));
  EXPECT_EQ(dest.ColorTable().size(), 256u);

  TPxBitmap deep(2, 1, px16g);
  SetPixelWord(deep, 1, 0, 0xABCD);
  CopyToTBitmap(deep, dest);
  EXPECT_EQ(dest.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(dest.ScanLine(0)[1], 0xAB);

  TPxBitmap bw(10, 1, px1g);
  SetPixelBit(bw, 9, 0, true);
  CopyToTBitmap(bw, dest);
  EXPECT_EQ(dest.PixelFormat(), TPixelFormat::pf1bit);
  ASSERT_EQ(dest.ColorTable().size(), 2u);
  EXPECT_EQ(dest.ColorTable()[1].rgbRed, 255);
  EXPECT_EQ(dest.ScanLine(0)[1], 0x40);
}

TEST(PxConvertCopies, ToTBitmapRefusesFormatsABitmapCannotHold) {
  const std::pair<TPxPixelFormat, const char*> cases[] = {{pxCMYK, "CMYK to TBitmap not supported"},
                                                          {px48RGB, "RGB48 to TBitmap not supported"},
                                                          {pxCIELab, "CIELab to TBitmap not supported"}};
  for (auto [format, text] : cases) {
    TPxBitmap b(2, 2, format);
    TBitmap dest;
    try {
      CopyToTBitmap(b, dest);
      ADD_FAILURE() << "no error for " << text;
    } catch (const EPxConvertError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
}

TEST(PxConvertCopies, FromTBitmapDecodesEachBitDepth) {
  TBitmap four = MakeBitmap(TPixelFormat::pf4bit, 3, 1);
  four.ColorTable().assign(16, TRGBQuad{});
  four.ColorTable()[5] = {1, 2, 3, 0};
  four.ScanLine(0)[0] = 0x5A;  // high nibble first
  four.ScanLine(0)[1] = 0xF0;
  TPxBitmap b;
  CopyFromTBitmap(b, four);
  ASSERT_EQ(b.PixelFormat(), px8p);
  EXPECT_EQ((std::vector<int>{GetPixelByte(b, 0, 0), GetPixelByte(b, 1, 0), GetPixelByte(b, 2, 0)}),
            (std::vector<int>{5, 10, 15}));
  EXPECT_EQ(b.GetPaletteEntry(5), (TRGB{1, 2, 3}));

  TBitmap fifteen = MakeBitmap(TPixelFormat::pf15bit, 1, 1);
  const uint16_t v15 = (31 << 10) | (16 << 5) | 1;
  std::memcpy(fifteen.ScanLine(0), &v15, 2);
  CopyFromTBitmap(b, fifteen);
  EXPECT_EQ(GetPixelRGB24(b, 0, 0), (TRGB{8, 128, 248}));

  TBitmap sixteen = MakeBitmap(TPixelFormat::pf16bit, 1, 1);
  const uint16_t v16 = (31 << 11) | (63 << 5) | 2;
  std::memcpy(sixteen.ScanLine(0), &v16, 2);
  CopyFromTBitmap(b, sixteen);
  EXPECT_EQ(GetPixelRGB24(b, 0, 0), (TRGB{16, 252, 248}));

  TBitmap coloured = MakeBitmap(TPixelFormat::pf1bit, 9, 1);  // a colour table: indices 0 and 1
  coloured.ColorTable() = {TRGBQuad{0, 0, 255, 0}, TRGBQuad{0, 255, 0, 0}};
  coloured.ScanLine(0)[1] = 0x80;
  CopyFromTBitmap(b, coloured);
  ASSERT_EQ(b.PixelFormat(), px8p);
  EXPECT_EQ(GetPixelByte(b, 8, 0), 1);
  EXPECT_EQ(GetPixelAsRGB(b, 0, 0), (TRGB{0, 0, 255}));

  TBitmap mono = MakeBitmap(TPixelFormat::pf1bit, 9, 1);
  mono.ScanLine(0)[1] = 0x80;
  CopyFromTBitmap(b, mono);
  ASSERT_EQ(b.PixelFormat(), px1g);
  EXPECT_TRUE(GetPixelBit(b, 8, 0));
  EXPECT_FALSE(b.Full());
}

TEST(PxConvertCopies, ATwentyFourBitImageMakesTheRoundTrip) {
  TPxBitmap source(5, 3, px24RGB);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) SetPixelRGB24(source, x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(x * y)});
  TBitmap bitmap;
  CopyToTBitmap(source, bitmap);
  TPxBitmap back;
  back.SetMinFileSize(1);  // file-backed rows on the way back
  CopyFromTBitmap(back, bitmap);
  ASSERT_EQ(back.PixelFormat(), px24RGB);
  EXPECT_EQ(GetPixelRGB24(back, 4, 2), (TRGB{4, 2, 8}));
  EXPECT_EQ(GetPixelRGB24(back, 1, 0), (TRGB{1, 0, 0}));
}

TEST(PxConvertCopies, BitmapStorageTakesTheBitmapSwitchedToTwentyFourBits) {
  TBitmap eight = MakeBitmap(TPixelFormat::pf8bit, 2, 1);
  eight.ColorTable().assign(256, TRGBQuad{});
  eight.ColorTable()[7] = {10, 20, 30, 0};
  eight.ScanLine(0)[1] = 7;
  TPxBitmap b;
  b.SetLocation(pxTBitmap);
  CopyFromTBitmap(b, eight);
  EXPECT_EQ(eight.PixelFormat(), TPixelFormat::pf24bit);  // the caller's bitmap changed
  EXPECT_EQ(b.Location(), pxTBitmap);
  ASSERT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_EQ(GetPixelRGB24(b, 1, 0), (TRGB{10, 20, 30}));
}

TEST(PxConvertCopies, MasksCopyRowsAndGreyShr2) {
  TPxMask mask;
  mask.AllocateBits(10, 3, 8);
  mask.SetPixel(9, 2, 200);
  TPxBitmap b;
  CopyFromTPxMask(b, &mask);
  ASSERT_EQ(b.PixelFormat(), px8g);
  EXPECT_EQ(GetPixelByte(b, 9, 2), 200);
  EXPECT_FALSE(b.Full());

  TPxMask bits;
  bits.AllocateBits(10, 3, 1);
  bits.Fill(255);
  CopyFromTPxMask(b, &bits);
  ASSERT_EQ(b.PixelFormat(), px1g);
  EXPECT_TRUE(GetPixelBit(b, 9, 2));
  EXPECT_TRUE(b.Full());

  TPxBitmap colour(3, 2, px24RGB);
  SetPixelRGB24(colour, 2, 1, TRGB{0, 128, 255});  // grey 144
  colour.SetFull(true);
  TPxMask grey;
  CopyToTPxMask(colour, grey);
  EXPECT_EQ(grey.BitsPerPixel(), 8);
  EXPECT_EQ(grey.GetPixel(2, 1), 36);  // 144 shr 2
  EXPECT_FALSE(grey.Full());            // Full is not copied from colour images

  TPxBitmap bw(10, 2, px1g);
  SetPixelBit(bw, 3, 1, true);
  bw.SetFull(true);
  TPxMask one;
  CopyToTPxMask(bw, one);
  EXPECT_EQ(one.BitsPerPixel(), 1);
  EXPECT_NE(one.GetPixel(3, 1), 0);
  EXPECT_TRUE(one.Full());
}

TEST(PxConvertCopies, ANullMaskFillsWith255) {
  TPxBitmap b(3, 2, px8g);
  CopyFromTPxMask(b, nullptr);
  EXPECT_EQ(GetPixelByte(b, 2, 1), 255);
}

TEST(PxConvertCopies, DibRastersCopyTheirRows) {
  TPxDibbitmap dib;
  ASSERT_TRUE(dib.Allocate(3, 2, px24RGB));
  dib.GetScanline(1)[6] = 99;
  TPxBitmap b;
  CopyFromTDibBitmap(b, &dib);
  ASSERT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_EQ(GetPixelRGB24(b, 2, 1), (TRGB{99, 0, 0}));
  CopyFromTDibBitmap(b, nullptr);  // nothing for nil
  EXPECT_EQ(b.Width(), 3);
}

TEST(PxConvertCopies, AccessorsServeTheirFormatsAndTrackFull) {
  TPxBitmap b(2, 2, px8g);
  b.FillBytes(255);
  b.SetFull(true);
  SetPixelByte(b, 0, 0, 255);
  EXPECT_TRUE(b.Full());
  SetPixelByte(b, 0, 0, 254);
  EXPECT_FALSE(b.Full());
  EXPECT_EQ(GetPixelByte(b, 2, 0), 0);        // outside
  EXPECT_EQ(GetPixelWord(b, 0, 0), 0);        // another format
  SetPixelRGB24(b, 0, 0, TRGB{1, 2, 3});      // ignored: not px24RGB
  EXPECT_EQ(GetPixelByte(b, 1, 0), 255);

  SetAlpha(b, 1, 1, 128);
  EXPECT_EQ(GetAlpha(b, 1, 1), 128);
  EXPECT_FALSE(b.AlphaChannel()->Full());

  {
    const rastertest::TCMYKFormulas formulas;  // exact round trip
    TPxBitmap cmyk(1, 1, pxCMYK);
    SetPixelDWord(cmyk, 0, 0, RGBToCMYK(0xFF8000u));
    EXPECT_EQ(GetPixelAsRGB(cmyk, 0, 0), (TRGB{0, 128, 255}));
  }
  TPxBitmap deep(1, 1, px48RGB);
  SetPixelRGB48Full(deep, 0, 0, TRGB48{65535, 32768, 0});
  EXPECT_EQ(GetPixelAsRGB(deep, 0, 0), (TRGB{0, 128, 255}));
  EXPECT_EQ(GetPixelAsRGB(deep, 5, 0), TRGB{});
}

}  // namespace
