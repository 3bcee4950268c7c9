// The icon and cursor readers: ImageMagick's icons (bitmap and PNG images)
// against its own decode, hand-made icons for the AND mask at every depth,
// cursors, and broken or hostile directories.
#include "codecs/bmp/ICOCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageio/drivers/PxPngReader.h"
#include "raster/core/PxLimits.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace codectest;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;


// One directory image: the entry's bytes and the image data.
struct TImage {
  uint8_t Width, Height, Colors;
  uint16_t Field4, Field6;  // planes and bits (icons), hotspot (cursors)
  TBytes Data;
};

TBytes MakeDirectory(uint16_t type, const std::vector<TImage>& images) {
  TBytes b(6 + 16 * images.size(), 0);
  Put16(b, 2, type);
  Put16(b, 4, uint16_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const TImage& im = images[i];
    const size_t e = 6 + 16 * i;
    b[e] = im.Width;
    b[e + 1] = im.Height;
    b[e + 2] = im.Colors;
    Put16(b, e + 4, im.Field4);
    Put16(b, e + 6, im.Field6);
    Put32(b, e + 8, uint32_t(std::max<size_t>(im.Data.size(), 1)));
    Put32(b, e + 12, uint32_t(b.size()));
    b.insert(b.end(), im.Data.begin(), im.Data.end());
  }
  return b;
}

// A bitmap image: 40-byte header (height doubled), palette, colour rows, AND rows.
TBytes MakeDib(int32_t w, int32_t h, int bits, const TBytes& palette, const TBytes& colors, const TBytes& andRows) {
  TBytes b(40, 0);
  Put32(b, 0, 40);
  Put32(b, 4, uint32_t(w));
  Put32(b, 8, uint32_t(2 * h));
  Put16(b, 12, 1);
  Put16(b, 14, uint32_t(bits));
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), colors.begin(), colors.end());
  b.insert(b.end(), andRows.begin(), andRows.end());
  return b;
}

// A 2x2 image's AND rows (bottom row first, 4 bytes each): the top-left pixel transparent.
const TBytes kAndTopLeft = {0, 0, 0, 0, 0x80, 0, 0, 0};

void DecodeIcon(TDecoded& d, const TBytes& bytes, int32_t index = 0, bool cursor = false, bool native = false) {
  d.Params.SetImageIndex(index);
  d.Params.SetIsNativePixelFormat(native);
  Decode(cursor ? codecs::DecodeCURStream : codecs::DecodeICOStream, bytes, d);
}

TEST(IconReader, ImageMagickIconsListTheirSizesAndDecodeAsImageMagickDoes) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  ScratchDir dir;
  const std::string ico = dir.File("x.ico");
  ASSERT_TRUE(
      imtest::Convert("-size 64x48 gradient:red-blue -alpha set -channel A -fx "
                      "'i<20?0:(j<10?0.5:1)' "
                      "+channel -define icon:auto-resize=16,32,48,256 " +
                      Quote(ico)));
  const TBytes bytes = ReadFileBytes(ico);
  raster::TPxMemStream stream(bytes);
  EXPECT_EQ(codecs::CountICOImages(stream), 4);
  EXPECT_EQ(stream.Position(), 0);

  TDecoded header;
  Decode(codecs::DecodeICOStream, bytes, header, true, true);
  EXPECT_FALSE(header.Aborted);
  EXPECT_EQ(header.Params.ImageCount(), 4);
  EXPECT_TRUE(header.Bitmap.IsEmpty());
  const int32_t listed[] = {16, 32, 48, 0};  // the 256-pixel entry is not listed
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(header.Params.ICO_Sizes[size_t(i)].Width, listed[i]);
    EXPECT_EQ(header.Params.ICO_Sizes[size_t(i)].Height, listed[i]);
  }
  for (int32_t index = 0; index < 3; ++index) {
    TDecoded d;
    DecodeIcon(d, bytes, index);
    ASSERT_FALSE(d.Aborted) << index;
    EXPECT_EQ(RgbaBytes(d.Bitmap, d.Mask.get()), imtest::DecodeRGBA(ico + "[" + std::to_string(index) + "]")) << index;
  }
  // The 256-pixel image is a PNG: it decodes as the PNG reader decodes that PNG.
  TDecoded big;
  DecodeIcon(big, bytes, 3);
  ASSERT_FALSE(big.Aborted);
  EXPECT_EQ(big.Bitmap.Width(), 256);
  EXPECT_TRUE(big.Bitmap.HasAlphaChannel());
  const uint32_t offset = bytes[6 + 48 + 12] | bytes[6 + 48 + 13] << 8 | bytes[6 + 48 + 14] << 16;
  TDecoded png;
  png.Params.SetImageIndex(0);
  Decode(imageio::DecodePngEntry, TBytes(bytes.begin() + offset, bytes.end()), png);
  EXPECT_EQ(RgbaBytes(big.Bitmap, nullptr), RgbaBytes(png.Bitmap, nullptr));
}

// Every depth with the top-left pixel masked: alpha 0 there and 255 elsewhere;
// palette depths on a colour raster show the background colour there.
TEST(IconReader, TheAndMaskMakesPixelsTransparentAtEveryDepth) {
  TBytes pal16(64, 0), pal256(1024, 0);
  pal16[4 * 3 + 1] = 255;  // index 3 green
  pal256[4 * 200] = 255;   // index 200 blue
  struct TCase {
    const char* Name;
    int Bits;
    TBytes Palette, Colors;
    std::array<uint8_t, 3> Pixel;  // R, G, B of the bottom-right pixel
  };
  const TCase cases[] = {
      {"4 bits", 4, pal16, {0x33, 0, 0, 0, 0x33, 0, 0, 0}, {0, 255, 0}},
      {"8 bits", 8, pal256, {200, 200, 0, 0, 200, 200, 0, 0}, {0, 0, 255}},
      {"24 bits", 24, {}, {1, 2, 3, 1, 2, 3, 0, 0, 1, 2, 3, 1, 2, 3, 0, 0}, {3, 2, 1}},
      {"32 bits, alpha bytes 0", 32, {}, {1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}, {3, 2, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes ico =
        MakeDirectory(1, {{2, 2, 0, 1, uint16_t(c.Bits), MakeDib(2, 2, c.Bits, c.Palette, c.Colors, kAndTopLeft)}});
    TDecoded d;
    DecodeIcon(d, ico);
    ASSERT_FALSE(d.Aborted);
    ASSERT_TRUE(d.Mask);
    EXPECT_EQ(d.Mask->GetPixel(0, 0), 0);
    EXPECT_EQ(d.Mask->GetPixel(1, 0), 255);
    EXPECT_EQ(d.Mask->GetPixel(1, 1), 255);
    EXPECT_EQ(Rgb(d.Bitmap, 1, 1), c.Pixel);
    if (c.Bits <= 8) {
      EXPECT_EQ(Rgb(d.Bitmap, 0, 0), (std::array<uint8_t, 3>{255, 255, 255}));  // the background
    }
  }
  // 32 bits with real alpha bytes: they win over the AND mask.
  const TBytes alpha = {1, 2, 3, 128, 1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255};
  TDecoded d;
  DecodeIcon(d, MakeDirectory(1, {{2, 2, 0, 1, 32, MakeDib(2, 2, 32, {}, alpha, kAndTopLeft)}}));
  ASSERT_TRUE(d.Mask);
  EXPECT_EQ(d.Mask->GetPixel(0, 1), 128);
  EXPECT_EQ(d.Mask->GetPixel(0, 0), 255);
  // An icon without masked pixels comes back without a mask.
  TDecoded opaque;
  DecodeIcon(opaque, MakeDirectory(1, {{2, 2, 0, 1, 24, MakeDib(2, 2, 24, {}, cases[2].Colors, TBytes(8, 0))}}));
  EXPECT_FALSE(opaque.Mask);
  // With IsNativePixelFormat the 8-bit image keeps its indices.
  TDecoded native;
  DecodeIcon(native, MakeDirectory(1, {{2, 2, 0, 1, 8, MakeDib(2, 2, 8, pal256, cases[1].Colors, kAndTopLeft)}}), 0,
             false, true);
  ASSERT_EQ(native.Bitmap.PixelFormat(), raster::px8p);
  EXPECT_EQ(native.Bitmap.GetScanline(0)[0], 200);
}

TEST(IconReader, OneBitIconsShowTheScreenBehindThemOnAWhiteBackground) {
  // Top row: pixel 0 transparent (colour 0, AND 1), pixel 1 inverting (colour 1,
  // AND 1); bottom row: pixel 0 black, pixel 1 white, both opaque.
  const TBytes colors = {0x40, 0, 0, 0, 0x40, 0, 0, 0};
  const TBytes andRows = {0, 0, 0, 0, 0xC0, 0, 0, 0};
  const TBytes pal = {0, 0, 0, 0, 255, 255, 255, 0};
  const TBytes ico = MakeDirectory(1, {{2, 2, 2, 1, 1, MakeDib(2, 2, 1, pal, colors, andRows)}});
  for (const bool white : {true, false}) {
    TDecoded d;
    d.Params.SetICO_Background(white ? raster::TRGB{255, 255, 255} : raster::TRGB{0, 0, 255});
    Decode(codecs::DecodeICOStream, ico, d);
    ASSERT_EQ(d.Bitmap.PixelFormat(), raster::px1g);
    const uint8_t top = d.Bitmap.GetScanline(0)[0] & 0xC0, bottom = d.Bitmap.GetScanline(1)[0] & 0xC0;
    EXPECT_EQ(top, white ? 0x80 : 0x40) << white;  // white and black on white; as stored otherwise
    EXPECT_EQ(bottom, 0x40);
    ASSERT_TRUE(d.Mask);
    EXPECT_EQ(d.Mask->GetPixel(0, 0), 0);
    EXPECT_EQ(d.Mask->GetPixel(0, 1), 255);
  }
}

TEST(IconReader, TheChosenEntryIsTakenByItsPositionEvenWhenItIs256PixelsWide) {
  const TBytes small = MakeDib(2, 2, 24, {}, TBytes(16, 9), TBytes(8, 0));
  TBytes bigColors(size_t(256) * 256 * 3, 0x40);
  const TBytes big = MakeDib(256, 256, 24, {}, bigColors, TBytes(size_t(32) * 256, 0));
  const TBytes ico = MakeDirectory(1, {{2, 2, 0, 1, 24, small}, {0, 0, 0, 1, 24, big}});
  TDecoded d;
  DecodeIcon(d, ico, 1);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(d.Bitmap.Width(), 256);
  EXPECT_EQ(d.Bitmap.Height(), 256);
  EXPECT_EQ(d.Params.ICO_Sizes[0].Width, 2);
  EXPECT_EQ(d.Params.ICO_Sizes[1].Width, 0);
  EXPECT_EQ(d.Params.ICO_BitCount[0], 24);
}

TEST(IconReader, AFileThatIsReallyABitmapLoadsThroughTheBitmapReader) {
  TBytes bmp(54, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put32(bmp, 10, 54);
  Put32(bmp, 14, 40);
  Put32(bmp, 18, 1);
  Put32(bmp, 22, 1);
  Put16(bmp, 26, 1);
  Put16(bmp, 28, 24);
  bmp.insert(bmp.end(), {10, 20, 30, 0});
  Put32(bmp, 2, uint32_t(bmp.size()));
  TDecoded d;
  DecodeIcon(d, bmp);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(Rgb(d.Bitmap, 0, 0), (std::array<uint8_t, 3>{30, 20, 10}));
}

TEST(CursorReader, SizeBytes0Read256PixelsWithTheHotspot) {
  TBytes colors(size_t(256) * 256 / 8, 0xFF);
  const TBytes pal = {0, 0, 0, 0, 255, 255, 255, 0};
  const TBytes cur =
      MakeDirectory(2, {{0, 0, 2, 7, 9, MakeDib(256, 256, 1, pal, colors, TBytes(size_t(32) * 256, 0))}});
  TDecoded d;
  DecodeIcon(d, cur, 0, true);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(d.Bitmap.Width(), 256);
  EXPECT_EQ(d.Bitmap.Height(), 256);
  EXPECT_EQ(d.Bitmap.PixelFormat(), raster::px1g);
  EXPECT_EQ(d.Params.CUR_XHotSpot(), 7);
  EXPECT_EQ(d.Params.CUR_YHotSpot(), 9);
  EXPECT_EQ(d.Params.BitsPerSample(), 1);
  ASSERT_TRUE(d.Mask);  // a cursor keeps its mask even when it is opaque
  EXPECT_EQ(d.Mask->GetPixel(100, 100), 255);
}

TEST(CursorReader, IndicesPastAShortPaletteShowBlack) {
  // The entry lists 2 colours; the 8-bit pixels use index 2 and 255 as well.
  const TBytes pal = {0, 0, 255, 0, 0, 255, 0, 0};  // red, green
  const TBytes colors = {0, 1, 0, 0, 2, 255, 0, 0};
  const TBytes cur = MakeDirectory(2, {{2, 2, 2, 0, 0, MakeDib(2, 2, 8, pal, colors, TBytes(8, 0))}});
  TDecoded d;
  DecodeIcon(d, cur, 0, true);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(Rgb(d.Bitmap, 0, 1), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(Rgb(d.Bitmap, 1, 1), (std::array<uint8_t, 3>{0, 255, 0}));
  EXPECT_EQ(Rgb(d.Bitmap, 0, 0)[0], 0);
  EXPECT_EQ(Rgb(d.Bitmap, 1, 0)[0], 0);
}

TEST(IconReader, BrokenAndHostileDirectoriesFailCleanly) {
  const TBytes good = MakeDib(2, 2, 24, {}, TBytes(16, 9), TBytes(8, 0));
  TBytes pastEnd = MakeDirectory(1, {{2, 2, 0, 1, 24, good}});
  Put32(pastEnd, 6 + 12, 1u << 30);
  TBytes negative = MakeDirectory(1, {{0, 0, 0, 1, 24, good}});
  Put32(negative, 22 + 4, uint32_t(-5));
  TBytes zeroHeight = MakeDirectory(1, {{0, 0, 0, 1, 24, good}});
  Put32(zeroHeight, 22 + 8, 1);
  TBytes huge = MakeDirectory(1, {{0, 0, 0, 1, 24, good}});
  Put32(huge, 22 + 4, 1u << 30);
  Put32(huge, 22 + 8, 1u << 30);
  TBytes noBits = MakeDirectory(1, {{2, 2, 0, 1, 0, good}});
  Put16(noBits, 22 + 14, 0);
  struct TCase {
    const char* Name;
    TBytes Bytes;
  };
  const TCase cases[] = {{"offset past the end", pastEnd},
                         {"negative width", negative},
                         {"height 0", zeroHeight},
                         {"beyond the limits", huge},
                         {"no bit count", noBits}};
  for (const TCase& c : cases) {
    TDecoded d;
    DecodeIcon(d, c.Bytes);
    EXPECT_TRUE(d.Aborted) << c.Name;
    EXPECT_TRUE(d.Bitmap.IsEmpty()) << c.Name;
  }
  // An index outside the directory reads nothing and reports nothing.
  TDecoded outside;
  DecodeIcon(outside, MakeDirectory(1, {{2, 2, 0, 1, 24, good}}), 1);
  EXPECT_FALSE(outside.Aborted);
  EXPECT_TRUE(outside.Bitmap.IsEmpty());
  // Truncated pixel data still gives the image, the missing rows black.
  TBytes cut = MakeDirectory(1, {{2, 2, 0, 1, 24, good}});
  cut.resize(cut.size() - 16);
  TDecoded shortData;
  DecodeIcon(shortData, cut);
  EXPECT_FALSE(shortData.Aborted);
  EXPECT_EQ(shortData.Bitmap.Width(), 2);
}

TEST(IconReader, ProbesTellIconsFromCursorsAndRestoreThePosition) {
  const TBytes good = MakeDib(2, 2, 24, {}, TBytes(16, 9), TBytes(8, 0));
  const TBytes ico = MakeDirectory(1, {{2, 2, 0, 1, 24, good}});
  const TBytes cur = MakeDirectory(2, {{2, 2, 0, 1, 24, good}});
  TBytes badEntry = ico;
  badEntry[6 + 3] = 1;  // reserved byte
  struct TCase {
    TBytes Bytes;
    bool Icon, Cursor;
  };
  const TCase cases[] = {{ico, true, false},
                         {cur, false, true},
                         {badEntry, false, false},
                         {TBytes(ico.begin(), ico.begin() + 22), false, false}};
  for (const TCase& c : cases) {
    raster::TPxMemStream s(c.Bytes);
    EXPECT_EQ(codecs::ProbeICOStream(s), c.Icon);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(codecs::ProbeCURStream(s), c.Cursor);
    EXPECT_EQ(s.Position(), 0);
  }
}

}  // namespace
