// The PNG writer: every colour type, depth and interlace checked by pngcheck,
// exact round trips through ImageMagick (large pictures of every kind of row
// through every filter too), resolution, background, texts, the palette rules
// with transparency, and short writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codecs/png/PNGCodec.h"
#include "raster/core/PxAbort.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxRasterThreads.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace codectest;
using testsupport::ScratchDir;

// A colourful 23 x 11 raster with an alpha ramp from left to right.
void Pattern(raster::TPxBitmap& b, raster::TPxMask& alpha) {
  // The factors keep each value within a byte: 22 * 11 = 242, 10 * 23 = 230 and 32 * 7 = 224. No
  // value wraps, so all 253 pixels have different colours, which the palette test counts on.
  b.Allocate(23, 11, raster::px24RGB);
  alpha.AllocateBits(23, 11, 8);
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 23; ++x) {
      uint8_t* p = b.GetScanline(y) + 3 * x;
      p[0] = uint8_t(x * 11), p[1] = uint8_t(y * 23), p[2] = uint8_t((x + y) * 7);
      // Column 0 gets alpha 0 and the last column 242, so the ramp holds fully transparent pixels
      // but no fully opaque one.
      alpha.SetPixel(x, y, x * 11);
    }
}

class PNGWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imtest::HaveImageMagick() || !HaveTool("/usr/bin/pngcheck")) TW_SKIP_MISSING("ImageMagick or pngcheck missing");
    Pattern(fBitmap, fAlpha);
  }
  // Writes with the record's options; the file's name.
  std::string Write(const std::string& name, imageio::TImageParams& p, const raster::TPxMask* alpha = nullptr,
                    raster::TPxBitmap* bitmap = nullptr) {
    // Without a bitmap of its own, a call writes the fixture's pattern.
    const TEncoded e = Encode(codecs::EncodePNGStream, bitmap ? *bitmap : fBitmap, p, alpha);
    // GoogleTest's ASSERT macros work only in functions returning void, so these are EXPECTs and
    // the file is written even after a failure.
    EXPECT_EQ(e.Result, 1) << name;
    EXPECT_FALSE(e.Aborted) << name;
    const std::string file = fDir.File(name);
    testsupport::WriteFileBytes(file, e.Bytes);
    return file;
  }
  // pngcheck -vp's report (chunks and palette); empty when it found a fault.
  std::string Check(const std::string& file) {
    const auto out = imtest::CommandOutput("/usr/bin/pngcheck -vp " + Quote(file));
    const std::string text(out.begin(), out.end());
    // With an empty report, a caller's search for an expected phrase fails too, so a fault found
    // by pngcheck fails the test without a separate check.
    return text.find("No errors detected") == std::string::npos ? std::string() : text;
  }

  ScratchDir fDir;
  raster::TPxBitmap fBitmap;
  raster::TPxMask fAlpha;
};

TEST_F(PNGWriter, EveryColourTypeDepthAndInterlacePassesPngcheck) {
  struct TCase {
    int32_t Bits, Samples;
    bool Alpha;
    // The phrase pngcheck must print for the layout the writer chose, which need not be the one
    // requested: 4 bits on this colourful raster still give an 8-bit palette.
    const char* Expect;
  };
  const TCase cases[] = {
      {8, 3, false, "24-bit RGB"}, {8, 3, true, "32-bit RGB+alpha"}, {1, 1, false, "1-bit grayscale"},
      {8, 1, false, "8-bit palette"}, {8, 1, true, "8-bit palette"}, {4, 1, false, "8-bit palette"},
      {16, 1, false, "8-bit palette"},  // a 16-bit grey request on a colour raster
  };
  for (const bool interlaced : {false, true})
    for (const TCase& c : cases) {
      imageio::TImageParams p;
      p.SetBitsPerSample(c.Bits);
      p.SetSamplesPerPixel(c.Samples);
      p.SetPNG_Interlaced(interlaced);
      p.SetPNG_Filter(imageio::ioPNG_FILTER_ALL);
      const std::string file = Write("t.png", p, c.Alpha ? &fAlpha : nullptr);
      const std::string report = Check(file);
      EXPECT_NE(report.find(c.Expect), std::string::npos) << c.Bits << "/" << c.Samples << " " << report;
      // "non-interlaced" contains "interlaced", so finding the shorter word proves nothing until
      // the longer one is ruled out.
      EXPECT_EQ(report.find("interlaced") != std::string::npos && report.find("non-interlaced") == std::string::npos,
                interlaced)
          << report;
    }
  raster::TPxBitmap grey(23, 11, raster::px16g);
  // The largest sample is 22 * 2800 + 10 = 61610, which still fits 16 bits.
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 23; ++x) raster::SetPixelWord(grey, x, y, uint16_t(x * 2800 + y));
  // Both depths write to the same name. 16 has to come last, because the sample check after the
  // loop reads that file.
  for (const int32_t bits : {8, 16}) {
    imageio::TImageParams p;
    p.SetBitsPerSample(bits);
    p.SetSamplesPerPixel(1);
    const std::string report = Check(Write("grey.png", p, nullptr, &grey));
    EXPECT_NE(report.find(std::to_string(bits) + "-bit grayscale"), std::string::npos) << report;
  }
  // 16-bit grey keeps its samples whole.
  const TBytes high = imtest::DecodeRGBA(fDir.File("grey.png"), 16);
  // At x 22 of the first row the sample is 61600, or 0xF0A0, so the expected high byte is 0xF0.
  EXPECT_EQ(high[4 * 22], uint8_t((22 * 2800) >> 8));
}

TEST_F(PNGWriter, RgbAndRgbaRoundTripExactly) {
  raster::TPxBitmap withAlpha;
  withAlpha.Assign(fBitmap);
  const TBytes expected = RgbaBytes(fBitmap, &fAlpha);
  imageio::TImageParams p;
  // Every byte is compared, including the colours of column 0, where the alpha is 0.
  EXPECT_EQ(imtest::DecodeRGBA(Write("rgba.png", p, &fAlpha)), expected);
  EXPECT_EQ(imtest::DecodeRGBA(Write("rgb.png", p)), RgbaBytes(fBitmap, nullptr));
  // A fully opaque mask writes no alpha channel.
  raster::TPxMask opaque;
  opaque.AllocateBits(23, 11, 8);
  opaque.Fill(255);
  EXPECT_NE(Check(Write("opaque.png", p, &opaque)).find("24-bit RGB,"), std::string::npos);
}

TEST_F(PNGWriter, ResolutionBackgroundLevelAndTexts) {
  imageio::TImageParams p;
  // PNG stores pixels per metre: 300 / 0.0254 is 11811.02, written as 11811.
  p.SetDpi(300);
  // The first member of TRGB is blue: 10, 20, 30 must show up as red 0x1e, green 0x14 and blue
  // 0x0a.
  p.SetPNG_Background(raster::TRGB{10, 20, 30});
  p.SetPNG_Compression(42);  // clamped to 9
  // Keys and values are paired by position. The second key is empty and the fourth has no value,
  // so two of the four are written.
  p.PNG_TextKeys() = {"Title", "", "Author", "Third"};
  // The value is UTF-8, while tEXt holds Latin-1: the two bytes C3 A9 must arrive as the single
  // byte E9.
  p.PNG_TextValues() = {"Caf\xc3\xa9", "skipped", "Pemberlake"};
  const std::string report = Check(Write("meta.png", p));
  EXPECT_NE(report.find("11811x11811 pixels/meter"), std::string::npos) << report;
  EXPECT_NE(report.find("red = 0x001e, green = 0x0014, blue = 0x000a"), std::string::npos) << report;
  EXPECT_NE(report.find("maximum compression"), std::string::npos) << report;
  const auto count = [&](const std::string& what) {
    size_t n = 0;
    // The search resumes one byte past the last hit, so each occurrence is counted once and the
    // loop ends.
    for (size_t at = report.find(what); at != std::string::npos; at = report.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("chunk tEXt"), 2u) << report;  // the empty key is skipped, the key without a value too
  const auto bytes = testsupport::ReadFileBytes(fDir.File("meta.png"));
  // The length 10 has to be given because the key and the text are separated by a zero byte, where
  // a plain C string would end: 5 + 1 + 4 bytes.
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Title\0Caf\xe9", 0, 10), std::string::npos);
}

TEST_F(PNGWriter, APaletteWithTransparencyHasTheBackgroundAsEntryZero) {
  imageio::TImageParams p;
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(1);
  // This record is used again for the two smaller pictures below, so they get the same background.
  p.SetPNG_Background(raster::TRGB{1, 2, 3});
  const std::string file = Write("pal.png", p, &fAlpha);
  const std::string report = Check(file);
  EXPECT_NE(report.find("0:  (  3,  2,  1) = (0x03,0x02,0x01)"), std::string::npos) << report;
  EXPECT_NE(report.find("chunk tRNS at"), std::string::npos);
  // The background chunk of a palette image names an entry instead of a colour, and here it must
  // be entry 0.
  EXPECT_NE(report.find("index = 0"), std::string::npos) << report;
  // The picture's 242 partly transparent colours fit the other entries: each keeps its
  // alpha (the tRNS chunk lists the background and all of them).
  EXPECT_NE(report.find("243 transparency entries"), std::string::npos) << report;
  const TBytes rgba = imtest::DecodeRGBA(file);
  const TBytes want = RgbaBytes(fBitmap, &fAlpha);
  ASSERT_EQ(rgba.size(), want.size());
  for (size_t i = 0; i < rgba.size(); i += 4) {
    EXPECT_EQ(rgba[i + 3], want[i + 3]) << i / 4;
    // Pixels with alpha 0 are not held to their colour, only to their alpha. These are the 11
    // pixels of column 0; the other 253 - 11 = 242 and the background make the 243 entries.
    if (want[i + 3] != 0) {
      EXPECT_TRUE(std::equal(&rgba[i], &rgba[i] + 3, &want[i])) << i / 4;
    }
  }

  // More colours with their alpha than the palette holds: 255 quantized ones, pixels less
  // than half opaque fully transparent, the others opaque.
  raster::TPxBitmap many(32, 16, raster::px24RGB);
  raster::TPxMask ramp;
  ramp.AllocateBits(32, 16, 8);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      uint8_t* px = many.GetScanline(y) + 3 * x;
      // The first two channels alone tell all 32 * 16 = 512 pixels apart, twice what a palette can
      // hold.
      px[0] = uint8_t(x * 8), px[1] = uint8_t(y * 16), px[2] = uint8_t(x * y);
      ramp.SetPixel(x, y, x * 8);
    }
  const std::string quantized = Write("many.png", p, &ramp, &many);
  // With the other entries opaque, tRNS needs to list only entry 0.
  EXPECT_NE(Check(quantized).find("1 transparency entry"), std::string::npos) << Check(quantized);
  const TBytes back0 = imtest::DecodeRGBA(quantized);
  // The limit lies between x 15, with alpha 120 and so transparent, and x 16, with alpha 128 and
  // so opaque.
  for (int32_t x = 0; x < 32; ++x) EXPECT_EQ(back0[size_t(4 * x + 3)], x * 8 < 128 ? 0 : 255) << x;

  // A palette raster keeps its own colours, shifted by one entry.
  raster::TPxBitmap indexed(4, 1, raster::px8p);
  for (int32_t i = 0; i < 4; ++i) {
    indexed.SetPaletteEntry(i, raster::TRGB{uint8_t(60 * i), 0, 0});
    indexed.GetScanline(0)[i] = uint8_t(i);
  }
  raster::TPxMask opaque;
  opaque.AllocateBits(4, 1, 8);
  opaque.Fill(255);
  // One transparent pixel is enough to make the writer reserve entry 0, which is what moves the
  // raster's own colours up by one.
  opaque.SetPixel(0, 0, 0);
  const TBytes back = imtest::DecodeRGBA(Write("indexed.png", p, &opaque, &indexed));
  // Pixel 0 takes the background, red 3, green 2, blue 1, with alpha 0. The others keep 60, 120
  // and 180, which land in blue because that is TRGB's first member.
  EXPECT_EQ(back, (TBytes{3, 2, 1, 0, 0, 0, 60, 255, 0, 0, 120, 255, 0, 0, 180, 255}));
}

// Pictures large enough for several bands of image data, of every kind of row.
enum class TLargeKind { Rgb, Rgba, Grey8, Grey16, Palette, Bilevel };

// A smooth picture with some noise, so that every filter has its own bytes to write.
uint8_t Level(int32_t x, int32_t y, int32_t channel) {
  // The products wrap as unsigned numbers and the shift keeps the top 4 bits, so the noise is 0 to
  // 15 and the same on every run.
  const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(channel) * 97u) >> 28;
  // The sum can pass 255 and then wraps: 250 + 10 becomes 4. Such jumps do no harm, as the same
  // function also supplies the expected pixels.
  return uint8_t((x / 3 + y / 2 + channel * 60) % 256 + noise);
}

// Picture and options are set together, since the depth asked for has to match the raster for the
// round trip to be exact. The mask is filled only for Rgb and Rgba.
void LargePicture(TLargeKind kind, raster::TPxBitmap& b, raster::TPxMask& alpha, imageio::TImageParams& p) {
  p.SetSamplesPerPixel(kind == TLargeKind::Rgb || kind == TLargeKind::Rgba ? 3 : 1);
  p.SetBitsPerSample(kind == TLargeKind::Grey16 ? 16 : kind == TLargeKind::Bilevel ? 1 : 8);
  switch (kind) {
    case TLargeKind::Rgb:
    case TLargeKind::Rgba:
      b.Allocate(800, 700, raster::px24RGB);
      alpha.AllocateBits(800, 700, 8);
      for (int32_t y = 0; y < 700; ++y)
        for (int32_t x = 0; x < 800; ++x) {
          uint8_t* px = b.GetScanline(y) + 3 * x;
          for (int32_t c = 0; c < 3; ++c) px[c] = Level(x, y, c);
          alpha.SetPixel(x, y, Level(x, y, 3));
        }
      return;
    case TLargeKind::Grey8:
    case TLargeKind::Palette:
      b.Allocate(1500, 1000, kind == TLargeKind::Grey8 ? raster::px8g : raster::px8p);
      // The entries all differ in their first member, so a wrong index always shows as a wrong
      // colour.
      if (kind == TLargeKind::Palette)
        for (int32_t i = 0; i < 256; ++i) b.SetPaletteEntry(i, raster::TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
      for (int32_t y = 0; y < 1000; ++y)
        for (int32_t x = 0; x < 1500; ++x) b.GetScanline(y)[x] = Level(x, y, 0);
      return;
    case TLargeKind::Grey16:
      b.Allocate(1000, 800, raster::px16g);
      for (int32_t y = 0; y < 800; ++y)
        for (int32_t x = 0; x < 1000; ++x) raster::SetPixelWord(b, x, y, uint16_t(Level(x, y, 0) * 256 + Level(x, y, 1)));
      return;
    case TLargeKind::Bilevel:
      b.Allocate(4000, 3000, raster::px1g);
      // One byte holds 8 pixels, so 500 bytes cover the 4000 pixels of a row.
      for (int32_t y = 0; y < 3000; ++y)
        for (int32_t x = 0; x < 500; ++x) b.GetScanline(y)[x] = Level(x, y, 0);
      return;
  }
}

// The pixels as ImageMagick should read them: 8-bit RGBA, 16-bit grey (most significant
// byte first) or 8-bit grey.
TBytes ExpectedPixels(TLargeKind kind, raster::TPxBitmap& b, const raster::TPxMask& alpha) {
  if (kind == TLargeKind::Rgb || kind == TLargeKind::Palette) return RgbaBytes(b, nullptr);
  if (kind == TLargeKind::Rgba) return RgbaBytes(b, &alpha);
  TBytes out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < b.Width(); ++x) {
      if (kind == TLargeKind::Grey8) out.push_back(row[x]);
      // The leftmost pixel is the top bit of its byte: x 0 tests 0x80 and x 7 tests 0x01.
      if (kind == TLargeKind::Bilevel) out.push_back((row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0);
      // The raster keeps the low byte first, so the two are swapped to match the big-endian output
      // asked of ImageMagick.
      if (kind == TLargeKind::Grey16) out.push_back(row[2 * x + 1]), out.push_back(row[2 * x]);
    }
  }
  return out;
}

TBytes DecodedPixels(TLargeKind kind, const std::string& file) {
  if (kind == TLargeKind::Rgb || kind == TLargeKind::Rgba || kind == TLargeKind::Palette)
    return imtest::DecodeRGBA(file);
  const std::string depth = kind == TLargeKind::Grey16 ? " -depth 16 -endian MSB" : " -depth 8";
  // The gray: format is bare samples without a header, one per pixel, so the output can be
  // compared directly with ExpectedPixels.
  return imtest::CommandOutput("/usr/bin/convert " + Quote(file) + depth + " gray:-");
}

TEST_F(PNGWriter, LargePicturesOfEveryKindReadBackExactlyThroughEveryFilter) {
  using enum imageio::TIOPNGFilter;
  struct TCase {
    TLargeKind Kind;
    imageio::TIOPNGFilter Filter;
    int32_t Level;
  };
  // The cases are a selection, not every combination. Each filter appears at least once with Rgb,
  // and the compression levels are spread from 0 to 9.
  const TCase cases[] = {
      {TLargeKind::Rgb, ioPNG_FILTER_NONE, 5},      {TLargeKind::Rgb, ioPNG_FILTER_SUB, 1},
      {TLargeKind::Rgb, ioPNG_FILTER_UP, 6},        {TLargeKind::Rgb, ioPNG_FILTER_AVG, 9},
      {TLargeKind::Rgb, ioPNG_FILTER_PAETH, 0},     {TLargeKind::Rgb, ioPNG_FILTER_ALL, 5},
      {TLargeKind::Rgba, ioPNG_FILTER_ALL, 3},      {TLargeKind::Rgba, ioPNG_FILTER_PAETH, 5},
      {TLargeKind::Grey8, ioPNG_FILTER_AVG, 5},     {TLargeKind::Grey8, ioPNG_FILTER_ALL, 7},
      {TLargeKind::Grey16, ioPNG_FILTER_SUB, 5},    {TLargeKind::Grey16, ioPNG_FILTER_ALL, 2},
      {TLargeKind::Palette, ioPNG_FILTER_NONE, 5},  {TLargeKind::Palette, ioPNG_FILTER_UP, 9},
      {TLargeKind::Bilevel, ioPNG_FILTER_PAETH, 5}, {TLargeKind::Bilevel, ioPNG_FILTER_ALL, 5},
  };
  for (const TCase& c : cases) {
    const std::string what = std::to_string(int(c.Kind)) + " filter " + std::to_string(int(c.Filter));
    raster::TPxBitmap b;
    raster::TPxMask alpha;
    imageio::TImageParams p;
    LargePicture(c.Kind, b, alpha, p);
    p.SetPNG_Filter(c.Filter);
    p.SetPNG_Compression(c.Level);
    // LargePicture fills the mask for Rgb as well, but only Rgba passes it on.
    const raster::TPxMask* mask = c.Kind == TLargeKind::Rgba ? &alpha : nullptr;
    TEncoded many, one;
    {
      // The thread count holds while this object lives. The inner braces end it before the
      // single-threaded run sets its own.
      const raster::TEncodeThreadsScope threads(8);
      many = Encode(codecs::EncodePNGStream, b, p, mask);
    }
    {
      const raster::TEncodeThreadsScope threads(1);
      one = Encode(codecs::EncodePNGStream, b, p, mask);
    }
    ASSERT_EQ(many.Result, 1) << what;
    // Equal bytes also vouch for the second run, so only the first is checked and decoded below.
    // EXPECT_TRUE on a comparison keeps megabytes of pixels out of a failure message.
    EXPECT_TRUE(many.Bytes == one.Bytes) << what << ": the threads changed the bytes";
    const std::string file = fDir.File("large.png");
    testsupport::WriteFileBytes(file, many.Bytes);
    EXPECT_FALSE(Check(file).empty()) << what;
    EXPECT_TRUE(DecodedPixels(c.Kind, file) == ExpectedPixels(c.Kind, b, alpha)) << what;
  }
}

TEST_F(PNGWriter, AShortWritingStreamSetsTheAbortFlag) {
  // The signature and IHDR chunk take 33 bytes, so a limit of 40 lets the header through and stops
  // soon after it, while 0 stops the very first write.
  for (const int64_t limit : {int64_t(0), int64_t(40), int64_t(200)}) {
    imageio::TImageParams p;
    bool aborted = false;
    try {
      // The failure may come back as the flag or as an EAbort exception, and either one counts.
      aborted = Encode(codecs::EncodePNGStream, fBitmap, p, nullptr, false, limit).Aborted;
    } catch (const raster::EAbort&) {
      aborted = true;
    }
    EXPECT_TRUE(aborted) << limit;
  }
}

}  // namespace
