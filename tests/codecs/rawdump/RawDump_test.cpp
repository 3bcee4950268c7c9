// Headerless pixel dumps read through the image I/O object by naming their type: the dumps
// ImageMagick writes of a picture (interleaved and planar, RGB, BGR and RGBA, 8- and 16-bit
// grey) read as ImageMagick reads the picture, with a header skipped, padded rows, text
// numbers, 1-bit rows; and layouts or data that cannot be read fail without a raster.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxRasterHelpers.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using codectest::TBytes;
using namespace imageio;

constexpr int32_t kW = 23, kH = 7;  // rows of odd length

struct TLayout {
  int32_t Bits = 8, Samples = 3;
  TIOBMPRAWChannelOrder Order = coRGB;
  TIOBMPRAWPlanes Planes = plInterleaved;
  int32_t RowAlign = 8, HeaderSize = 0;
  TIOBMPRAWDataFormat Form = dfBinary;
};

class RawDump : public imageio::testing::ImageIOModuleTest {
 protected:
  // The dump read as the type names it: RGBA bytes of the raster and its alpha (empty when
  // the load failed or gave no raster).
  TBytes Load(const TBytes& dump, const TLayout& l, int32_t width = kW, int32_t height = kH) {
    TImageIO io;
    TImageParams& p = io.Params();
    p.SetWidth(width);
    p.SetHeight(height);
    p.SetBitsPerSample(l.Bits);
    p.SetSamplesPerPixel(l.Samples);
    p.SetBMPRAW_ChannelOrder(l.Order);
    p.SetBMPRAW_Planes(l.Planes);
    p.SetBMPRAW_RowAlign(l.RowAlign);
    p.SetBMPRAW_HeaderSize(l.HeaderSize);
    p.SetBMPRAW_DataFormat(l.Form);
    try {
      io.LoadFromBuffer(dump.data(), int64_t(dump.size()), pxftBMPRAW);
    } catch (const raster::EAbort&) {
      return {};  // refused with its reason
    }
    raster::TPxBitmap* b = io.PxBitmap();
    if (io.Aborting() || b == nullptr || b->IsEmpty()) return {};
    raster::TPxBitmap* alpha = b->AlphaChannel();
    std::unique_ptr<raster::TPxBitmap> rgb = raster::Rgb24Copy(*b);
    TBytes out;
    for (int32_t y = 0; y < rgb->Height(); ++y)
      for (int32_t x = 0; x < rgb->Width(); ++x) {
        const auto c = codectest::Rgb(*rgb, x, y);
        out.insert(out.end(), c.begin(), c.end());
        out.push_back(alpha != nullptr ? alpha->GetScanline(y)[x] : 255);
      }
    return out;
  }

  // ImageMagick's output of the picture in one of its raw forms.
  TBytes Magick(const std::string& options) {
    return imtest::CommandOutput("/usr/bin/convert " + codectest::Quote(fDir.File("source.png")) + " " + options);
  }

  void SetUp() override {
    ImageIOModuleTest::SetUp();
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
    ASSERT_TRUE(imtest::Convert("-size " + std::to_string(kW) + "x" + std::to_string(kH) +
                                " gradient:orange-navy -fill lime -draw 'rectangle 3,1 9,4' -alpha set -channel A "
                                "-fx 'i/w' +channel " + codectest::Quote(fDir.File("source.png"))));
    fWant = Magick("-depth 8 rgba:-");
    ASSERT_EQ(fWant.size(), size_t(kW * kH * 4));
  }

  // The expected RGBA without alpha, or as grey levels.
  TBytes Opaque() const {
    TBytes out = fWant;
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
  }
  TBytes Grey(const TBytes& levels) const {
    TBytes out;
    for (const uint8_t v : levels) out.insert(out.end(), {v, v, v, 255});
    return out;
  }

  testsupport::ScratchDir fDir;
  TBytes fWant;
};

TEST_F(RawDump, DumpsOfEveryLayoutReadAsImageMagickReadsThePicture) {
  const TBytes grey8 = Magick("-colorspace gray -depth 8 gray:-");
  const TBytes grey16 = Magick("-colorspace gray -depth 16 -endian LSB gray:-");
  TBytes headed(16, 0xAB);
  const TBytes rgb = Magick("-depth 8 rgb:-");
  headed.insert(headed.end(), rgb.begin(), rgb.end());
  TBytes padded;  // rows padded to 32 bits
  for (int32_t y = 0; y < kH; ++y) {
    padded.insert(padded.end(), rgb.begin() + y * kW * 3, rgb.begin() + (y + 1) * kW * 3);
    padded.resize((padded.size() + 3) / 4 * 4, 0xCD);
  }
  std::string decimal, hex;
  for (size_t i = 0; i < rgb.size(); ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%u%s", rgb[i], i % 3 == 2 ? "\n" : ", ");
    decimal += text;
    std::snprintf(text, sizeof text, "0x%02X ", rgb[i]);
    hex += text;
  }
  const struct {
    const char* Name;
    TBytes Dump;
    TLayout Layout;
    TBytes Want;
  } cases[] = {
      {"rgb", rgb, {}, Opaque()},
      {"bgr", Magick("-depth 8 bgr:-"), {.Order = coBGR}, Opaque()},
      {"rgba", Magick("-depth 8 rgba:-"), {.Samples = 4}, fWant},
      {"planar rgb", Magick("-depth 8 -interlace plane rgb:-"), {.Planes = plPlanar}, Opaque()},
      {"planar rgba", Magick("-depth 8 -interlace plane rgba:-"), {.Samples = 4, .Planes = plPlanar}, fWant},
      {"16-bit rgb", Magick("-depth 16 -endian LSB rgb:-"), {.Bits = 16}, Opaque()},
      {"grey", grey8, {.Samples = 1}, Grey(grey8)},
      {"16-bit grey", grey16, {.Bits = 16, .Samples = 1}, Grey(grey8)},
      {"header", headed, {.HeaderSize = 16}, Opaque()},
      {"rows of 32 bits", padded, {.RowAlign = 32}, Opaque()},
      {"decimal text", TBytes(decimal.begin(), decimal.end()), {.Form = dfTextDecimal}, Opaque()},
      {"hexadecimal text", TBytes(hex.begin(), hex.end()), {.Form = dfTextHex}, Opaque()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_FALSE(c.Dump.empty());
    const TBytes got = Load(c.Dump, c.Layout);
    ASSERT_EQ(got.size(), c.Want.size());
    // 16-bit samples: ImageMagick rounds its own levels, one step apart at most.
    const int tolerance = c.Layout.Bits == 16 ? 1 : 0;
    for (size_t i = 0; i < got.size(); ++i) ASSERT_LE(std::abs(int(got[i]) - int(c.Want[i])), tolerance) << i;
  }
}

// One-bit rows: most significant bit first, a set bit white, each row padded to a byte.
TEST_F(RawDump, OneBitRowsPackEightPixelsAByteAndSetBitsAreWhite) {
  const TBytes dump = {0b10100000, 0b01111111, 0b11000000};  // 10 x 1 and the next row's first byte
  const TBytes got = Load(dump, {.Bits = 1, .Samples = 1}, 10, 1);
  ASSERT_EQ(got.size(), 40u);
  const char* want = "1010000001";
  for (int x = 0; x < 10; ++x) EXPECT_EQ(got[size_t(x) * 4], want[x] == '1' ? 255 : 0) << x;
}

TEST_F(RawDump, LayoutsItCannotTakeAndShortDataFailWithoutARaster) {
  const TBytes rgb = Magick("-depth 8 rgb:-");
  const struct {
    const char* Name;
    TBytes Dump;
    TLayout Layout;
  } cases[] = {
      {"data one byte short", TBytes(rgb.begin(), rgb.end() - 1), {}},
      {"a header as long as the data", rgb, {.HeaderSize = int32_t(rgb.size())}},
      {"4-bit samples", rgb, {.Bits = 4, .Samples = 1}},
      {"two samples", rgb, {.Samples = 2}},
      {"rows aligned to 12 bits", rgb, {.RowAlign = 12}},
      {"a negative header", rgb, {.HeaderSize = -4}},
      {"text with too few numbers", TBytes{'1', ' ', '2'}, {.Form = dfTextDecimal}},
      {"text with a letter", TBytes(kW * kH * 3 * 2, 'z'), {.Form = dfTextDecimal}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(Load(c.Dump, c.Layout).empty());
  }
  EXPECT_TRUE(Load(rgb, {}, 0, kH).empty());  // no size named
}

}  // namespace
