// The BMP reader against ImageMagick's decode of files that netpbm and
// ImageMagick write in every header form and depth, hand-made files for the
// edge cases and hostile headers, and the writer's files read back by bmptopnm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/bmp/BMPCodec.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxLimits.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace codectest;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;

// ---- hand-made files


// A file with a 40-byte (or HeaderSize) information header, then Extra (masks,
// palette) and the pixel data.
TBytes MakeBmp(int32_t width, int32_t height, int bits, uint32_t compression, const TBytes& extra, const TBytes& data,
               uint32_t headerSize = 40, uint32_t colorsUsed = 0) {
  // The buffer starts as the 14-byte file header plus the information header, all zero, so a field
  // not set below reads as 0. The fixed offsets reach byte 49, so headerSize must be at least 36
  // for the fields to lie inside it.
  TBytes b(14 + headerSize, 0);
  b[0] = 'B';
  b[1] = 'M';
  // The pixel data begins after both headers and extra. With a 40-byte header and a two-colour
  // palette of 8 bytes this is 14 + 40 + 8 = 62.
  Put32(b, 10, uint32_t(14 + headerSize + extra.size()));
  Put32(b, 14, headerSize);
  Put32(b, 18, uint32_t(width));
  // The cast keeps the sign in two's complement: a height of -2 is stored as 0xFFFFFFFE, which
  // marks a top-down file.
  Put32(b, 22, uint32_t(height));
  Put16(b, 26, 1);
  Put16(b, 28, uint32_t(bits));
  Put32(b, 30, compression);
  Put32(b, 34, uint32_t(data.size()));
  Put32(b, 46, colorsUsed);
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), data.begin(), data.end());
  // The total size can be filled in only here, after both inserts have grown the buffer.
  Put32(b, 2, uint32_t(b.size()));
  return b;
}

TBytes Palette(std::initializer_list<std::array<uint8_t, 3>> rgb) {
  TBytes p;
  // Callers give red, green, blue; a BMP palette entry holds blue, green, red and a fourth byte of
  // 0.
  for (const auto& c : rgb) p.insert(p.end(), {c[2], c[1], c[0], 0});
  return p;
}

TEST(BMPReader, ThirtyTwoBitTopDownKeepsEachAlphaAtItsPixelAndAllZeroAlphaLoadsOpaque) {
  // 2 x 2, top-down: the first file row is the top row.
  const TBytes data = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 10, 11, 12, 40};
  TDecoded top;
  // The file's second pixel is 4, 5, 6 with alpha 20 and belongs at (1, 0), because the negative
  // height puts the first row on top. Its bytes are blue first, so it reads as red 6, green 5,
  // blue 4. The four different alpha values show a mask that is flipped or shifted against the
  // colours.
  Decode(codecs::DecodeBMPStream, MakeBmp(2, -2, 32, 0, {}, data), top);
  ASSERT_FALSE(top.Aborted);
  ASSERT_TRUE(top.Mask);
  EXPECT_EQ(top.Mask->GetPixel(0, 0), 10);
  EXPECT_EQ(top.Mask->GetPixel(1, 1), 40);
  EXPECT_EQ(Rgb(top.Bitmap, 1, 0), (std::array<uint8_t, 3>{6, 5, 4}));

  TBytes zeroAlpha = data;
  // The alpha byte is the fourth of each pixel, so clearing bytes 3, 7, 11 and 15 leaves the
  // colours as they were.
  for (size_t i = 3; i < zeroAlpha.size(); i += 4) zeroAlpha[i] = 0;
  TDecoded zero;
  Decode(codecs::DecodeBMPStream, MakeBmp(2, 2, 32, 0, {}, zeroAlpha), zero);
  EXPECT_FALSE(zero.Aborted);
  EXPECT_FALSE(zero.Mask);
  // The record still describes the file as stored, four samples of 8 bits, although no mask came
  // back.
  EXPECT_EQ(zero.Params.BitsPerSample(), 8);
  EXPECT_EQ(zero.Params.SamplesPerPixel(), 4);
}

// The same row is read with both palette orders. Bits 1, 0 mean black, white when white is entry
// 0, so the raster must hold 0, 1, which is 0x40. With black first they stay 1, 0, which is 0x80.
TEST(BMPReader, OneBitWhiteThenBlackIsInvertedSoASetBitIsWhite) {
  const TBytes row = {0x80, 0, 0, 0};  // leftmost pixel index 1
  for (const bool whiteFirst : {true, false}) {
    const TBytes pal = whiteFirst ? Palette({{255, 255, 255}, {0, 0, 0}}) : Palette({{0, 0, 0}, {255, 255, 255}});
    TDecoded d;
    Decode(codecs::DecodeBMPStream, MakeBmp(2, 1, 1, 0, pal, row), d);
    ASSERT_FALSE(d.Aborted);
    ASSERT_EQ(d.Bitmap.PixelFormat(), raster::px1g);
    // Only the top two bits are pixels of this 2-pixel row; the mask keeps the unused bits of the
    // byte out of the comparison.
    const uint8_t bits = d.Bitmap.GetScanline(0)[0] & 0xC0;
    EXPECT_EQ(bits, whiteFirst ? 0x40 : 0x80) << whiteFirst;  // the black pixel is a clear bit
  }
}

// A palette of two other colours is the picture's: read as indices into it (native) or as
// its colours, never as black and white. Black and white in either order stay bilevel.
TEST(BMPReader, OneBitWithTwoColoursOtherThanBlackAndWhiteReadsInThem) {
  const TBytes row = {0x40, 0, 0, 0};  // the middle one of three pixels is index 1
  const std::array<uint8_t, 3> navy{0, 0, 128}, orange{255, 165, 0};
  const struct {
    TBytes Palette;
    bool Native;
    raster::TPxPixelFormat Format;
  } cases[] = {{Palette({navy, orange}), true, raster::px8p},
               {Palette({navy, orange}), false, raster::px24RGB},
               {Palette({{0, 0, 0}, {255, 255, 255}}), true, raster::px1g},
               {Palette({{255, 255, 255}, {0, 0, 0}}), false, raster::px1g}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.Format)) + (c.Native ? " native" : ""));
    TDecoded d;
    // The flag has to be set before the decode, since it chooses between the indexed and the
    // 24-bit raster for the same file.
    d.Params.SetIsNativePixelFormat(c.Native);
    Decode(codecs::DecodeBMPStream, MakeBmp(3, 1, 1, 0, c.Palette, row), d);
    ASSERT_FALSE(d.Aborted);
    ASSERT_EQ(d.Bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(d.Params.BitsPerSample(), 1);
    EXPECT_EQ(d.Params.ColorMapCount(), 2);
    if (c.Format == raster::px1g) continue;
    if (c.Format == raster::px8p) {
      EXPECT_EQ(d.Bitmap.PaletteLength(), 2);
    }
    // The copy turns the indexed and the 24-bit raster into one layout, so the same three colour
    // checks serve both.
    const auto copy = raster::Rgb24Copy(d.Bitmap);
    ASSERT_TRUE(copy);
    EXPECT_EQ(Rgb(*copy, 0, 0), navy);
    EXPECT_EQ(Rgb(*copy, 1, 0), orange);
    EXPECT_EQ(Rgb(*copy, 2, 0), navy);
  }
}

TEST(BMPReader, SixteenBitFieldsScaleEachChannelByItsOwnMask) {
  // Red in the low 4 bits, green in 4 bits above, blue in the top 8 bits: masks not stacked from bit 0.
  TBytes masks(12);
  // The three masks follow the header in the order red, green, blue, and compression 3 tells the
  // reader to use them.
  Put32(masks, 0, 0x000F);
  Put32(masks, 4, 0x00F0);
  Put32(masks, 8, 0xFF00);
  const TBytes data = {0x5F, 0x80, 0, 0};  // red 15, green 5, blue 0x80
  TDecoded d;
  // The two data bytes form the little-endian word 0x805F. The red mask gives 15 of 15, so 255;
  // green gives 5 of 15, so 5 x 17 = 85 = 0x55; blue fills its 8 bits and stays 0x80. The last two
  // bytes pad the row to four.
  Decode(codecs::DecodeBMPStream, MakeBmp(1, 1, 16, 3, masks, data), d);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(Rgb(d.Bitmap, 0, 0), (std::array<uint8_t, 3>{255, 0x55, 0x80}));

  // Without compression the pixels are 5-5-5.
  TDecoded plain;
  // The word 0x7FFF has all fifteen colour bits set, so each 5-bit channel is 31 and must scale to
  // 255, not to 248.
  Decode(codecs::DecodeBMPStream, MakeBmp(1, 1, 16, 0, {}, {0xFF, 0x7F, 0, 0}), plain);
  EXPECT_EQ(Rgb(plain.Bitmap, 0, 0), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST(BMPReader, IndicesPastThePaletteAreBlack) {
  const TBytes data = {0, 1, 200, 0};
  TDecoded d;
  // The header size is passed only to reach the last argument, the count of 2 colours used. Of the
  // four data bytes three are pixels and one is padding, so pixel 2 has index 200 in a palette of
  // two.
  Decode(codecs::DecodeBMPStream, MakeBmp(3, 1, 8, 0, Palette({{9, 8, 7}, {1, 2, 3}}), data, 40, 2), d);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(Rgb(d.Bitmap, 0, 0), (std::array<uint8_t, 3>{9, 8, 7}));
  EXPECT_EQ(Rgb(d.Bitmap, 2, 0), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(d.Params.ColorMapCount(), 2);
}

TEST(BMPReader, RunLengthEscapesMoveWithinTheRasterAndNeverPastIt) {
  const TBytes pal = Palette({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}});
  // Row 0 (bottom): two red, then a move 1 right and 1 row on, one green; end of bitmap.
  const TBytes rle = {2, 1, 0, 2, 1, 1, 1, 2, 0, 1};
  TDecoded d;
  // The stream reads as a run (2, 1), a move (0, 2, 1, 1), a run (1, 2) and the end mark (0, 1).
  // After the first run the position is column 2 of the bottom row, so the move leads to column 3
  // one row up, which is y 0 of the two rows.
  Decode(codecs::DecodeBMPStream, MakeBmp(4, 2, 8, 1, pal, rle), d);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(Rgb(d.Bitmap, 1, 1), (std::array<uint8_t, 3>{255, 0, 0}));  // bottom row
  EXPECT_EQ(Rgb(d.Bitmap, 3, 0), (std::array<uint8_t, 3>{0, 255, 0}));  // dx 1 from column 2, one row up

  // Runs, literals and moves far past the edges, and a literal cut by the end of the data.
  const TBytes hostile = {255, 1, 0, 2, 255, 255, 0, 200, 1, 2, 3, 0, 0, 0, 0, 5, 1};
  TDecoded h;
  // The run of 255 is far wider than the 4 pixels of a row, the move goes 255 columns and rows on,
  // and the literal announces 200 pixels with 9 bytes left. The reader must drop what falls
  // outside and still return the raster.
  Decode(codecs::DecodeBMPStream, MakeBmp(4, 2, 8, 1, pal, hostile), h);
  EXPECT_FALSE(h.Aborted);
  EXPECT_EQ(h.Bitmap.Width(), 4);
}

TEST(BMPReader, HostileHeadersAbortBeforeAnyAllocation) {
  struct TCase {
    const char* What;
    TBytes File;
  };
  // The three files altered by hand start as a valid 1 x 1 picture, so the one changed field is
  // the only reason for the abort.
  TBytes notBM = MakeBmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
  notBM[0] = 'X';
  TBytes headerPastEnd = MakeBmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
  Put32(headerPastEnd, 14, 0x7FFFFFF0);
  TBytes offsetPastEnd = MakeBmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
  Put32(offsetPastEnd, 10, 1u << 30);
  const TCase cases[] = {
      {"signature", notBM},
      {"huge width", MakeBmp(1 << 30, 1, 24, 0, {}, {0, 0, 0, 0})},
      {"zero width", MakeBmp(0, 1, 24, 0, {}, {})},
      {"negative width", MakeBmp(-5, 1, 24, 0, {}, {0, 0, 0, 0})},
      {"most negative height", MakeBmp(1, INT32_MIN, 24, 0, {}, {0, 0, 0, 0})},
      {"bit count 7", MakeBmp(1, 1, 7, 0, {}, {0, 0, 0, 0})},
      {"RLE8 at 24 bits", MakeBmp(1, 1, 24, 1, {}, {0, 1})},
      {"embedded JPEG", MakeBmp(1, 1, 24, 4, {}, {0, 0, 0, 0})},
      {"header larger than the file", headerPastEnd},
      {"data offset past the end", offsetPastEnd},
      {"no pixel data", MakeBmp(4, 4, 24, 0, {}, {})},
  };
  for (const TCase& c : cases) {
    TDecoded d;
    Decode(codecs::DecodeBMPStream, c.File, d);
    EXPECT_TRUE(d.Aborted) << c.What;
  }
}

TEST(BMPReader, TruncatedRowsKeepTheRowsReadAndHeaderOnlyFillsTheRecordAlone) {
  TBytes data(4 * 2, 0x40);  // 2 of 3 rows of 1 x 3 (24-bit rows of 4 bytes)
  // The header still promises three rows while the data holds two.
  const TBytes file = MakeBmp(1, 3, 24, 0, {}, data);
  TDecoded d;
  Decode(codecs::DecodeBMPStream, file, d);
  EXPECT_FALSE(d.Aborted);
  EXPECT_EQ(Rgb(d.Bitmap, 0, 2), (std::array<uint8_t, 3>{0x40, 0x40, 0x40}));  // bottom row came first

  TBytes withRes = file;
  // The field counts pixels per metre: 11811 x 0.0254 is 299.9994, which has to round to 300 and
  // not be cut to 299.
  Put32(withRes, 38, 11811);  // 300 dpi
  TDecoded h;
  Decode(codecs::DecodeBMPStream, withRes, h, true, true);
  EXPECT_FALSE(h.Aborted);
  EXPECT_TRUE(h.Bitmap.IsEmpty());
  EXPECT_EQ(h.Params.Width(), 1);
  EXPECT_EQ(h.Params.Height(), 3);
  EXPECT_EQ(h.Params.DpiX(), 300);
  // The 40-byte header is what makes the record report this version.
  EXPECT_EQ(h.Params.BMP_Version(), imageio::ioBMP_BM3);
}

TEST(BMPReader, AnAbortFromTheProgressCallbackStopsAfterThatRow) {
  // A row is 2 x 3 = 6 bytes padded to 8, hence 8 x 50 bytes for 50 rows, and each row is 2 per
  // cent of the work.
  const TBytes file = MakeBmp(2, 50, 24, 0, {}, TBytes(8 * 50, 0x11));
  std::atomic<bool>* flag = nullptr;
  int calls = 0;
  TDecoded d;
  Decode(codecs::DecodeBMPStream, file, d, false, false, [&](codecs::TProgressRec& p) {
    // The callback gets only the percentage, so the pointer to the abort flag is put aside for it.
    // Both flag and calls live outside this setup function because the callback runs after it has
    // returned.
    flag = p.Aborting;
    p.fOnProgress = [&](void*, int32_t percent) {
      ++calls;
      if (percent >= 10) flag->store(true);
    };
  });
  EXPECT_TRUE(d.Aborted);
  EXPECT_EQ(calls, 6);  // 0, 2, 4, 6, 8 and 10 per cent: one call per row
  // The bottom row is the first in the file, so it was stored before the abort and stays in the
  // raster.
  EXPECT_EQ(Rgb(d.Bitmap, 0, 49), (std::array<uint8_t, 3>{0x11, 0x11, 0x11}));
}

// ---- files of other writers, against ImageMagick's decode

class BMPFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The width of 29 leaves every uncompressed depth with row padding: 29 bits, 15, 29 and 87
    // bytes are filled up to 4, 16, 32 and 88 bytes. A reader that computes the row length wrongly
    // shears the picture.
    if (!imtest::HaveImageMagick() || !HaveTool("/usr/bin/ppmtobmp")) TW_SKIP_MISSING("ImageMagick or netpbm missing");
    ASSERT_TRUE(imtest::Convert("-size 29x13 gradient:red-blue -fill lime -draw 'circle 14,6 14,2' -depth 8 " +
                                Quote(Src("ppm"))));
    // Twelve colours fit the 16 entries of a 4-bit file; the 200 of the next source need 8 bits.
    ASSERT_TRUE(imtest::Convert(Quote(Src("ppm")) + " -colors 12 " + Quote(Src("12.ppm"))));
    ASSERT_TRUE(imtest::Convert(Quote(Src("ppm")) + " -colors 200 " + Quote(Src("200.ppm"))));
    ASSERT_TRUE(imtest::Convert(Quote(Src("ppm")) + " -threshold 50% " + Quote(Src("pbm"))));
    // Alpha rises with the column from 0 at the left edge to 28/29 at the right, so each column
    // has its own transparency.
    ASSERT_TRUE(imtest::Convert(Quote(Src("ppm")) + " -alpha set -channel A -fx 'i/w' +channel " + Quote(Src("png"))));
  }
  std::string Src(const std::string& ext) const { return fDir.File("src." + ext); }

  // Our decode (alpha kept) equals ImageMagick's, pixel for pixel.
  void ExpectSameAsImageMagick(const std::string& file) {
    // An ASSERT in this helper leaves only the helper, not the test, so a caller's loop goes on
    // with its next file; the file name in each message tells which one failed.
    TDecoded d;
    Decode(codecs::DecodeBMPStream, ReadFileBytes(file), d);
    ASSERT_FALSE(d.Aborted) << file;
    EXPECT_EQ(RgbaBytes(d.Bitmap, d.Mask.get()), imtest::DecodeRGBA(file)) << file;
  }

  ScratchDir fDir;
};

TEST_F(BMPFiles, NetpbmFilesOfEveryDepthAndTheOS2Form) {
  for (const std::string bpp : {"1", "4", "8", "24"}) {
    // Each depth takes a source whose colours fit it: the thresholded picture at 1 bit, 12 colours
    // at 4, 200 at 8 and the full picture at 24.
    const std::string source = bpp == "1" ? Src("pbm") : bpp == "24" ? Src("ppm") : Src(bpp == "4" ? "12.ppm" : "200.ppm");
    for (const std::string form : {"", "-os2 "}) {
      const std::string out = fDir.File("netpbm" + bpp + (form.empty() ? "" : "os2") + ".bmp");
      ASSERT_TRUE(RunCommand("/usr/bin/ppmtobmp -quiet " + form + "-bpp=" + bpp + " " + Quote(source) + " > " + Quote(out)));
      ExpectSameAsImageMagick(out);
    }
  }
}

TEST_F(BMPFiles, ImageMagickFormsRunLengthBitFieldsAndAlpha) {
  struct TForm {
    const char* Name;
    // The output name is appended directly to this string, so it must end either in a format
    // prefix such as BMP3: or in a blank.
    std::string Args;
  };
  const TForm forms[] = {
      {"bmp2.bmp", Quote(Src("ppm")) + " BMP2:"},
      {"bmp3.bmp", Quote(Src("ppm")) + " BMP3:"},
      {"argb32.bmp", Quote(Src("png")) + " "},
      {"rle8.bmp", Quote(Src("200.ppm")) + " -compress RLE BMP3:"},
      {"rgb565.bmp", Quote(Src("ppm")) + " -define bmp:subtype=RGB565 "},
      {"rgb555.bmp", Quote(Src("ppm")) + " -define bmp:subtype=RGB555 "},
  };
  for (const TForm& f : forms) {
    ASSERT_TRUE(imtest::Convert(f.Args + Quote(fDir.File(f.Name)))) << f.Name;
    ExpectSameAsImageMagick(fDir.File(f.Name));
  }
}

TEST_F(BMPFiles, FourBitAlphaFieldsScaleToFullRange) {
  // ImageMagick reads 4-bit channels without filling the low bits (15 as 240);
  // ours are scaled to the full range, so a fully opaque pixel stays opaque.
  const std::string file = fDir.File("argb4444.bmp");
  ASSERT_TRUE(imtest::Convert(Quote(Src("png")) + " -define bmp:subtype=ARGB4444 " + Quote(file)));
  TDecoded d;
  Decode(codecs::DecodeBMPStream, ReadFileBytes(file), d);
  ASSERT_FALSE(d.Aborted);
  ASSERT_TRUE(d.Mask);
  const TBytes ours = RgbaBytes(d.Bitmap, d.Mask.get());
  const TBytes theirs = imtest::DecodeRGBA(file);
  ASSERT_EQ(ours.size(), theirs.size());
  // Their value carries the 4 bits in its high half, and repeating them in the low half is the
  // full-range scaling: 0xA0 becomes 0xAA, and 0xF0 becomes 0xFF.
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], (theirs[i] & 0xF0) | theirs[i] >> 4) << i;
}

// ---- the writer

struct TWriteCase {
  const char* Name;
  int32_t BitsPerSample, SamplesPerPixel;
  imageio::TIOBMPCompression Compression;
  imageio::TIOBMPVersion Version;
  // The bits per pixel expected in the file. The record gives bits per sample, so the 24 of a
  // colour file is compared as 8.
  int FileBits;
};

TEST_F(BMPFiles, WrittenFilesAreReadSilentlyByBmptopnmAsWeReadThem) {
  if (!HaveTool("/usr/bin/bmptopnm")) TW_SKIP_MISSING("netpbm missing");
  TDecoded source;
  // The lambda creates the file before ReadFileBytes opens it. It uses EXPECT because an ASSERT
  // returns without a value, which a function returning a string cannot do.
  Decode(codecs::DecodeBMPStream, ReadFileBytes([&] {
           const std::string f = fDir.File("in.bmp");
           EXPECT_TRUE(imtest::Convert(Quote(Src("ppm")) + " BMP3:" + Quote(f)));
           return f;
         }()),
         source);
  ASSERT_FALSE(source.Aborted);
  using namespace imageio;
  const TWriteCase cases[] = {
      {"1", 1, 1, ioBMP_UNCOMPRESSED, ioBMP_BM3, 1},   {"4", 4, 1, ioBMP_UNCOMPRESSED, ioBMP_BM3, 4},
      {"4rle", 4, 1, ioBMP_RLE, ioBMP_BM3, 4},         {"8", 8, 1, ioBMP_UNCOMPRESSED, ioBMP_BM3, 8},
      {"8rle", 8, 1, ioBMP_RLE, ioBMP_BM3, 8},         {"24", 8, 3, ioBMP_UNCOMPRESSED, ioBMP_BM3, 24},
      {"os2-8", 8, 1, ioBMP_UNCOMPRESSED, ioBMP_BMOS2V1, 8},
  };
  for (const TWriteCase& c : cases) {
    imageio::TImageParams p;
    p.SetBitsPerSample(c.BitsPerSample);
    p.SetSamplesPerPixel(c.SamplesPerPixel);
    p.SetBMP_Compression(c.Compression);
    p.SetBMP_Version(c.Version);
    p.SetDpi(300);
    const TEncoded e = Encode(codecs::EncodeBMPStream, source.Bitmap, p);
    ASSERT_EQ(e.Result, 1) << c.Name;
    ASSERT_FALSE(e.Aborted) << c.Name;
    const std::string file = fDir.File(std::string("ours") + c.Name + ".bmp");
    testsupport::WriteFileBytes(file, e.Bytes);
    if (c.Compression == ioBMP_RLE) {
      // A run-length stream closes with the end-of-bitmap pair 0, 1.
      EXPECT_EQ((TBytes{e.Bytes.end() - 2, e.Bytes.end()}), (TBytes{0, 1})) << c.Name;
    }
    const std::string complaints = fDir.File("complaints.txt");
    ASSERT_TRUE(RunCommand("/usr/bin/bmptopnm -quiet " + Quote(file) + " > " + Quote(file + ".pnm") + " 2> " + Quote(complaints)))
        << c.Name;
    // Whatever bmptopnm writes to its error output is a complaint about the file, even when it
    // still converts it.
    EXPECT_TRUE(ReadFileBytes(complaints).empty()) << c.Name;
    TDecoded back;
    Decode(codecs::DecodeBMPStream, e.Bytes, back);
    ASSERT_FALSE(back.Aborted) << c.Name;
    EXPECT_EQ(back.Params.BitsPerSample(), c.FileBits > 8 ? 8 : c.FileBits) << c.Name;
    // Two independent paths from the same bytes must agree: our reader, and bmptopnm followed by
    // ImageMagick. At low depths the colours may differ from the source, so the source is not the
    // reference.
    EXPECT_EQ(RgbaBytes(back.Bitmap, nullptr), imtest::DecodeRGBA(file + ".pnm")) << c.Name;
    // The old OS/2 header has no resolution fields, so the 300 dpi cannot come back from it.
    if (c.Version != ioBMP_BMOS2V1) {
      EXPECT_EQ(back.Params.DpiX(), 300) << c.Name;
    }
  }
}

TEST_F(BMPFiles, AlphaIsWrittenAtThirtyTwoBitsOnlyWhenTransparencyIsHandled) {
  TDecoded source;
  const std::string in = fDir.File("argb.bmp");
  ASSERT_TRUE(imtest::Convert(Quote(Src("png")) + " " + Quote(in)));
  Decode(codecs::DecodeBMPStream, ReadFileBytes(in), source);
  ASSERT_TRUE(source.Mask);
  // The decoder hands the alpha out as a separate mask, while the encoder is given only the
  // bitmap. Without this copy there would be no transparency to write.
  raster::CopyFromTPxMask(*source.Bitmap.AlphaChannel(), source.Mask.get());
  for (const bool handle : {true, false}) {
    imageio::TImageParams p;
    // Three samples are asked for, yet the file comes back with four in both rounds; only the
    // presence of a mask depends on the handle argument.
    p.SetSamplesPerPixel(3);
    const TEncoded e = Encode(codecs::EncodeBMPStream, source.Bitmap, p, nullptr, handle);
    ASSERT_EQ(e.Result, 1);
    TDecoded back;
    Decode(codecs::DecodeBMPStream, e.Bytes, back);
    EXPECT_EQ(back.Params.SamplesPerPixel(), 4);
    EXPECT_EQ(bool(back.Mask), handle);
    if (handle) {
      EXPECT_EQ(RgbaBytes(back.Bitmap, back.Mask.get()), RgbaBytes(source.Bitmap, source.Mask.get()));
    }
  }
}

TEST(BMPWriter, APaletteRasterTooRichForFourBitsIsQuantizedNotCopied) {
  raster::TPxBitmap b(64, 2, raster::px8p);
  for (int32_t i = 0; i < 64; ++i) {
    // The record is filled blue first: entry 0 is {0, 0, 255}, which is the red end, and entry 63
    // is {252, 0, 3}, the blue end. The 64 colours exceed the 16 of a 4-bit file, and an index
    // merely cut to 4 bits would turn 16 into 0.
    b.SetPaletteEntry(i, raster::TRGB{uint8_t(i * 4), 0, uint8_t(255 - i * 4)});
    b.GetScanline(0)[i] = b.GetScanline(1)[i] = uint8_t(i);
  }
  imageio::TImageParams p;
  p.SetBitsPerSample(4);
  const TEncoded e = Encode(codecs::EncodeBMPStream, b, p);
  ASSERT_EQ(e.Result, 1);
  EXPECT_EQ(p.ColorMapCount(), 16);
  TDecoded back;
  Decode(codecs::DecodeBMPStream, e.Bytes, back);
  ASSERT_FALSE(back.Aborted);
  // The red end stays red and the blue end blue: no index wrapped into another colour.
  EXPECT_GT(Rgb(back.Bitmap, 0, 0)[0], 200);
  EXPECT_GT(Rgb(back.Bitmap, 63, 0)[2], 200);
}

TEST(BMPWriter, AShortWritingStreamSetsTheAbortFlag) {
  raster::TPxBitmap b(40, 30, raster::px24RGB);
  b.FillBytes(0x33);
  // A 40 x 30 raster at 24 bits has 3600 bytes of pixels. The limits stop the stream before the
  // first byte, inside the headers and among the rows, and each has to set the flag and give the
  // result 0.
  for (const int64_t limit : {int64_t(0), int64_t(20), int64_t(500)}) {
    imageio::TImageParams p;
    const TEncoded e = Encode(codecs::EncodeBMPStream, b, p, nullptr, false, limit);
    EXPECT_TRUE(e.Aborted) << limit;
    EXPECT_EQ(e.Result, 0) << limit;
  }
}

}  // namespace
