// Row colour conversion of the codecs: the plain pairs with their rounding,
// unsupported pairs, and the colour-managed step.
#include "imageio/drivers/PxColorRow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imageio/params/ImageParams.h"
#include "raster/colour/PxCIELab.h"
#include "raster/colour/PxCMYK.h"

using namespace imageio;
using raster::TRGB;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Convert(const Bytes& in, int32_t inCode, int32_t outCode, int32_t width, TImageParams* params = nullptr,
              uint8_t fill = 0xEE) {
  // The buffer has exactly width pixels of the output format and starts at the fill value, so a
  // conversion that writes nothing can be told apart from one that writes zeros.
  Bytes out(size_t(width) * size_t(raster::PxRowFormatBytes(outCode)), fill);
  ConvertColorRow(in.data(), inCode, out.data(), outCode, width, params);
  return out;
}

TEST(PxColorRowTest, YCbCrTruncatesThenClamps) {
  // The third pixel shows the truncation: Y 100 with Cr 130 gives red 100 + 1.402 x 2 = 102.8,
  // stored as 102. The second shows the upper clamp, where red comes to about 433 and is stored as
  // 255; in the fourth, red falls below zero and becomes 0.
  const Bytes in = {128, 128, 128, 255, 128, 255, 100, 128, 130, 0, 255, 0};
  // Output is blue, green, red.
  const Bytes expected = {128, 128, 128, 255, 164, 255, 100, 98, 102, 225, 47, 0};
  EXPECT_EQ(Convert(in, raster::pxrfYCbCr, raster::pxrfBGR, 4), expected);
}

TEST(PxColorRowTest, ByteOrderPairsCopySwapAndTakeHighBytes) {
  const Bytes rgb = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Convert(rgb, raster::pxrfRGB, raster::pxrfBGR, 2), (Bytes{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(Convert(rgb, raster::pxrfBGR, raster::pxrfBGR, 2), rgb);

  Bytes words(6);
  const uint16_t values[3] = {0x1234, 0x5678, 0x9ABC};
  // memcpy keeps the words in the machine's own byte order, while the big-endian row below spells
  // out its bytes. Both must give the same result, the high byte of each sample: 0x1234 becomes
  // 0x12.
  std::memcpy(words.data(), values, 6);
  EXPECT_EQ(Convert(words, raster::pxrfRGB48, raster::pxrfBGR, 1), (Bytes{0x9A, 0x56, 0x12}));
  const Bytes bigEndian = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  EXPECT_EQ(Convert(bigEndian, raster::pxrfRGB48BE, raster::pxrfBGR, 1), (Bytes{0x9A, 0x56, 0x12}));
}

TEST(PxColorRowTest, GreyUsesTheModuleWeightsAndBecomesBlueGreenRed) {
  // Pure red gives 255 x 21 / 100 = 53, and blue 10, green 20, red 30 give (30 x 21 + 20 x 71 + 10
  // x 8) / 100 = 21, with the fractions dropped.
  EXPECT_EQ(Convert({0, 0, 255, 255, 255, 255, 10, 20, 30}, raster::pxrfBGR, raster::pxrfGray, 3),
            (Bytes{53, 255, 21}));
  // Grey rows reach the raster's 24-bit pixels as three equal channels.
  EXPECT_EQ(Convert({0, 77, 255}, raster::pxrfGray, raster::pxrfBGR, 3),
            (Bytes{0, 0, 0, 77, 77, 77, 255, 255, 255}));
}

TEST(PxColorRowTest, CMYKAndCIELabGoThroughThePixelConversions) {
  const TRGB colours[] = {{10, 200, 30}, {255, 255, 255}};
  Bytes bgr;
  for (const TRGB& c : colours) bgr.insert(bgr.end(), {c.b, c.g, c.r});

  const Bytes cmyk = Convert(bgr, raster::pxrfBGR, raster::pxrfCMYK, 2);
  for (int i = 0; i < 2; ++i) {
    const TRGB& c = colours[i];
    uint32_t packed = 0;
    // The four CMYK bytes of a pixel form one 32-bit word in memory order; copying them out avoids
    // a misaligned read and gives a value that compares directly with RGBToCMYK.
    std::memcpy(&packed, cmyk.data() + 4 * i, 4);
    EXPECT_EQ(packed, raster::RGBToCMYK(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b));
    // The way back is compared with CMYKToRGB instead of the source colour, so a loss within the
    // pixel conversion does not fail the row test.
    const TRGB back = raster::CMYKToRGB(packed);
    EXPECT_EQ(Convert(Bytes(cmyk.begin() + 4 * i, cmyk.begin() + 4 * i + 4), raster::pxrfCMYK, raster::pxrfBGR, 1),
              (Bytes{back.b, back.g, back.r}));
  }

  const Bytes lab = Convert(bgr, raster::pxrfBGR, raster::pxrfCIELab, 2);
  uint8_t expectedLab[3];
  raster::RGBToCIELab(expectedLab, colours[0]);
  EXPECT_EQ(Bytes(lab.begin(), lab.begin() + 3), Bytes(expectedLab, expectedLab + 3));
  TRGB back;
  raster::CIELabToRGB(back, lab.data());
  EXPECT_EQ(Convert(lab, raster::pxrfCIELab, raster::pxrfBGR, 1), (Bytes{back.b, back.g, back.r}));
}

TEST(PxColorRowTest, UnsupportedPairsAndEmptyRowsLeaveTheOutputAlone) {
  const Bytes in = {1, 2, 3, 4, 5, 6};
  // Two untouched 0xEE bytes show that the pair was turned down before anything was written.
  EXPECT_EQ(Convert(in, raster::pxrfRGB, raster::pxrfGray, 2), Bytes(2, 0xEE));
  EXPECT_EQ(Convert(in, raster::pxrfYCbCr, raster::pxrfRGB, 2), Bytes(6, 0xEE));
  EXPECT_EQ(Convert(in, 42, raster::pxrfBGR, 2), Bytes(6, 0xEE));
  EXPECT_EQ(Convert(in, raster::pxrfRGB, raster::pxrfBGR, 0), Bytes{});
  // With null rows and a width of 5, the call has to return before it reads or writes a pixel.
  ConvertColorRow(nullptr, raster::pxrfRGB, nullptr, raster::pxrfBGR, 5, nullptr);
}

class PxColorRowManagedTest : public ::testing::Test {
 protected:
  // The switch is global to the process, so it goes back to off even when a test fails, or later
  // tests would run managed.
  void TearDown() override { raster::PxEnableColorManagement.store(false); }
  // A record whose input profile is sRGB: colour management of sRGB into
  // sRGB keeps the colours but marks the transform as having run.
  static void UseSRGBInput(TImageParams& params) { params.InputICCProfile().Assign_sRGBProfile(); }
};

TEST_F(PxColorRowManagedTest, PlainConversionRunsWhenManagementIsOff) {
  TImageParams params;
  UseSRGBInput(params);
  raster::PxEnableColorManagement.store(false);
  EXPECT_EQ(Convert({9, 8, 7}, raster::pxrfRGB, raster::pxrfBGR, 1, &params), (Bytes{7, 8, 9}));
  EXPECT_FALSE(params.InputICCProfile().IsTransforming());
}

TEST_F(PxColorRowManagedTest, ManagedRowsGoThroughTheRecordsProfiles) {
  TImageParams params;
  UseSRGBInput(params);
  params.SetColorManagement(cmOn);
  const Bytes out = Convert({200, 100, 50}, raster::pxrfRGB, raster::pxrfBGR, 1, &params);
  EXPECT_TRUE(params.InputICCProfile().IsTransforming());
  // The expected bytes are the input 200, 100, 50 in blue, green, red order; one step of
  // difference is allowed for rounding in the transform.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[size_t(i)], (Bytes{50, 100, 200})[size_t(i)], 1) << i;

  // A record without any input or default profile converts plainly.
  TImageParams plain;
  plain.SetColorManagement(cmOn);
  EXPECT_EQ(Convert({9, 8, 7}, raster::pxrfRGB, raster::pxrfBGR, 1, &plain), (Bytes{7, 8, 9}));
  EXPECT_FALSE(plain.HasInputICCProfile());
}

}  // namespace
