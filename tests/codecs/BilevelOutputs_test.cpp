// 1-bit outputs of every writer that has them keep the picture's one or two colours (in a
// palette where the format has one) and reduce pictures of more colours to black and white
// (GIF keeps them at a larger depth); each file is read by ImageMagick, PCX by netpbm (the
// ImageMagick here reads 1-bit PCX files without their palette, and with ones as black).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/bmp/BMPCodec.h"
#include "codecs/gif/GIFCodec.h"
#include "codecs/pcx/PCXCodec.h"
#include "codecs/png/PNGCodec.h"
#include "codecs/tga/TGACodec.h"
#include "codecs/tiff/TIFFCodec.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace codectest;

constexpr int32_t kW = 10, kH = 3;

// A 24-bit picture whose pixel (x, y) is colour(x, y) as 0xRRGGBB.
template <class Colour>
std::unique_ptr<raster::TPxBitmap> Picture(Colour colour) {
  auto b = std::make_unique<raster::TPxBitmap>();
  b->Allocate(kW, kH, raster::px24RGB);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t c = colour(x, y);
      uint8_t* p = b->GetScanline(y) + 3 * x;
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
    }
  return b;
}

class BilevelOutputs : public imageio::testing::ImageIOModuleTest {
 protected:
  void SetUp() override {
    ImageIOModuleTest::SetUp();
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  }
  testsupport::ScratchDir dir;
};

TEST_F(BilevelOutputs, OneAndTwoColourPicturesKeepTheirColours) {
  if (!HaveTool("/usr/bin/pcxtoppm")) TW_SKIP_MISSING("netpbm missing");
  const struct {
    const char* Name;
    codecs::TPxEncodeFunc Encode;
    const char* Ext;
    bool KeepsMore;  // a picture of more colours is written at the depth it needs
  } writers[] = {{"BMP", codecs::EncodeBMPStream, ".bmp", false},  {"PNG", codecs::EncodePNGStream, ".png", false},
                 {"TIFF", codecs::EncodeTIFFStream, ".tif", false}, {"GIF", codecs::EncodeGIFStream, ".gif", true},
                 {"PCX", codecs::EncodePCXStream, ".pcx", false},   {"Targa", codecs::EncodeTGAStream, ".tga", false}};
  const struct {
    const char* Name;
    std::unique_ptr<raster::TPxBitmap> Bitmap;
    bool Kept;  // every pixel comes back as it was; else only black and white come back
  } pictures[] = {
      {"all black", Picture([](int, int) { return 0x000000u; }), true},
      {"all white", Picture([](int, int) { return 0xFFFFFFu; }), true},
      {"all red", Picture([](int, int) { return 0xFF0000u; }), true},
      {"red and blue", Picture([](int x, int) { return x < 4 ? 0xFF0000u : 0x0000FFu; }), true},
      {"black with grey text", Picture([](int x, int y) { return x == 3 && y == 1 ? 0x808080u : x == 4 ? 0x202020u : 0u; }),
       false},
  };
  for (const auto& w : writers)
    for (const auto& p : pictures) {
      SCOPED_TRACE(std::string(w.Name) + ", " + p.Name);
      imageio::TImageParams params;
      params.SetBitsPerSample(1);
      params.SetSamplesPerPixel(1);
      const TEncoded out = Encode(w.Encode, *p.Bitmap, params);
      ASSERT_FALSE(out.Aborted);
      const std::string file = dir.File(std::string("o") + w.Ext);
      testsupport::WriteFileBytes(file, out.Bytes);
      if (w.Encode == codecs::EncodePCXStream) {
        ASSERT_TRUE(RunCommand("/usr/bin/pcxtoppm " + Quote(file) + " > " + Quote(file + ".ppm") + " 2>/dev/null"));
      }
      const TBytes decoded = imtest::DecodeRGBA(w.Encode == codecs::EncodePCXStream ? file + ".ppm" : file);
      const TBytes source = RgbaBytes(*p.Bitmap, nullptr);
      ASSERT_EQ(decoded.size(), source.size());
      if (p.Kept || w.KeepsMore) {
        EXPECT_TRUE(decoded == source);
        continue;
      }
      for (size_t i = 0; i < decoded.size(); i += 4) {
        const bool black = decoded[i] == 0 && decoded[i + 1] == 0 && decoded[i + 2] == 0;
        const bool white = decoded[i] == 255 && decoded[i + 1] == 255 && decoded[i + 2] == 255;
        EXPECT_TRUE(black || white) << i / 4;
      }
      EXPECT_EQ(decoded[0], 0);  // the black ground stays black
    }
}

}  // namespace
