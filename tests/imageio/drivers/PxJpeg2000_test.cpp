// The JPEG 2000 driver: probes, round trips with opacity, rate and progression
// order as OpenJPEG's own dump shows them, component layouts (precision, sign,
// YCbCr, subsampling, four components) and hostile code streams.
#include "imageio/drivers/PxJpeg2000.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/imageio/ImageMagick.h"
#include "tests/imageio/LargestAllocation.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/drivers/PxOpjStream.h"
#include "tests/imageio/ImageIOFixture.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxLimits.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using namespace raster;

namespace {

// Progress keeps a pointer to the Aborting flag beside it, so the two must live together. The
// atomic member already rules out copying a TRun, which would leave the pointer aimed at the old
// object.
struct TRun {
  std::atomic<bool> Aborting{false};
  codecs::TProgressRec Progress;
  TRun() { Progress.Aborting = &Aborting; }
};

// Runs the driver's encoder into memory. The record is passed by reference because the encoder can
// change it, as the one-bit test checks. An abort does not show in the returned bytes, so a caller
// that cares passes aborted.
std::vector<uint8_t> Encode(TPxBitmap& b, TImageParams& params, int32_t format, bool* aborted = nullptr) {
  TPxMemoryStream out;
  TRun run;
  EncodeJ2000Stream(out, b, params, format, run.Progress);
  if (aborted) *aborted = run.Aborting;
  return out.Bytes();
}

// Decodes bytes; false when the abort flag was set.
bool Decode(const std::vector<uint8_t>& bytes, TPxBitmap& b, TImageParams& params, bool headerOnly = false) {
  TPxMemStream in(bytes);
  TRun run;
  DecodeJ2000Stream(in, b, params, headerOnly, run.Progress);
  return !run.Aborting;
}

// Fills the raster with colours that differ between neighbours, the sums wrapping at 256: pixel
// (1, 0) gets 9, 1, 255. With alpha, each pixel whose x + y divides by 3 is fully transparent and
// the others get 40 * x, also wrapped, so x = 7 gives 24.
void FillPattern(TPxBitmap& b, bool withAlpha) {
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      SetPixelRGB24(b, x, y, TRGB{uint8_t(x * 9), uint8_t(y * 13 + x), uint8_t(255 - x * y)});
      if (withAlpha) SetAlpha(b, x, y, uint8_t((x + y) % 3 == 0 ? 0 : 40 * x));
    }
  // The plane now holds zeros, so its Full flag must be off; the JP2 round trip checks that the
  // decoded plane has it off too.
  if (withAlpha) b.AlphaChannel()->SetFull(false);
}

// Compares through GetPixelAsRGB, so rasters such as px1g can be checked as well as 24-bit ones.
// ASSERT leaves only this helper at the first difference; the calling test carries on.
void ExpectSamePixels(TPxBitmap& a, TPxBitmap& b, bool alpha) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      ASSERT_EQ(GetPixelAsRGB(a, x, y), GetPixelAsRGB(b, x, y)) << x << "," << y;
      if (alpha) {
        ASSERT_EQ(GetAlpha(a, x, y), GetAlpha(b, x, y)) << x << "," << y;
      }
    }
}

// ---- code streams made directly with OpenJPEG -------------------------------------

struct TComp {
  // dx and dy are the spacing of the samples on the image grid: 1 is full resolution, 2 is one
  // sample for two pixels in that direction.
  uint32_t dx = 1, dy = 1, prec = 8;
  bool sgnd = false;
  std::vector<int32_t> data;  // ceil(width / dx) x ceil(height / dy) samples
};

// Codes the planes with OpenJPEG directly, without the driver's encoder, so the decoder can be
// tested on precisions, signs, colour spaces and subsampling chosen freely by the test.
std::vector<uint8_t> OpjEncode(uint32_t width, uint32_t height, const std::vector<TComp>& comps,
                               OPJ_COLOR_SPACE space, OPJ_CODEC_FORMAT format) {
  std::vector<opj_image_cmptparm_t> parts(comps.size());
  for (size_t i = 0; i < comps.size(); ++i) {
    parts[i] = opj_image_cmptparm_t{};
    parts[i].dx = comps[i].dx, parts[i].dy = comps[i].dy;
    // The plane size is rounded up, so a partly covered last column or row still has a sample:
    // width 4 with dx 2 gives 2 samples, and width 3 with dx 2 also gives 2.
    parts[i].w = (width + comps[i].dx - 1) / comps[i].dx, parts[i].h = (height + comps[i].dy - 1) / comps[i].dy;
    parts[i].prec = comps[i].prec, parts[i].sgnd = comps[i].sgnd;
  }
  TOpjImage image(opj_image_create(uint32_t(comps.size()), parts.data(), space));
  // opj_image_create takes only the component sizes; the image's extent on the reference grid has
  // to be set separately before the encoder is set up.
  image->x1 = width, image->y1 = height;
  // The copy takes its length from the test's vector, so data must hold no more than w x h samples
  // or it would run past the library's plane.
  for (size_t i = 0; i < comps.size(); ++i) std::copy(comps[i].data.begin(), comps[i].data.end(), image->comps[i].data);
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  // One layer at rate 0 keeps the coding lossless. A single resolution means no wavelet split,
  // which suits pictures only two or three pixels wide, and with the component transform off each
  // plane is stored just as given.
  p.tcp_numlayers = 1, p.cp_disto_alloc = 1, p.tcp_rates[0] = 0, p.numresolution = 1, p.tcp_mct = 0;
  TOpjCodec codec(opj_create_compress(format));
  QuietOpjCodec(codec.get());
  TPxMemoryStream out;
  {
    // The inner scope ends the OpenJPEG stream before the bytes of out are read. Within it the
    // library needs this order: setup, start, encode, end.
    TOpjStream stream(out, false);
    EXPECT_TRUE(opj_setup_encoder(codec.get(), &p, image.get()));
    EXPECT_TRUE(opj_start_compress(codec.get(), image.get(), stream.Handle()));
    EXPECT_TRUE(opj_encode(codec.get(), stream.Handle()));
    EXPECT_TRUE(opj_end_compress(codec.get(), stream.Handle()));
  }
  return out.Bytes();
}

// Makes a flat, unsigned, full-resolution plane. Callers that need a sign or subsampling change
// the fields afterwards, and for subsampling they pass the reduced size here.
TComp Plane(uint32_t w, uint32_t h, int32_t value, uint32_t prec = 8) {
  TComp c;
  c.prec = prec;
  c.data.assign(size_t(w) * h, value);
  return c;
}

// ---- tests ------------------------------------------------------------------------

TEST(Jpeg2000, ProbesLookAtTheSignatureAndRestoreThePosition) {
  const std::vector<uint8_t> jp2 = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0};
  const std::vector<uint8_t> j2k = {0xFF, 0x4F, 0xFF, 0x51, 0};
  // Differs from the code stream above only in its fourth byte, so a probe that compared fewer
  // than four bytes would accept it.
  const std::vector<uint8_t> other = {0xFF, 0x4F, 0xFF, 0x52, 0};
  TPxMemStream a(jp2), b(j2k), c(other);
  EXPECT_TRUE(ProbeJP2Stream(a));
  EXPECT_FALSE(ProbeJ2KStream(a));
  EXPECT_TRUE(ProbeJ2KStream(b));
  EXPECT_FALSE(ProbeJ2KStream(c));
  EXPECT_EQ(a.Position(), 0);
  EXPECT_EQ(b.Position(), 0);
  TPxBitmap bitmap;
  TImageParams params;
  // Data that neither probe knows must end with the abort flag set, which Decode reports as false.
  EXPECT_FALSE(Decode(other, bitmap, params));
}

TEST(Jpeg2000, TransparentImageKeepsItsAlphaThroughJP2) {
  TPxBitmap source(23, 17, px24RGB);
  FillPattern(source, true);
  TImageParams params;
  const std::vector<uint8_t> jp2 = Encode(source, params, kJ2000FormatJP2);
  TPxMemStream probe(jp2);
  ASSERT_TRUE(ProbeJP2Stream(probe));
  TPxBitmap back;
  TImageParams read;
  ASSERT_TRUE(Decode(jp2, back, read));
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_FALSE(back.AlphaChannel()->Full());
  // An exact comparison is possible because the default rate is lossless, for the opacity as well
  // as the colours.
  ExpectSamePixels(source, back, true);
  EXPECT_EQ(read.BitsPerSample(), 8);
  // Opacity is not counted: the file has four components, but the record reports the three colour
  // samples.
  EXPECT_EQ(read.SamplesPerPixel(), 3);
  EXPECT_EQ(read.Width(), 23);
  EXPECT_EQ(read.OriginalHeight(), 17);
  EXPECT_EQ(read.DpiX(), DefaultDpiX());
}

TEST(Jpeg2000, FileAndCodeStreamOfOneImageDecodeAlike) {
  TPxBitmap source(16, 9, px24RGB);
  FillPattern(source, false);
  TImageParams params;
  TPxBitmap fromFile, fromStream;
  TImageParams a, b;
  ASSERT_TRUE(Decode(Encode(source, params, kJ2000FormatJP2), fromFile, a));
  // The same record is used for both containers, so the second encoding also shows that the first
  // left it usable.
  const std::vector<uint8_t> jpc = Encode(source, params, kJ2000FormatJPC);
  TPxMemStream probe(jpc);
  ASSERT_TRUE(ProbeJ2KStream(probe));
  ASSERT_TRUE(Decode(jpc, fromStream, b));
  EXPECT_FALSE(fromFile.HasAlphaChannel());
  ExpectSamePixels(fromFile, fromStream, false);
  ExpectSamePixels(source, fromFile, false);
}

TEST(Jpeg2000, OpjDumpShowsTheChosenProgressionOrder) {
  if (!std::filesystem::exists("/usr/bin/opj_dump")) TW_SKIP_MISSING("opj_dump (libopenjp2-tools) is not installed");
  testsupport::ScratchDir dir;
  TPxBitmap source(40, 30, px24RGB);
  FillPattern(source, false);
  // The line break is part of the expected text: without it, "prg=0" would also be found in
  // "prg=0x1" and the two orders could not be told apart.
  for (auto [order, expected] : {std::pair{ioJ2000_Rate, "prg=0\n"}, std::pair{ioJ2000_Resolution, "prg=0x1\n"}}) {
    TImageParams params;
    params.SetJ2000_ScalableBy(order);
    const std::string path = dir.File("order.jp2");
    testsupport::WriteFileBytes(path, Encode(source, params, kJ2000FormatJP2));
    const std::vector<uint8_t> dump = imtest::CommandOutput("/usr/bin/opj_dump -i '" + path + "' 2>/dev/null");
    EXPECT_NE(std::string(dump.begin(), dump.end()).find(expected), std::string::npos) << expected;
  }
}

TEST(Jpeg2000, RateIsTheShareOfTheRawSize) {
  TPxBitmap noise(128, 128, px24RGB);
  // A fixed seed makes the noise the same on each run. Noise hardly compresses, so the requested
  // rate, not the content, decides the size of the file.
  uint32_t seed = 12345;
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 128; ++x) {
      seed = seed * 1103515245u + 12345u;
      SetPixelRGB24(noise, x, y, TRGB{uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24)});
    }
  const double raw = 128.0 * 128 * 3;
  TImageParams tenth;
  tenth.SetJ2000_Rate(0.1);
  // The raw size is 49,152 bytes, so a rate of 0.1 aims at about 4,915; the checks accept sizes
  // between about 3,441 and 5,406.
  const double size = double(Encode(noise, tenth, kJ2000FormatJPC).size());
  EXPECT_GT(size, raw * 0.07);
  EXPECT_LT(size, raw * 0.11);
  TImageParams lossless;  // the default rate 1 keeps every sample
  TPxBitmap back;
  TImageParams read;
  ASSERT_TRUE(Decode(Encode(noise, lossless, kJ2000FormatJPC), back, read));
  ExpectSamePixels(noise, back, false);
}

TEST(Jpeg2000, OneBitRasterWritesOneBitGreyWhateverTheRecordSaid) {
  TPxBitmap bits(19, 7, px1g);
  // The seven set pixels at x = 0, 3, 6, ... 18 fall on rows 0, 3, 6, 2, 5, 1 and 4, so each row
  // has exactly one. A width of 19 also leaves the last byte of a row partly used.
  for (int32_t x = 0; x < 19; x += 3) SetPixelBit(bits, x, x % 7, true);
  TImageParams params;
  // These two settings contradict the raster on purpose; the encoder has to override them and
  // write the real values back into the record.
  params.SetJ2000_ColorSpace(ioJ2000_RGB);
  params.SetBitsPerSample(8);
  const std::vector<uint8_t> jpc = Encode(bits, params, kJ2000FormatJPC);
  EXPECT_EQ(params.BitsPerSample(), 1);
  EXPECT_EQ(params.J2000_ColorSpace(), ioJ2000_GRAYLEV);
  TPxBitmap back;
  TImageParams read;
  ASSERT_TRUE(Decode(jpc, back, read));
  EXPECT_EQ(read.BitsPerSample(), 1);
  EXPECT_EQ(read.SamplesPerPixel(), 1);
  ASSERT_EQ(back.PixelFormat(), px1g);
  ExpectSamePixels(bits, back, false);
}

// The record's bits per sample set the precision (1 to 16; anything else counts as 8), each
// byte scaled to it (Trunc(byte / 255 x the largest sample)), opacity too: OpenJPEG's own
// decoder reads the planes back.
TEST(Jpeg2000, ColourRasterIsWrittenAtTheRecordsBitsPerSample) {
  if (!std::filesystem::exists("/usr/bin/opj_decompress")) TW_SKIP_MISSING("opj_decompress (libopenjp2-tools)");
  testsupport::ScratchDir dir;
  struct TCase {
    // The last two cases, 0 and 20, lie outside 1 to 16 and so expect a precision of 8.
    int32_t Recorded, Precision;
    bool Alpha;
  } cases[] = {{8, 8, false}, {4, 4, false}, {12, 12, false}, {16, 16, true}, {2, 2, true}, {0, 8, false}, {20, 8, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Recorded << (c.Alpha ? " with alpha" : ""));
    TPxBitmap source(8, 8, px24RGB);
    FillPattern(source, c.Alpha);
    TImageParams params;
    params.SetBitsPerSample(c.Recorded);
    const std::string path = dir.File("p.j2k"), raw = dir.File("p.rawl");
    testsupport::WriteFileBytes(path, Encode(source, params, kJ2000FormatJPC));
    ASSERT_EQ(std::system(("/usr/bin/opj_decompress -i '" + path + "' -o '" + raw + "' >/dev/null 2>&1").c_str()), 0);
    const std::vector<uint8_t> planes = testsupport::ReadFileBytes(raw);
    // The raw file holds one plane after another, 64 samples each, in one byte up to 8 bits and in
    // two bytes, low byte first, above that.
    const size_t bytes = c.Precision > 8 ? 2 : 1, components = c.Alpha ? 4 : 3;
    ASSERT_EQ(planes.size(), 64 * components * bytes);
    const uint32_t largest = (1u << c.Precision) - 1;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const TRGB p = GetPixelRGB24(source, x, y);
        // Integer division does the truncation: a byte of 200 becomes 200 x 15 / 255 = 11 at 4
        // bits and 200 x 4095 / 255 = 3211 at 12 bits. The planes come in the order red, green,
        // blue, opacity.
        const uint32_t expected[4] = {p.r * largest / 255, p.g * largest / 255, p.b * largest / 255,
                                      c.Alpha ? GetAlpha(source, x, y) * largest / 255 : 0};
        for (size_t k = 0; k < components; ++k) {
          // For example, component 1 at x = 2, y = 1 is sample 64 + 8 + 2 = 74, which starts at
          // byte 148 when samples take two bytes.
          const size_t at = (k * 64 + size_t(y) * 8 + size_t(x)) * bytes;
          const uint32_t got = bytes == 2 ? uint32_t(planes[at] | planes[at + 1] << 8) : planes[at];
          ASSERT_EQ(got, expected[k]) << x << "," << y << " component " << k;
        }
      }
    TPxBitmap back;
    TImageParams read;
    ASSERT_TRUE(Decode(Encode(source, params, kJ2000FormatJP2), back, read));
    EXPECT_EQ(read.BitsPerSample(), c.Precision);
    EXPECT_EQ(back.HasAlphaChannel(), c.Alpha);
    // Below 8 bits several byte values share one sample, so the source cannot come back. From 8
    // bits up it does: at 12 bits 200 is stored as 3211, whose top 8 bits are 200 again.
    if (c.Precision >= 8) ExpectSamePixels(source, back, c.Alpha);
  }
}

TEST(Jpeg2000, GreyEncodingStoresGreyLevels) {
  TPxBitmap source(2, 1, px24RGB);
  SetPixelRGB24(source, 0, 0, TRGB{30, 60, 90});  // (90*21 + 60*71 + 30*8) div 100 = 63
  SetPixelRGB24(source, 1, 0, TRGB{255, 255, 255});
  TImageParams params;
  params.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
  TPxBitmap back;
  TImageParams read;
  ASSERT_TRUE(Decode(Encode(source, params, kJ2000FormatJP2), back, read));
  // One sample per pixel shows that a single grey plane was stored, not three equal colour planes.
  EXPECT_EQ(read.SamplesPerPixel(), 1);
  EXPECT_EQ(GetPixelRGB24(back, 0, 0), (TRGB{63, 63, 63}));
  EXPECT_EQ(GetPixelRGB24(back, 1, 0), (TRGB{255, 255, 255}));
}

TEST(Jpeg2000, SamplesAreScaledByPrecisionAndSign) {
  // Each case gives one stored sample and the grey byte it must decode to. At 4 bits, 1 becomes
  // 255 / 15 = 17; at 16 bits signed, 0 is first moved up to 32768, whose high byte is 128.
  struct TCase {
    uint32_t prec;
    bool sgnd;
    int32_t sample;
    uint8_t expected;
  } cases[] = {
      {12, false, 0xABC, 0xAB},  // the top 8 bits of 12
      {4, false, 15, 255},       // narrow samples are stretched, not shifted
      {4, false, 1, 17},
      {8, true, -128, 0},        // signed: moved up by half the range
      {8, true, 127, 255},
      {16, true, 0, 128},
      {16, false, 0x1234, 0x12},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.prec << (c.sgnd ? " signed " : " ") << c.sample);
    TComp grey = Plane(3, 2, c.sample, c.prec);
    grey.sgnd = c.sgnd;
    TPxBitmap back;
    TImageParams read;
    ASSERT_TRUE(Decode(OpjEncode(3, 2, {grey}, OPJ_CLRSPC_GRAY, OPJ_CODEC_JP2), back, read));
    EXPECT_EQ(read.BitsPerSample(), int32_t(c.prec));
    // Reads the last pixel of the 3 x 2 picture, so the scaling must have reached the end of the
    // last row.
    EXPECT_EQ(GetPixelRGB24(back, 2, 1), (TRGB{c.expected, c.expected, c.expected}));
  }
}

TEST(Jpeg2000, YCbCrUsesTheConversionTables) {
  TPxBitmap back;
  TImageParams read;
  const std::vector<TComp> comps = {Plane(2, 2, 128), Plane(2, 2, 128), Plane(2, 2, 255)};
  ASSERT_TRUE(Decode(OpjEncode(2, 2, comps, OPJ_CLRSPC_SYCC, OPJ_CODEC_JP2), back, read));
  // Cr is 127 above its middle: green is 128 - 91 = 37, and red would be 128 + 178 = 306, hence
  // the clamp. TRGB lists blue first.
  EXPECT_EQ(GetPixelRGB24(back, 1, 1), (TRGB{128, 37, 255}));  // red clamped
}

TEST(Jpeg2000, SubsampledChromaIsSharedByTwoByTwoPixels) {
  TComp y = Plane(4, 4, 0), cb = Plane(2, 2, 0), cr = Plane(2, 2, 0);
  for (int32_t i = 0; i < 16; ++i) y.data[size_t(i)] = 100 + i;
  cb.data = {100, 140, 160, 128};
  cr.data = {128, 90, 200, 150};
  // Both chroma planes have 2 x 2 samples for a 4 x 4 picture, so the decoder has to spread each
  // sample over a block of four pixels.
  cb.dx = cb.dy = cr.dx = cr.dy = 2;
  TPxBitmap back;
  TImageParams read;
  ASSERT_TRUE(Decode(OpjEncode(4, 4, {y, cb, cr}, OPJ_CLRSPC_SYCC, OPJ_CODEC_JP2), back, read));
  ASSERT_EQ(back.Width(), 4);
  ASSERT_EQ(back.Height(), 4);
  for (int32_t py = 0; py < 4; ++py)
    for (int32_t px = 0; px < 4; ++px) {
      // Halving both coordinates finds the shared chroma sample: pixel (3, 1) uses index 1, that
      // is Cb 140 and Cr 90. With Y = 107 the expected colour is blue 128, green 130, red 54.
      const int32_t Y = 100 + py * 4 + px, b = cb.data[size_t(py / 2 * 2 + px / 2)] - 128,
                    r = cr.data[size_t(py / 2 * 2 + px / 2)] - 128;
      auto round = [](double v) { return int32_t(std::nearbyint(v)); };
      auto clamp = [](int32_t v) { return uint8_t(std::clamp(v, 0, 255)); };
      const float gr = 1.402f * 0.299f / 0.587f, gb = 1.772f * 0.114f / 0.587f;
      // The two chroma parts of green are rounded one by one and then subtracted, as separate
      // lookup tables would do it. Rounding their sum once could differ by one.
      const TRGB expected{clamp(Y + round(1.772 * b)), clamp(Y - round(double(gb) * b) - round(double(gr) * r)),
                          clamp(Y + round(1.402 * r))};
      EXPECT_EQ(GetPixelRGB24(back, px, py), expected) << px << "," << py;
    }
}

TEST(Jpeg2000, FourComponentsReadAsRGBA) {
  // The distinct values show where each component ends up: the first is red, the second green, the
  // third blue and the fourth opacity.
  const std::vector<TComp> comps = {Plane(3, 3, 200), Plane(3, 3, 100), Plane(3, 3, 50), Plane(3, 3, 77)};
  TPxBitmap back;
  TImageParams read;
  ASSERT_TRUE(Decode(OpjEncode(3, 3, comps, OPJ_CLRSPC_UNSPECIFIED, OPJ_CODEC_J2K), back, read));
  EXPECT_EQ(GetPixelRGB24(back, 2, 2), (TRGB{50, 100, 200}));
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(GetAlpha(back, 2, 2), 77);
}

TEST(Jpeg2000, HeaderOnlyLeavesTheRasterAlone) {
  // The raster starts with a size and a format unlike the file's, so any change made by the header
  // read would show.
  TPxBitmap back(5, 5, px8g);
  TImageParams read;
  ASSERT_TRUE(Decode(OpjEncode(7, 3, {Plane(7, 3, 9, 12)}, OPJ_CLRSPC_GRAY, OPJ_CODEC_J2K), back, read, true));
  EXPECT_EQ(read.Width(), 7);
  EXPECT_EQ(read.BitsPerSample(), 12);
  EXPECT_EQ(back.PixelFormat(), px8g);
  EXPECT_EQ(back.Width(), 5);
}

TEST(Jpeg2000, CodecTableEntriesWriteAndReadBothContainers) {
  TPxBitmap source(6, 4, px24RGB);
  FillPattern(source, false);
  for (auto [encode, probe] : {std::pair{&EncodeJP2Entry, &ProbeJP2Stream}, std::pair{&EncodeJ2KEntry, &ProbeJ2KStream}}) {
    TImageParams params;
    TPxMemoryStream out;
    TRun run;
    codecs::TPxEncodeArgs args{out, &source, params, run.Progress};
    EXPECT_EQ(encode(args), 1);
    // Encoding leaves the position at the end of the data. The probe puts the position back, so
    // the header read below starts at 0 without another rewind.
    out.SetPosition(0);
    EXPECT_TRUE(probe(out));
    TPxBitmap back;
    TImageParams read;
    // A null raster asks for the header alone; the same stream is then rewound and decoded in full
    // with a raster.
    codecs::TPxDecodeArgs header{out, nullptr, read, run.Progress};
    DecodeJ2000Entry(header);
    EXPECT_EQ(read.Width(), 6);
    out.SetPosition(0);
    codecs::TPxDecodeArgs full{out, &back, read, run.Progress};
    DecodeJ2000Entry(full);
    EXPECT_FALSE(run.Aborting);
    ExpectSamePixels(source, back, false);
    // This case has to come last: encoding without a raster returns 0 and sets the shared abort
    // flag, which would spoil the checks of the steps before it.
    codecs::TPxEncodeArgs none{out, nullptr, params, run.Progress};
    EXPECT_EQ(encode(none), 0);
    EXPECT_TRUE(run.Aborting);
  }
}

// ---- hostile code streams ---------------------------------------------------------

// Gives the SIZ marker of a bare code stream a new image and tile size, one
// tile for the whole image (Xsiz, Ysiz at offsets 8 and 12, XTsiz, YTsiz at 24 and 28).
void PatchSize(std::vector<uint8_t>& jpc, uint32_t width, uint32_t height) {
  for (size_t at : {size_t(8), size_t(24)})
    for (size_t i = 0; i < 4; ++i) {
      // The fields are big-endian, so the top byte is written first: 100000 becomes 00 01 86 A0.
      // The height goes four bytes after the width, in the image size as well as in the tile size.
      jpc[at + i] = uint8_t(width >> (24 - 8 * i));
      jpc[at + 4 + i] = uint8_t(height >> (24 - 8 * i));
    }
}

// Sets the tile size in the SIZ marker (XTsiz, YTsiz at offsets 24 and 28).
void PatchTiles(std::vector<uint8_t>& jpc, uint32_t width, uint32_t height) {
  // Call this after PatchSize, which overwrites the same fields with one tile for the whole image.
  // The stream must be at least 32 bytes long.
  for (size_t i = 0; i < 4; ++i) {
    jpc[24 + i] = uint8_t(width >> (24 - 8 * i));
    jpc[28 + i] = uint8_t(height >> (24 - 8 * i));
  }
}

// Decoding sets the abort flag, leaves the raster as it was, and no single
// allocation reaches limit bytes.
void ExpectRefused(const std::vector<uint8_t>& bytes, size_t limit) {
  // Starts before the raster and the decoding so that their allocations are covered. Where
  // allocations cannot be measured, only the refusal and the untouched raster are checked.
  testsupport::TLargestAllocation largest;
  TPxBitmap back(2, 2, px8g);
  TImageParams read;
  EXPECT_FALSE(Decode(bytes, back, read));
  EXPECT_EQ(back.PixelFormat(), px8g);  // the raster is left as it was
  if (largest.Measured()) {
    EXPECT_LT(largest.Bytes(), limit);
  }
}

TEST(Jpeg2000, HostileCodeStreamsFailCleanly) {
  TPxBitmap source(32, 32, px24RGB);
  FillPattern(source, false);
  TImageParams params;
  const std::vector<uint8_t> jpc = Encode(source, params, kJ2000FormatJPC);
  const std::vector<uint8_t> jp2 = Encode(source, params, kJ2000FormatJP2);
  // 100,000 x 100,000 in the size marker.
  std::vector<uint8_t> huge = jpc;
  PatchSize(huge, 100000, 100000);
  ExpectRefused(huge, size_t(64) << 20);
  // Tens of thousands of tiny tiles (a 146-byte file took the library seconds and half a
  // gigabyte); a few tiny tiles, or many of a sensible size, are read.
  std::vector<uint8_t> tiny = jpc;
  // The grid has 2332 columns (20985 / 9 rounded up) and 21 rows (146 / 7 rounded up), which is
  // 48,972 tiles.
  PatchSize(tiny, 20985, 146);
  PatchTiles(tiny, 9, 7);
  ExpectRefused(tiny, size_t(64) << 20);
  std::vector<uint8_t> tinyJp2 = jp2;  // the same grid inside a JP2 file's code stream box
  const uint8_t soc[] = {0xFF, 0x4F, 0xFF, 0x51};
  const auto box = std::search(tinyJp2.begin(), tinyJp2.end(), std::begin(soc), std::end(soc));
  ASSERT_NE(box, tinyJp2.end());
  // The first 40 bytes include both patched sizes, which end at offset 32. They overwrite bytes in
  // place, so the lengths of the surrounding boxes still hold.
  std::copy(tiny.begin(), tiny.begin() + 40, box);
  ExpectRefused(tinyJp2, size_t(64) << 20);
  // A picture wider than the limits in 18,301 tiles of a sensible size: refused before the
  // library sets up their records.
  std::vector<uint8_t> wide = jpc;
  PatchSize(wide, 1073741872, 32);
  PatchTiles(wide, 58672, 32);
  ExpectRefused(wide, size_t(64) << 20);
  std::vector<uint8_t> fewTiny = jpc;
  PatchTiles(fewTiny, 9, 7);  // 4 x 5 tiles of a 32 x 32 picture
  TPxBitmap few;
  TImageParams fewParams;
  TPxMemStream fewIn(fewTiny);
  TRun fewRun;
  // Only the header is read, because the coded data was made for a single tile and does not match
  // the patched grid.
  DecodeJ2000Stream(fewIn, few, fewParams, true, fewRun.Progress);
  EXPECT_EQ(fewParams.Width(), 32) << "a few tiny tiles are read";
  // A broken marker and a stream cut inside its main header.
  std::vector<uint8_t> broken = jpc;
  // Byte 2 is the first byte of the size marker, right after the two-byte start marker.
  broken[2] = 0x00;
  ExpectRefused(broken, size_t(64) << 20);
  ExpectRefused(std::vector<uint8_t>(jp2.begin(), jp2.begin() + 60), size_t(64) << 20);
  // Thirty bytes end in the middle of the tile height, which occupies offsets 28 to 31.
  ExpectRefused(std::vector<uint8_t>(jpc.begin(), jpc.begin() + 30), size_t(64) << 20);
  // Cut inside the image data: no crash; what decodes has the image's size.
  TPxBitmap partial;
  TImageParams read;
  // Both outcomes are accepted, as the decoder may give up or return what it has; only a picture
  // of the wrong width fails.
  if (Decode(std::vector<uint8_t>(jpc.begin(), jpc.begin() + jpc.size() / 2), partial, read)) {
    EXPECT_EQ(partial.Width(), 32);
  }
}

TEST(Jpeg2000, ZeroFilledBombIsRefusedByTheDecodeLimits) {
  // A 20,000 x 20,000 grey image of zeros codes to a few hundred bytes.
  const TPxDecodeLimits saved = PxDecodeLimits();
  TPxDecodeLimits lowered = saved;
  // The limit becomes 67,108,864 pixels, well below the 400,000,000 that the patched header
  // claims.
  lowered.MaxPixels = int64_t(1) << 26;
  SetPxDecodeLimits(lowered);
  std::vector<uint8_t> bomb = OpjEncode(64, 64, {Plane(64, 64, 0)}, OPJ_CLRSPC_GRAY, OPJ_CODEC_J2K);
  PatchSize(bomb, 20000, 20000);
  ExpectRefused(bomb, size_t(64) << 20);
  // The limits are global. ExpectRefused uses only EXPECT checks, so a failed check there still
  // lets this line restore them for later tests.
  SetPxDecodeLimits(saved);
}

TEST(Jpeg2000, AbortFlagStopsTheRowLoop) {
  TPxBitmap source(8, 40, px24RGB);
  FillPattern(source, false);
  TImageParams params;
  const std::vector<uint8_t> jpc = Encode(source, params, kJ2000FormatJPC);
  TPxMemStream in(jpc);
  TRun run;
  int32_t calls = 0;
  run.Progress.fOnProgress = [&](void*, int32_t) {
    // The flag is raised inside the third progress call, from within the decoder's own row loop.
    if (++calls == 3) run.Aborting = true;
  };
  TPxBitmap back;
  TImageParams read;
  DecodeJ2000Stream(in, back, read, false, run.Progress);
  // No fourth call may follow, so the flag has to be looked at between rows. Row 2, the third one,
  // is already converted by then, while row 30 is still black.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(GetPixelAsRGB(back, 1, 2), GetPixelAsRGB(source, 1, 2));
  EXPECT_EQ(GetPixelAsRGB(back, 1, 30), (TRGB{0, 0, 0}));
}

}  // namespace

namespace {

class Jpeg2000ThroughImageIO : public imageio::testing::ImageIOModuleTest {
 protected:
  void SetUp() override {
    ImageIOModuleTest::SetUp();
    // The present entries have to be copied before the registration below replaces them, or there
    // would be nothing to put back.
    for (int32_t type : {pxftJP2, pxftJ2K}) fSaved.emplace_back(type, CodecEntry(type));
    RegisterJpeg2000Codecs();
    RegisterFormatRows();
  }
  void TearDown() override {
    // Codec entries are shared by the whole process, so the saved ones are put back before the
    // base fixture is torn down.
    for (const auto& [type, entry] : fSaved) RegisterCodec(type, entry);
    ImageIOModuleTest::TearDown();
  }
  std::vector<std::pair<int32_t, codecs::TPxCodecEntry>> fSaved;
};

TEST_F(Jpeg2000ThroughImageIO, BothContainersSaveAndLoadByNameAndByContent) {
  testsupport::ScratchDir dir;
  for (const char* name : {"a.jp2", "a.j2k"}) {
    SCOPED_TRACE(name);
    TImageIO io;
    io.PxBitmap()->Allocate(12, 9, px24RGB);
    FillPattern(*io.PxBitmap(), false);
    io.SaveToFile(dir.File(name));
    ASSERT_FALSE(io.Aborting());
    TImageIO byName, byContent;
    byName.LoadFromFile(dir.File(name));
    ASSERT_FALSE(byName.Aborting());
    ExpectSamePixels(*io.PxBitmap(), *byName.PxBitmap(), false);
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(dir.File(name));
    TPxMemStream stream(bytes);
    // A stream has no name, so here the format can only come from the content, unlike the load by
    // file name above.
    byContent.LoadFromStream(stream);
    ASSERT_FALSE(byContent.Aborting());
    // The fourth character tells the two names apart: 'p' in "a.jp2" and '2' in "a.j2k".
    EXPECT_EQ(byContent.Params().FileType(), name[3] == 'p' ? pxftJP2 : pxftJ2K);
    EXPECT_EQ(byContent.PxBitmap()->Width(), 12);
  }
}

}  // namespace
