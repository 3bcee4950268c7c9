// The Targa reader and writer against netpbm and ImageMagick: pamtotga and
// ImageMagick files, the four origins, our files read by tgatoppm and
// ImageMagick, the writer's depths and extension area, hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/pnm/PNMCodec.h"
#include "codecs/tga/TGACodec.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace codectest;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

// The TgaFiles tests skip when this is false. The TgaWriter and TgaReader tests build their input
// in memory and don't ask for the tools.
bool HaveTools() { return HaveTool("/usr/bin/pamtotga") && HaveTool("/usr/bin/tgatoppm") && imtest::HaveImageMagick(); }

// An 18-byte header of the given type and depth, no colour map.
TBytes TgaHeader(uint8_t type, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor = 0) {
  // Bytes left at 0 are the ID length (0), the map flag (1) and the map's first index, length and
  // entry size (3 to 7). Tests that need a colour map fill those in afterwards. Sizes are
  // little-endian, low byte first.
  TBytes b(18, 0);
  b[2] = type;
  b[12] = uint8_t(width);
  b[13] = uint8_t(width >> 8);
  b[14] = uint8_t(height);
  b[15] = uint8_t(height >> 8);
  b[16] = depth;
  b[17] = descriptor;
  return b;
}

// Bits and samples are stored in the caller's p, and the writer may change p further, so a test
// can look at p afterwards to see what was really written. Samples counts colour channels; alpha
// comes in through mask, which may be null.
TEncoded EncodeTga(raster::TPxBitmap& b, imageio::TImageParams& p, int bits, int samples,
                   const raster::TPxMask* mask = nullptr) {
  p.SetBitsPerSample(bits);
  p.SetSamplesPerPixel(samples);
  return Encode(codecs::EncodeTGAStream, b, p, mask);
}

class TgaFiles : public ::testing::Test {
 protected:
  // A fatal failure here keeps gtest from running the test body, so the tests can take the files
  // as present.
  void SetUp() override {
    if (!HaveTools()) TW_SKIP_MISSING("netpbm or ImageMagick missing");
    // This file comes first because the other four are derived from it. The gradient runs from top
    // to bottom, so its 21 rows hold at most 21 colours, few enough for a 256-entry colour map to
    // hold them without loss.
    ASSERT_TRUE(imtest::Convert("-size 37x21 gradient:orange-navy -depth 8 " + Quote(File("src.ppm"))));
    ASSERT_TRUE(imtest::Convert(Quote(File("src.ppm")) + " -colors 200 " + Quote(File("200.ppm"))));
    ASSERT_TRUE(imtest::Convert(Quote(File("src.ppm")) + " -colorspace gray -depth 8 " + Quote(File("g.pgm"))));
    ASSERT_TRUE(imtest::Convert(Quote(File("src.ppm")) + " -colors 16 " + Quote(File("16.ppm"))));
    ASSERT_TRUE(imtest::Convert(Quote(File("src.ppm")) + " -colors 2 " + Quote(File("2.ppm"))));
    Decode(codecs::DecodePXMStream, ReadFileBytes(File("src.ppm")), fSource);
  }
  std::string File(const std::string& name) const { return dir.File(name); }
  ScratchDir dir;
  TDecoded fSource;
};

TEST_F(TgaFiles, NetpbmAndImageMagickFilesDecodeExactly) {
  // The source suits the option: few colours for -cmap, grey for -mono. pamtotga writes run-length
  // data unless told -norle, so the mapped, grey and true-colour forms are read both packed and
  // raw.
  const std::pair<const char*, const char*> netpbm[] = {{"-cmap", "200.ppm"},         {"-cmap -norle", "200.ppm"},
                                                        {"-mono", "g.pgm"},           {"-mono -norle", "g.pgm"},
                                                        {"-rgb", "src.ppm"},          {"-rgb -norle", "src.ppm"}};
  for (const auto& [options, source] : netpbm) {
    SCOPED_TRACE(options);
    ASSERT_TRUE(RunCommand("/usr/bin/pamtotga " + std::string(options) + " " + Quote(File(source)) + " > " +
                           Quote(File("t.tga")) + " 2>/dev/null"));
    TDecoded d;
    Decode(codecs::DecodeTGAStream, ReadFileBytes(File("t.tga")), d);
    ASSERT_FALSE(d.Aborted);
    // The expected pixels come from the source picture and not from the Targa file, so the reader
    // is held to what pamtotga was given. There is no tolerance.
    EXPECT_EQ(RgbaBytes(d.Bitmap, d.Mask.get()), imtest::DecodeRGBA(File(source)));
  }
  // ImageMagick's RGBA files, raw and run-length, decode as ImageMagick decodes them once it
  // applies the origin they record (its reader only notes it).
  const std::string png = File("a.png");
  // Alpha rises from 0 in column 0 to 39/40 in the last column. It varies along the row, so a
  // reader that drops or shifts alpha gives different bytes.
  ASSERT_TRUE(imtest::Convert("-size 40x10 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel -depth 8 " +
                              Quote(png)));
  for (const char* compress : {"None", "RLE"}) {
    SCOPED_TRACE(compress);
    const std::string tga = File(std::string("a") + compress + ".tga");
    ASSERT_TRUE(imtest::Convert(Quote(png) + " -type TrueColorAlpha -compress " + std::string(compress) + " " +
                                Quote(tga)));
    TDecoded d;
    Decode(codecs::DecodeTGAStream, ReadFileBytes(tga), d);
    ASSERT_FALSE(d.Aborted);
    ASSERT_TRUE(d.Mask);
    ASSERT_TRUE(imtest::Convert(Quote(tga) + " -auto-orient " + Quote(File("upright.png"))));
    EXPECT_EQ(RgbaBytes(d.Bitmap, d.Mask.get()), imtest::DecodeRGBA(File("upright.png")));
  }
}

TEST_F(TgaFiles, DescriptorBitsFlipTheRowsAsPamflipDoes) {
  ASSERT_TRUE(RunCommand("/usr/bin/pamtotga -rgb -norle " + Quote(File("src.ppm")) + " > " + Quote(File("t.tga")) +
                         " 2>/dev/null"));
  const TBytes base = ReadFileBytes(File("t.tga"));
  TDecoded plain;
  Decode(codecs::DecodeTGAStream, base, plain);
  // Bit 0x10 of the descriptor swaps left and right, 0x20 swaps top and bottom, and both together
  // turn the picture by 180 degrees.
  const std::pair<uint8_t, const char*> flips[] = {{0x10, "-lr"}, {0x20, "-tb"}, {0x30, "-r180"}};
  for (const auto& [bit, flip] : flips) {
    SCOPED_TRACE(flip);
    TBytes changed = base;
    // Toggling with XOR makes the change relative to the origin pamtotga recorded, whichever it
    // was. The pixel data stays as it is, so the decoded picture must turn.
    changed[17] ^= bit;
    TDecoded d;
    Decode(codecs::DecodeTGAStream, changed, d);
    ASSERT_FALSE(d.Aborted);
    ASSERT_TRUE(RunCommand("/usr/bin/pamflip " + std::string(flip) + " " + Quote(File("src.ppm")) + " > " +
                           Quote(File("f.ppm")) + " 2>/dev/null"));
    EXPECT_EQ(RgbaBytes(d.Bitmap, nullptr), imtest::DecodeRGBA(File("f.ppm")));
  }
}

TEST_F(TgaFiles, OurFilesReadInTgatoppmAndImageMagickAsWritten) {
  // Type is the image type expected in byte 2 of the file: 1 mapped, 2 true colour, and 9, 10 and
  // 11 the run-length forms of mapped, true colour and grey.
  struct TCase {
    const char* Name;
    int Bits, Samples;
    bool Grey, Compressed;
    uint8_t Type;
    const char* Reference;
  };
  // The third and fourth cases both ask for 8 bits and one sample. The Grey flag alone decides
  // between a grey file (11) and a colour-mapped one (9).
  const TCase cases[] = {{"24-bit RLE", 8, 3, false, true, 10, "src.ppm"},
                         {"24-bit raw", 8, 3, false, false, 2, "src.ppm"},
                         {"8-bit grey RLE", 8, 1, true, true, 11, "g.pgm"},
                         {"8-bit mapped RLE", 8, 1, false, true, 9, "src.ppm"},
                         // 16 and 2 colours are written as 8-bit colour-mapped files with short maps
                         {"4-bit mapped raw", 4, 1, false, false, 1, "16.ppm"},
                         {"4-bit mapped RLE", 4, 1, false, true, 9, "16.ppm"},
                         {"1-bit of two colours", 1, 1, false, true, 9, "2.ppm"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    imageio::TImageParams p;
    p.SetTGA_GrayLevel(c.Grey);
    p.SetTGA_Compressed(c.Compressed);
    p.SetTGA_Descriptor("made here");
    TDecoded source;
    Decode(codecs::DecodePXMStream, ReadFileBytes(File(c.Reference)), source);
    const TEncoded e = EncodeTga(source.Bitmap, p, c.Bits, c.Samples);
    ASSERT_EQ(e.Result, 1);
    EXPECT_EQ(e.Bytes[2], c.Type);
    const std::string tail = "TRUEVISION-XFILE.";
    // This has to come before the iterator arithmetic below, which steps 18 bytes back from the
    // end.
    ASSERT_GT(e.Bytes.size(), 18u);
    // The signature is 17 characters and a closing zero byte, the last 18 bytes of the file. A
    // reader finds the extension area through the footer that ends with it.
    EXPECT_EQ(std::string(e.Bytes.end() - 18, e.Bytes.end() - 1), tail);
    EXPECT_EQ(e.Bytes.back(), 0);
    WriteFileBytes(File("o.tga"), e.Bytes);
    ASSERT_TRUE(
        RunCommand("/usr/bin/tgatoppm " + Quote(File("o.tga")) + " > " + Quote(File("o.ppm")) + " 2>/dev/null"));
    const TBytes expected = imtest::DecodeRGBA(File(c.Reference));
    // Three readers must agree with the reference picture: tgatoppm, ImageMagick and the project's
    // own. An error shared by our writer and reader would still show in the first two.
    EXPECT_EQ(imtest::DecodeRGBA(File("o.ppm")), expected);
    EXPECT_EQ(imtest::DecodeRGBA(File("o.tga")), expected);
    TDecoded back;
    Decode(codecs::DecodeTGAStream, e.Bytes, back);
    ASSERT_FALSE(back.Aborted);
    EXPECT_EQ(RgbaBytes(back.Bitmap, nullptr), expected);
    EXPECT_EQ(back.Params.TGA_Descriptor(), "made here");
  }
}

TEST(TgaWriter, ARasterWithAlphaIsWrittenAsUncompressed32Bits) {
  raster::TPxBitmap b;
  ASSERT_TRUE(b.Allocate(3, 2, raster::px24RGB));
  b.FillBytes(40);
  raster::TPxMask mask;
  mask.AllocateBits(3, 2, 8);
  mask.Fill(255);
  // A single odd value off the first column shows whether mask and pixels stay aligned. Pixel (2,
  // 1), in the other row, must keep 255.
  mask.SetPixel(1, 0, 7);
  imageio::TImageParams p;
  p.SetTGA_Compressed(true);
  const TEncoded e = EncodeTga(b, p, 8, 3, &mask);
  ASSERT_EQ(e.Result, 1);
  // Compression was asked for above; the writer drops it for a raster with alpha and clears the
  // flag in the caller's parameters.
  EXPECT_FALSE(p.TGA_Compressed());
  EXPECT_EQ(e.Bytes[2], 2);
  // The request was 8 bits by 3 samples; the mask adds 8 bits of alpha, giving 32.
  EXPECT_EQ(e.Bytes[16], 32);
  // 0x28 is 0x20, rows stored from the top, plus 8, the number of alpha bits.
  EXPECT_EQ(e.Bytes[17], 0x28);
  TDecoded back;
  Decode(codecs::DecodeTGAStream, e.Bytes, back);
  ASSERT_TRUE(back.Mask);
  EXPECT_EQ(back.Mask->GetPixel(1, 0), 7);
  EXPECT_EQ(back.Mask->GetPixel(2, 1), 255);
}

TEST(TgaWriter, ExtensionAreaFieldsComeBackAndLongDescriptorsAreCut) {
  raster::TPxBitmap b;
  ASSERT_TRUE(b.Allocate(2, 2, raster::px24RGB));
  imageio::TImageParams p;
  p.SetTGA_Descriptor(std::string(400, 'd'));
  p.SetTGA_Author("An Author");
  p.SetTGA_ImageName("A Job");
  p.SetTGA_Background({10, 20, 30});
  // The format keeps aspect ratio and gamma as quotients of two 16-bit integers. 1.5 is 3/2 and
  // 1.8 is 9/5, so both can come back exactly.
  p.SetTGA_AspectRatio(1.5);
  p.SetTGA_Gamma(1.8);
  p.SetTGA_Date(imageio::TPxDateTime{45000.5});
  const TEncoded e = EncodeTga(b, p, 8, 3);
  ASSERT_EQ(e.Result, 1);
  // Byte 0 is the length of the ID field, where 255 is the most one byte can state. The 400
  // characters are cut to fit, and 254 of them come back as text below.
  EXPECT_EQ(e.Bytes[0], 255);
  TDecoded back;
  Decode(codecs::DecodeTGAStream, e.Bytes, back);
  ASSERT_FALSE(back.Aborted);
  const imageio::TImageParams& r = back.Params;
  EXPECT_EQ(r.TGA_Descriptor(), std::string(254, 'd'));
  EXPECT_EQ(r.TGA_Author(), "An Author");
  EXPECT_EQ(r.TGA_ImageName(), "A Job");
  EXPECT_EQ(r.TGA_Background(), (raster::TRGB{10, 20, 30}));
  EXPECT_DOUBLE_EQ(r.TGA_AspectRatio(), 1.5);
  EXPECT_DOUBLE_EQ(r.TGA_Gamma(), 1.8);
  EXPECT_DOUBLE_EQ(r.TGA_Date().Value, 45000.5);
  // Without a footer the defaults stand.
  TDecoded bare;
  // The last 26 bytes are the footer: two 4-byte offsets and the 18-byte signature. The extension
  // area is still in the data, but nothing points to it any more.
  Decode(codecs::DecodeTGAStream, TBytes(e.Bytes.begin(), e.Bytes.end() - 26), bare);
  ASSERT_FALSE(bare.Aborted);
  EXPECT_DOUBLE_EQ(bare.Params.TGA_AspectRatio(), 1.0);
  EXPECT_DOUBLE_EQ(bare.Params.TGA_Gamma(), 2.2);
  EXPECT_EQ(bare.Params.TGA_Author(), "");
}

TEST(TgaWriter, OneSampleDepthsGiveRealPictures) {
  raster::TPxBitmap bilevel;
  // Nine pixels need two bytes a row, so the last pixel sits in the top bit of the second byte and
  // tests the step across the byte boundary.
  ASSERT_TRUE(bilevel.Allocate(9, 1, raster::px1g));
  bilevel.GetScanline(0)[0] = 0xF0;  // four white, five black
  bilevel.GetScanline(0)[1] = 0;
  raster::TPxBitmap grey;
  ASSERT_TRUE(grey.Allocate(9, 1, raster::px24RGB));
  grey.FillBytes(123);
  struct TCase {
    const char* Name;
    // The cases refer to the rasters without copying them, so bilevel is encoded twice and must
    // come through the first encoding unchanged.
    raster::TPxBitmap& Bitmap;
    int Bits;
    uint8_t Type, Depth;
    std::array<uint8_t, 3> First;
  };
  // Bits is what the caller asks for, Depth what the file records: 1, 8 and 16 all end as 8. The
  // parameters are left at their defaults, which give the run-length types 9 and 11.
  const TCase cases[] = {{"bilevel at 8 bits", bilevel, 8, 9, 8, {255, 255, 255}},
                         {"bilevel at 1 bit", bilevel, 1, 9, 8, {255, 255, 255}},
                         {"16-bit grey", grey, 16, 11, 8, {123, 123, 123}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    imageio::TImageParams p;
    const TEncoded e = EncodeTga(c.Bitmap, p, c.Bits, 1);
    ASSERT_EQ(e.Result, 1);
    EXPECT_EQ(e.Bytes[2], c.Type);
    EXPECT_EQ(e.Bytes[16], c.Depth);
    TDecoded back;
    Decode(codecs::DecodeTGAStream, e.Bytes, back);
    ASSERT_FALSE(back.Aborted);
    const TBytes rgba = RgbaBytes(back.Bitmap, nullptr);
    EXPECT_EQ((std::array<uint8_t, 3>{rgba[0], rgba[1], rgba[2]}), c.First);
    // The grey raster is 123 throughout and has no black pixel to look for.
    if (c.Bits != 16) {
      EXPECT_EQ(rgba[4 * 8], 0);  // the last pixel black
    }
  }
}

// 16-bit grey files hold grey and alpha; 16-bit colours spread 5 bits over the full range;
// 4-bit colour-mapped rows (what this writer once made) read as packed indices.
TEST(TgaReader, SixteenBitGreyAlphaFiveBitColoursAndFourBitIndices) {
  struct TCase {
    const char* Name;
    TBytes Bytes;
    std::vector<uint8_t> Rgba;  // both pixels
    bool Mask;
  };
  TBytes greyAlpha = TgaHeader(3, 16, 2, 1, 0x28);
  // Each pixel is a grey byte and then an alpha byte: 0x50 opaque, then 0xC8 with alpha 0x40.
  greyAlpha.insert(greyAlpha.end(), {0x50, 0xFF, 0xC8, 0x40});
  TBytes greyAlphaRle = TgaHeader(11, 16, 2, 1, 0x28);
  // In 0x81 the top bit marks a run and the low seven bits hold the count less one, so the one
  // grey and alpha pair stands for two pixels.
  greyAlphaRle.insert(greyAlphaRle.end(), {0x81, 0xC8, 0x40});
  TBytes colours = TgaHeader(2, 16, 2, 1, 0x20);
  // Little-endian words 0x7FFF and 0x4210. The first has 31 in all three 5-bit fields, which
  // becomes 255; the second has 16 in each, and 16 * 255 / 31 rounds to 132.
  colours.insert(colours.end(), {0xFF, 0x7F, 0x10, 0x42});
  TBytes indices = TgaHeader(1, 4, 3, 1, 0x20);
  indices[1] = 1;
  indices[5] = 3;
  indices[7] = 24;
  // Three map entries in blue, green, red order make red, green and blue. The row 0x21 0x00 is
  // read high half first: index 2 is blue, index 1 green, and the third pixel takes the high half
  // of the next byte.
  indices.insert(indices.end(), {0, 0, 255, 0, 255, 0, 255, 0, 0, 0x21, 0x00});
  const TCase cases[] = {
      {"grey and alpha", greyAlpha, {0x50, 0x50, 0x50, 0xFF, 0xC8, 0xC8, 0xC8, 0x40}, true},
      {"grey and alpha, run-length", greyAlphaRle, {0xC8, 0xC8, 0xC8, 0x40, 0xC8, 0xC8, 0xC8, 0x40}, true},
      {"5-bit colours", colours, {255, 255, 255, 255, 132, 132, 132, 255}, false},
      {"4-bit indices", indices, {0, 0, 255, 255, 0, 255, 0, 255}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDecoded d;
    Decode(codecs::DecodeTGAStream, c.Bytes, d);
    ASSERT_FALSE(d.Aborted);
    EXPECT_EQ(d.Mask != nullptr, c.Mask);
    const TBytes rgba = RgbaBytes(d.Bitmap, d.Mask.get());
    // The 4-bit picture is three pixels wide, so the comparison stops after the two pixels listed.
    EXPECT_EQ(TBytes(rgba.begin(), rgba.begin() + 8), c.Rgba);
  }
}

TEST(TgaReader, ColourMapsShortRowsAndHostileHeaders) {
  // A map starting at 254 with 4 entries of 24 bits: entries 254 and 255 kept, the rest skipped.
  TBytes mapped = TgaHeader(1, 8, 2, 1, 0x20);
  mapped[1] = 1;
  mapped[3] = 254;
  mapped[5] = 4;
  mapped[7] = 24;
  // The 12 map bytes must all be passed over, even those of the two entries beyond 255, or the
  // pixel indices 255 and 254 would be read from the wrong place. Entry 255 is 4, 5, 6, stored
  // blue first, so the first pixel is red 6, green 5, blue 4.
  mapped.insert(mapped.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 255, 254});
  TDecoded d;
  Decode(codecs::DecodeTGAStream, mapped, d);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(Rgb(d.Bitmap, 0, 0), (std::array<uint8_t, 3>{6, 5, 4}));
  EXPECT_EQ(Rgb(d.Bitmap, 1, 0), (std::array<uint8_t, 3>{3, 2, 1}));
  // A short row after a whole one is black where the data ends, and the reader says so.
  TBytes shortRow = TgaHeader(2, 24, 2, 2, 0x20);
  // Two rows of two pixels need 12 bytes and 10 are given. The second row has one whole pixel and
  // a single byte of the next; that partial pixel comes out fully black and does not keep the 6.
  shortRow.insert(shortRow.end(), {50, 60, 70, 1, 2, 3, 9, 8, 7, 6});
  TDecoded s;
  Decode(codecs::DecodeTGAStream, shortRow, s);
  ASSERT_FALSE(s.Aborted) << s.Why;
  EXPECT_EQ(Rgb(s.Bitmap, 0, 0), (std::array<uint8_t, 3>{70, 60, 50}));
  EXPECT_EQ(Rgb(s.Bitmap, 0, 1), (std::array<uint8_t, 3>{7, 8, 9}));
  EXPECT_EQ(Rgb(s.Bitmap, 1, 1), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_FALSE(s.Warning.empty());
  // Data that ends inside the first row holds no picture.
  TBytes partFirstRow = TgaHeader(2, 24, 2, 1);
  // The row needs 6 bytes and has 4. Unlike the case above, no whole row came before the end, so
  // the reader aborts and leaves the bitmap empty.
  partFirstRow.insert(partFirstRow.end(), {50, 60, 70, 80});
  TDecoded p;
  Decode(codecs::DecodeTGAStream, partFirstRow, p);
  EXPECT_TRUE(p.Aborted);
  EXPECT_TRUE(p.Bitmap.IsEmpty());
  // The wording is compared exactly, so a change to the reader's message must be made here too.
  EXPECT_EQ(p.Why, "the Targa data ends before its first row: it holds no picture");

  TBytes farMap = TgaHeader(1, 8, 4, 4);
  farMap[1] = 1;
  // The map claims 65535 entries from index 65000, which runs past what 16 bits can count, and the
  // file holds none of them.
  farMap[3] = uint8_t(65000 & 0xFF);
  farMap[4] = uint8_t(65000 >> 8);
  farMap[5] = 0xFF;
  farMap[6] = 0xFF;
  farMap[7] = 24;
  TBytes oddEntry = TgaHeader(1, 8, 4, 4);
  oddEntry[1] = 1;
  oddEntry[5] = 2;
  oddEntry[7] = 20;
  // Header and two bytes make 20, less than the 26 bytes of a footer, so there is no room for one.
  // The pixel itself needs three bytes.
  TBytes footer20 = TgaHeader(2, 24, 1, 1);
  footer20.insert(footer20.end(), {0, 0});
  struct TCase {
    const char* Name;
    TBytes Bytes;
    bool Aborts;
  };
  // A refused file must leave no raster behind as well as report the abort. The 65535 by 65535
  // header would need about 12.9 billion bytes of pixels from a file of 18.
  const TCase cases[] = {{"a map starting at 65000, no pixel data after it", farMap, true},
                         {"a map entry of 20 bits", oddEntry, true},
                         {"run-length depth 4", TgaHeader(9, 4, 4, 4), true},
                         {"run-length depth 1", TgaHeader(11, 1, 4, 4), true},
                         {"type 5", TgaHeader(5, 8, 4, 4), true},
                         {"depth 12", TgaHeader(2, 12, 4, 4), true},
                         {"a 20-byte file, its one pixel cut short", footer20, true},
                         {"beyond the decode limits", TgaHeader(2, 24, 65535, 65535), true},
                         {"a short header", TBytes(10, 2), true}};
  for (const TCase& c : cases) {
    TDecoded h;
    Decode(codecs::DecodeTGAStream, c.Bytes, h);
    EXPECT_EQ(h.Aborted, c.Aborts) << c.Name;
    if (c.Aborts) {
      EXPECT_TRUE(h.Bitmap.IsEmpty()) << c.Name;
    }
  }
  // The probe wants a known type and depth and a size, and restores the position.
  const std::pair<TBytes, bool> probes[] = {{TgaHeader(2, 24, 1, 1), true},
                                            {TgaHeader(2, 24, 0, 1), false},
                                            {TgaHeader(4, 24, 1, 1), false},
                                            {TBytes(17, 0), false}};
  for (const auto& [bytes, expected] : probes) {
    raster::TPxMemStream stream(bytes);
    EXPECT_EQ(codecs::ProbeTGAStream(stream), expected);
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(TgaReader, ThirtyTwoBitFilesWhoseAlphaIsAll0LoadWithoutAMask) {
  TBytes b = TgaHeader(2, 32, 2, 1);
  // Pixels are stored blue, green, red, alpha, and both alpha bytes are 0. Taken as a mask they
  // would make the whole picture transparent; the reader gives the colours without one.
  b.insert(b.end(), {1, 2, 3, 0, 4, 5, 6, 0});
  TDecoded d;
  Decode(codecs::DecodeTGAStream, b, d);
  ASSERT_FALSE(d.Aborted);
  EXPECT_FALSE(d.Mask);
  EXPECT_EQ(Rgb(d.Bitmap, 1, 0), (std::array<uint8_t, 3>{6, 5, 4}));
}

}  // namespace
