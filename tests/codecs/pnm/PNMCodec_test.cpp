// The any-map reader and writer and the wireless bitmap reader against netpbm
// and ImageMagick: plain and raw forms, maxvals other than 255 and 65535,
// comments, the writer's forms read by pamfile, and hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/pnm/PNMCodec.h"
#include "raster/core/PxLimits.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace codectest;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;

// A literal becomes a std::string on the way in and ends at its first zero byte, so the raw
// samples written in these tests are all non-zero.
TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

// The native flag goes into d.Params before the call because the decoder reads its wishes from the
// same object it fills with the header's fields.
void DecodePnm(TDecoded& d, const TBytes& bytes, bool native = false, bool headerOnly = false) {
  d.Params.SetIsNativePixelFormat(native);
  Decode(codecs::DecodePXMStream, bytes, d, false, headerOnly);
}

// One netpbm tool stands for the package: pamdepth and pamfile are run below without a check of
// their own.
bool HaveNetpbm() { return HaveTool("/usr/bin/pnmtoplainpnm") && imtest::HaveImageMagick(); }

// Gives each test a scratch directory of its own holding one picture in three forms, src.ppm,
// src.pgm and src.pbm.
class PnmFiles : public ::testing::Test {
 protected:
  // The grey and bilevel files are made from src.ppm, so that conversion has to come first. A
  // failed assertion here keeps the test body from running on missing files.
  void SetUp() override {
    if (!HaveNetpbm()) TW_SKIP_MISSING("netpbm or ImageMagick missing");
    // A width of 37 is no multiple of 8, so a raw bilevel row takes 5 bytes with 3 spare bits, and
    // a reader that ignores the padding goes wrong from the second row on.
    ASSERT_TRUE(imtest::Convert("-size 37x21 gradient:orange-navy -depth 8 " + Quote(File("src.ppm"))));
    ASSERT_TRUE(imtest::Convert(Quote(File("src.ppm")) + " -colorspace gray -depth 8 " + Quote(File("src.pgm"))));
    ASSERT_TRUE(imtest::Convert(Quote(File("src.ppm")) + " -threshold 50% " + Quote(File("src.pbm"))));
  }
  std::string File(const std::string& name) const { return dir.File(name); }
  ScratchDir dir;
};

TEST_F(PnmFiles, PlainAndRawFormsDecodeAliketoImageMagicksPixels) {
  for (const char* ext : {"pbm", "pgm", "ppm"}) {
    SCOPED_TRACE(ext);
    const std::string raw = File(std::string("src.") + ext), plain = File(std::string("plain.") + ext);
    ASSERT_TRUE(RunCommand("/usr/bin/pnmtoplainpnm " + Quote(raw) + " > " + Quote(plain) + " 2>/dev/null"));
    TDecoded a, b;
    DecodePnm(a, ReadFileBytes(raw));
    DecodePnm(b, ReadFileBytes(plain));
    ASSERT_FALSE(a.Aborted);
    ASSERT_FALSE(b.Aborted);
    // The extension is wrapped in a std::string to compare text and not pointers. Without the
    // native flag grey files come out as 24-bit colour too; bilevel ones keep one bit.
    EXPECT_EQ(a.Bitmap.PixelFormat(), std::string(ext) == "pbm" ? raster::px1g : raster::px24RGB);
    // The raw form is held against ImageMagick and the plain form against the raw one, so a
    // failure tells which of the two readers is off.
    EXPECT_EQ(RgbaBytes(a.Bitmap, nullptr), imtest::DecodeRGBA(raw));
    EXPECT_EQ(RgbaBytes(b.Bitmap, nullptr), RgbaBytes(a.Bitmap, nullptr));
  }
}

// Maxvals 15 and 1023 in both raw forms scale to 8 bits as ImageMagick scales them.
TEST_F(PnmFiles, OtherMaxvalsScaleInBothRawForms) {
  // 15 keeps a sample in one byte, while 1023 is above 255 and makes each sample two bytes, high
  // byte first, so both sample widths are scaled.
  for (const char* ext : {"pgm", "ppm"})
    for (const char* maxval : {"15", "1023"}) {
      SCOPED_TRACE(std::string(ext) + " " + maxval);
      const std::string file = File(std::string("m") + maxval + "." + ext);
      ASSERT_TRUE(RunCommand("/usr/bin/pamdepth " + std::string(maxval) + " " + Quote(File(std::string("src.") + ext)) +
                             " > " + Quote(file) + " 2>/dev/null"));
      TDecoded d;
      DecodePnm(d, ReadFileBytes(file));
      ASSERT_FALSE(d.Aborted);
      EXPECT_EQ(RgbaBytes(d.Bitmap, nullptr), imtest::DecodeRGBA(file));
    }
}

TEST_F(PnmFiles, Native16BitColourRoundTripsByteForByte) {
  const std::string file = File("deep.ppm");
  // The inner quotes keep the shell from reading the parentheses. Samples such as 40000, 0x9C40,
  // have unlike high and low bytes, so a swapped byte order shows.
  ASSERT_TRUE(imtest::Convert("-size 23x9 gradient:'rgb(1,2,3)-rgb(65000,40000,777)' -depth 16 " + Quote(file)));
  const TBytes bytes = ReadFileBytes(file);
  TDecoded d;
  DecodePnm(d, bytes, true);
  ASSERT_EQ(d.Bitmap.PixelFormat(), raster::px48RGB);
  EXPECT_EQ(d.Params.BitsPerSample(), 16);
  // Bits and samples choose the form the encoder writes; 16 and 3 ask for raw colour with two-byte
  // samples.
  d.Params.SetBitsPerSample(16);
  d.Params.SetSamplesPerPixel(3);
  const TEncoded e = Encode(codecs::EncodePXMStream, d.Bitmap, d.Params);
  ASSERT_EQ(e.Result, 1);
  // The samples after each header are the same bytes.
  const size_t samples = size_t(23) * 9 * 6;
  // 23 x 9 pixels of 6 bytes are 1242 bytes. The comparison counts back from the end because the
  // two headers may differ in length, and a shorter output would put the iterator before the
  // buffer.
  ASSERT_GE(e.Bytes.size(), samples);
  EXPECT_TRUE(std::equal(bytes.end() - samples, bytes.end(), e.Bytes.end() - samples));
  testsupport::WriteFileBytes(File("back.ppm"), e.Bytes);
  EXPECT_EQ(imtest::DecodeRGBA(File("back.ppm"), 16), imtest::DecodeRGBA(file, 16));
}

TEST_F(PnmFiles, TheWritersFormsReadInPamfileAndImageMagick) {
  TDecoded colour;
  DecodePnm(colour, ReadFileBytes(File("src.ppm")));
  // Pamfile is a piece of the line pamfile prints, searched for within its output, so the file
  // name in front of it does not matter.
  struct TCase {
    const char* Name;
    int Bits, Samples;
    const char* Magic;
    const char* Pamfile;
  };
  const TCase cases[] = {{"bilevel", 1, 1, "P4", "PBM raw, 37 by 21"},
                         {"grey", 8, 1, "P5", "PGM raw, 37 by 21  maxval 255"},
                         {"colour", 8, 3, "P6", "PPM raw, 37 by 21  maxval 255"},
                         {"colour 16", 16, 3, "P6", "PPM raw, 37 by 21  maxval 65535"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // One params object serves all four cases, so each pass sets both fields again; the raster
    // stays 24-bit colour and the encoder has to convert it to the form asked for.
    colour.Params.SetBitsPerSample(c.Bits);
    colour.Params.SetSamplesPerPixel(c.Samples);
    // A line end inside a comment would cut it short and leave "by us" standing in the header as
    // data. The second text looks like a header of its own and must stay behind its comment sign.
    colour.Params.PXM_Comments() = {"made\nby us", "P6 1 1 255"};
    const TEncoded e = Encode(codecs::EncodePXMStream, colour.Bitmap, colour.Params);
    ASSERT_EQ(e.Result, 1);
    EXPECT_EQ(std::string(e.Bytes.begin(), e.Bytes.begin() + 2), c.Magic);
    const std::string file = File("out.pnm");
    testsupport::WriteFileBytes(file, e.Bytes);
    // Error output is merged in so that a refusal by pamfile appears in the failure message.
    const auto info = imtest::CommandOutput("/usr/bin/pamfile " + Quote(file) + " 2>&1");
    EXPECT_NE(std::string(info.begin(), info.end()).find(c.Pamfile), std::string::npos)
        << std::string(info.begin(), info.end());
    // Our reader reads it back with its comments, line ends turned into blanks.
    TDecoded back;
    DecodePnm(back, e.Bytes);
    ASSERT_FALSE(back.Aborted);
    EXPECT_EQ(back.Params.PXM_Comments(), (std::vector<std::string>{"made by us", "P6 1 1 255"}));
    EXPECT_EQ(RgbaBytes(back.Bitmap, nullptr), imtest::DecodeRGBA(file));
    // Bilevel and grey lose colour on the way out, so a comparison with the source raster holds
    // for the 8-bit colour form and not for those.
    if (c.Bits == 8 && c.Samples == 3) {
      EXPECT_EQ(RgbaBytes(back.Bitmap, nullptr), RgbaBytes(colour.Bitmap, nullptr));
    }
  }
}

TEST(PnmReader, CommentsBeforeAndBetweenTheNumbersAreCollected) {
  TDecoded d;
  // The header gives 2 x 1 pixels and maxval 255, and a single line end separates it from the
  // samples. The second sample, 0x20, is also the code of a blank and must still be read as a
  // sample.
  DecodePnm(d, Text("# first\nP5\n#second  \n2 # third\n1\n255\n\x10\x20"));
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(d.Params.PXM_Comments(), (std::vector<std::string>{"first", "second", "third"}));
  // A grey sample is spread over all three colour channels.
  EXPECT_EQ(Rgb(d.Bitmap, 1, 0), (std::array<uint8_t, 3>{0x20, 0x20, 0x20}));
  // A comment glued to the magic number or to a number, as netpbm and ImageMagick read it.
  const TBytes glued = Text("P3#glued\n2 1#w\n255\n255 0 0 0 0 255\n");
  // The probe has to accept what the reader accepts, or a file with a glued comment would not be
  // recognised at all.
  raster::TPxMemStream probe(glued);
  EXPECT_TRUE(codecs::ProbePXMStream(probe));
  TDecoded g;
  DecodePnm(g, glued);
  ASSERT_FALSE(g.Aborted);
  EXPECT_EQ(g.Params.PXM_Comments(), (std::vector<std::string>{"glued", "w"}));
  EXPECT_EQ(Rgb(g.Bitmap, 0, 0), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(Rgb(g.Bitmap, 1, 0), (std::array<uint8_t, 3>{0, 0, 255}));
}

TEST(PnmReader, SamplesAboveMaxvalCountAsMaxval) {
  TDecoded d;
  // With maxval 10 the sample 5 gives 5 * 255 / 10 = 127.5, stored as 127; 99 is cut to 10 first
  // and gives 255 instead of overflowing the byte.
  DecodePnm(d, Text("P2 3 1 10\n5 10 99\n"));
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(Rgb(d.Bitmap, 0, 0)[0], 127);
  EXPECT_EQ(Rgb(d.Bitmap, 1, 0)[0], 255);
  EXPECT_EQ(Rgb(d.Bitmap, 2, 0)[0], 255);
}

TEST(PnmReader, HeaderOnlyFillsTheFieldsWithoutARaster) {
  TDecoded d;
  // No samples follow the header. Maxval 1023 needs two bytes per sample, which is why 16 bits are
  // reported and not 10.
  DecodePnm(d, Text("P6 300 200 1023\n"), false, true);
  EXPECT_FALSE(d.Aborted);
  EXPECT_TRUE(d.Bitmap.IsEmpty());
  EXPECT_EQ(d.Params.Width(), 300);
  EXPECT_EQ(d.Params.BitsPerSample(), 16);
  EXPECT_EQ(d.Params.SamplesPerPixel(), 3);
}

TEST(PnmReader, HostileHeadersFailCleanly) {
  const std::string millionDigits(1000000, '7');
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  // 4294967297 is 2^32 + 1 and would wrap to a plausible width of 1 in 32 bits. 65535 x 65535
  // passes as two numbers, but comes to more than 4 thousand million pixels.
  const TCase cases[] = {
      {"a width of a million digits", "P5 " + millionDigits + " 2 255\n"},
      {"a width that overflows", "P5 4294967297 2 255\n"},
      {"maxval 0", "P5 2 2 0\n\1\1\1\1"},
      {"maxval above 65535", "P6 2 2 65536\n"},
      {"no height", "P5 2"},
      {"height 0", "P4 8 0\n"},
      {"another magic", "P7 2 2 255\n"},
      {"beyond the decode limits", "P4 65535 65535\n"},
  };
  for (const TCase& c : cases) {
    TDecoded d;
    DecodePnm(d, Text(c.Bytes));
    EXPECT_TRUE(d.Aborted) << c.Name;
    EXPECT_TRUE(d.Bitmap.IsEmpty()) << c.Name;
  }
  // Short data keeps the rows read.
  TDecoded shortData;
  // Three of the six samples are there: row 0 is complete and row 1 is half filled. The raster
  // keeps the height of the header, and the missing samples are no reason to abort.
  DecodePnm(shortData, Text("P5 2 3 255\n\x10\x10\x20"));
  EXPECT_FALSE(shortData.Aborted);
  EXPECT_EQ(shortData.Bitmap.Height(), 3);
  EXPECT_EQ(Rgb(shortData.Bitmap, 0, 0)[0], 0x10);
}

TEST(PnmReader, TheProbeWantsAMagicAndASizeAndRestoresThePosition) {
  struct TCase {
    std::string Bytes;
    bool Expected;
  };
  // The last two cases bound the work of the probe: a number or a run of blanks 100000 characters
  // long is turned down, even with a valid header behind the blanks.
  const TCase cases[] = {{"P6 1 1 255\n", true},
                         {"# made\nP1\n# x\n3 2\n", true},
                         {"P6 0 1 255\n", false},
                         {"P6 1", false},
                         {"P8 1 1 255\n", false},
                         {"hello world 1 2", false},
                         {"P5 " + std::string(100000, '9') + " 1 255\n", false},
                         {std::string(100000, ' ') + "P5 1 1 255\n", false}};
  for (const TCase& c : cases) {
    const TBytes b = Text(c.Bytes);
    raster::TPxMemStream s(b);
    EXPECT_EQ(codecs::ProbePXMStream(s), c.Expected) << c.Bytes.substr(0, 20);
    // Holds for refused input too, since the next probe or the decoder goes on with the same
    // stream.
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(PnmWriter, ABilevelFormFromAColourRasterIsReducedFirst) {
  raster::TPxBitmap b;
  ASSERT_TRUE(b.Allocate(10, 1, raster::px24RGB));
  for (int32_t x = 0; x < 10; ++x) {
    const uint8_t v = x < 5 ? 20 : 230;
    std::memset(b.GetScanline(0) + 3 * x, v, 3);
  }
  imageio::TImageParams p;
  p.SetBitsPerSample(1);
  p.SetSamplesPerPixel(1);
  const TEncoded e = Encode(codecs::EncodePXMStream, b, p);
  ASSERT_EQ(e.Result, 1);
  const std::string head = "P4 10 1\n";
  // Ten pixels at one bit each take two bytes. The exact size also shows that no comment or maxval
  // was written.
  ASSERT_EQ(e.Bytes.size(), head.size() + 2);
  EXPECT_EQ(std::string(e.Bytes.begin(), e.Bytes.begin() + long(head.size())), head);
  EXPECT_EQ(e.Bytes[head.size()], 0xF8);  // five dark pixels black
  // Pixels 8 and 9 are the top two bits of the second byte and white is 0; the mask leaves out the
  // six padding bits.
  EXPECT_EQ(e.Bytes[head.size() + 1] & 0xC0, 0);
}

TEST(PnmWriter, AStreamThatRefusesBytesSetsTheAbortFlag) {
  raster::TPxBitmap b;
  ASSERT_TRUE(b.Allocate(40, 40, raster::px24RGB));
  imageio::TImageParams p;
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(3);
  // The last argument limits how many bytes the stream takes: 500, against 40 x 40 x 3 = 4800
  // bytes of samples, so the refusal comes in the middle of the raster.
  const TEncoded e = Encode(codecs::EncodePXMStream, b, p, nullptr, false, 500);
  EXPECT_EQ(e.Result, 0);
  EXPECT_TRUE(e.Aborted);
}

TEST(WbmpReader, A300PixelWideFileFromNetpbmDecodesExactly) {
  if (!HaveTool("/usr/bin/pbmtowbmp") || !imtest::HaveImageMagick()) TW_SKIP_MISSING("netpbm missing");
  ScratchDir dir;
  const std::string pbm = dir.File("w.pbm"), wbmp = dir.File("w.wbmp");
  // Sizes in this format are stored seven bits to a byte with the high bit set when another byte
  // follows, so 300 becomes 0x82 0x2C. A width below 128 would not reach the second byte.
  ASSERT_TRUE(imtest::Convert("-size 300x17 gradient:white-black -threshold 40% " + Quote(pbm)));
  ASSERT_TRUE(RunCommand("/usr/bin/pbmtowbmp " + Quote(pbm) + " > " + Quote(wbmp) + " 2>/dev/null"));
  TDecoded d;
  Decode(codecs::DecodeWBMPStream, ReadFileBytes(wbmp), d);
  ASSERT_FALSE(d.Aborted);
  EXPECT_EQ(d.Bitmap.Width(), 300);
  EXPECT_EQ(RgbaBytes(d.Bitmap, nullptr), imtest::DecodeRGBA(pbm));
}

TEST(WbmpReader, BadHeadersFailCleanly) {
  // The bytes are the type, the fixed header, the width and the height, followed by the rows where
  // there are some.
  const TBytes cases[] = {
      {0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x01},  // width 2^28 - 1
      {1, 0, 2, 2, 0, 0},                    // type 1
      {0, 1, 2, 2, 0, 0},                    // a fixed header
      {0, 0, 0, 2},                          // width 0
      {0, 0, 0x81, 0x81, 0x81, 0x81, 0x01},  // a five-byte integer
      {0, 0, 8},                             // no height
  };
  for (const TBytes& b : cases) {
    TDecoded d;
    Decode(codecs::DecodeWBMPStream, b, d);
    EXPECT_TRUE(d.Aborted);
    EXPECT_TRUE(d.Bitmap.IsEmpty());
  }
}

}  // namespace
