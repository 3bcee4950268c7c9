// Loading, saving and header reading through the image I/O object's entry
// points: JPEG end to end, stream headers, header reads that never touch the
// raster, GIF frame composition over a scripted decoder, layer alpha placement.
#include "imageio/formats/ImageIOFormats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "imageio/formats/ImageIOParams.h"
#include "imageio/params/ImageParamsByName.h"
#include "imageio/drivers/PxJpeg.h"
#include "raster/edit/PxEdit.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/imageio/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace imageio;
using namespace jpegtest;
using raster::TPxBitmap;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

class ImageIOFormatsTest : public imageio::testing::ImageIOModuleTest {
 protected:
  void SetUp() override {
    ImageIOModuleTest::SetUp();
    RegisterJpegCodec();
    RegisterFormatRows();
  }
  // A JPEG made by cjpeg from the test pattern.
  std::string MakeJpeg(const std::string& name, const std::string& options = "", int width = 40, int height = 30) {
    const std::string source = fDir.File(name + ".ppm"), path = fDir.File(name);
    WritePattern(source, width, height);
    EXPECT_TRUE(RunTool("/usr/bin/cjpeg " + options + " -outfile " + Quote(path) + " " + Quote(source)));
    return path;
  }

  ScratchDir fDir;
  TImageIO fIO;
};

TEST_F(ImageIOFormatsTest, JpegLoadsThroughEveryEntryPoint) {
  const std::string path = MakeJpeg("a.jpg");
  const TBytes expected = Djpeg(path).Pixels;
  const TBytes bytes = ReadFileBytes(path);
  WriteFileBytes(fDir.File("a.dat"), bytes);
  const auto check = [&](const char* how, bool named) {
    SCOPED_TRACE(how);
    EXPECT_FALSE(fIO.Aborting());
    EXPECT_EQ(PnmOrder(*fIO.PxBitmap()), expected);
    EXPECT_EQ(fIO.Params().FileType(), pxftJPEG);
    EXPECT_EQ(fIO.Params().FileName().empty(), !named);
    EXPECT_EQ(fIO.Params().DpiX(), DefaultDpiX());  // cjpeg states 1 x 1 without a unit
    fIO.PxBitmap()->FreeImage(true);
  };
  fIO.LoadFromFile(path);
  check("by extension", true);
  fIO.LoadFromFileAuto(fDir.File("a.dat"));
  check("by content", true);
  raster::TPxMemStream stream(bytes);
  fIO.LoadFromStream(stream);
  check("stream", false);
  fIO.LoadFromBuffer(bytes.data(), int64_t(bytes.size()), 0);
  check("buffer", false);
  LoadFromFileJpeg(fIO, path);
  check("named", true);
}

// With stream headers a saved JPEG sits behind a "JFIF" record giving its
// length; a stream load finds the header and stands after the image.
TEST_F(ImageIOFormatsTest, JpegStreamHeaderRoundTrip) {
  fIO.LoadFromFile(MakeJpeg("b.jpg"));
  ASSERT_FALSE(fIO.Aborting());
  fIO.StreamHeaders = true;
  raster::TPxMemoryStream out;
  out.WriteBuffer("lead", 4);
  SaveToStreamJpeg(fIO, out);
  ASSERT_FALSE(fIO.Aborting());
  out.WriteBuffer("tail", 4);
  const TBytes& bytes = out.Bytes();
  ASSERT_EQ(std::memcmp(bytes.data() + 4, "JFIF\0\0\0\0", 8), 0);
  const uint32_t length = uint32_t(bytes[12]) | uint32_t(bytes[13]) << 8 | uint32_t(bytes[14]) << 16;
  EXPECT_EQ(length, bytes.size() - 4 - 12 - 4);
  EXPECT_EQ(bytes[16], 0xFF);

  TImageIO reader;
  raster::TPxMemStream in(bytes);
  in.SetPosition(4);
  reader.LoadFromStream(in);
  EXPECT_FALSE(reader.Aborting());
  EXPECT_EQ(reader.PxBitmap()->Width(), 40);
  EXPECT_EQ(in.Position(), int64_t(bytes.size()) - 4);
}

TEST_F(ImageIOFormatsTest, JpegSavingByExtensionAndRasterFormats) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  TPxBitmap& b = *fIO.PxBitmap();
  b.Allocate(16, 8, raster::px8g);
  raster::Fill(b, 90);
  fIO.Params().SetJPEG_Quality(85);
  fIO.SaveToFile(fDir.File("grey.JPG"));
  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(b.PixelFormat(), raster::px24RGB);  // the attached raster is converted first
  EXPECT_EQ(fIO.Params().FileType(), pxftJPEG);
  EXPECT_EQ(Output("/usr/bin/identify -format %Q:%w " + Quote(fDir.File("grey.JPG"))), "85:16");

  b.Allocate(16, 8, raster::px1g);
  raster::Fill(b, 1);
  raster::TPxMemoryStream out;
  SaveToStreamJpeg(fIO, out);
  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(b.PixelFormat(), raster::px1g);  // the encoder works on a copy
  TImageIO back;
  back.LoadFromBuffer(out.Bytes().data(), int64_t(out.Size()), pxftJPEG);
  EXPECT_NEAR(back.PxBitmap()->GetScanline(3)[5], 255, 2);
}

// Damaged inputs through the load entry points: a clear failure or the
// partial picture, never an exception other than a missing file's.
TEST_F(ImageIOFormatsTest, HostileJpegFiles) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  EXPECT_THROW(LoadFromFileJpeg(fIO, fDir.File("missing.jpg")), raster::EPxStreamError);
  EXPECT_TRUE(fIO.Aborting());

  ASSERT_TRUE(RunTool("/usr/bin/convert -size 8x8 xc:red " + Quote("png:" + fDir.File("png.jpg"))));
  fIO.LoadFromFile(fDir.File("png.jpg"));
  EXPECT_TRUE(fIO.Aborting());
  ParamsFromFile(fIO, fDir.File("png.jpg"));
  EXPECT_EQ(fIO.Params().FileType(), 0);

  WriteFileBytes(fDir.File("empty.jpg"), {});
  fIO.LoadFromFile(fDir.File("empty.jpg"));
  EXPECT_TRUE(fIO.Aborting());

  const TBytes whole = ReadFileBytes(MakeJpeg("cut.jpg", "-progressive", 64, 48));
  WriteFileBytes(fDir.File("cut.jpg"), TBytes(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * 45 / 100)));
  fIO.LoadFromFile(fDir.File("cut.jpg"));
  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(fIO.PxBitmap()->Height(), 48);
  EXPECT_GT(fIO.Params().JPEG_WarningTot(), 0);
}

// Header reads fill the record and leave the raster exactly as it was.
TEST_F(ImageIOFormatsTest, HeaderReadsNeverTouchTheRaster) {
  TPxBitmap& b = *fIO.PxBitmap();
  b.Allocate(3, 2, raster::px8g);
  raster::Fill(b, 77);
  const std::string path = MakeJpeg("h.jpg", "-grayscale -progressive", 120, 90);
  ParamsFromFile(fIO, path);
  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(fIO.Params().FileType(), pxftJPEG);
  EXPECT_EQ(fIO.Params().Width(), 120);
  EXPECT_EQ(fIO.Params().Height(), 90);
  EXPECT_EQ(fIO.Params().JPEG_ColorSpace(), ioJPEG_GRAYLEV);
  EXPECT_TRUE(fIO.Params().JPEG_Progressive());
  EXPECT_EQ(fIO.Params().FileName(), Utf8ToUtf16Text(path));
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.GetScanline(1)[2], 77);

  // Content and extension disagree: no type from the file name alone, but the
  // explicit type reads it.
  const std::string wrongName = fDir.File("h.png");
  std::filesystem::copy_file(path, wrongName);
  ParamsFromFile(fIO, wrongName);
  EXPECT_EQ(fIO.Params().FileType(), 0);
  ParamsFromFileFormat(fIO, wrongName, pxftJPEG);
  EXPECT_EQ(fIO.Params().FileType(), pxftJPEG);
  EXPECT_EQ(fIO.Params().Width(), 120);

  const TBytes bytes = ReadFileBytes(path);
  fIO.Params().SetWidth(0);
  ParamsFromBuffer(fIO, bytes.data(), int64_t(bytes.size()), 0);
  EXPECT_EQ(fIO.Params().FileType(), pxftJPEG);
  EXPECT_EQ(fIO.Params().Width(), 120);
  fIO.SetAborting(false);
  ParamsFromBuffer(fIO, bytes.data(), 0, 0);
  EXPECT_TRUE(fIO.Aborting());

  ParamsFromFile(fIO, fDir.File("missing.jpg"));
  EXPECT_EQ(fIO.Params().FileType(), 0);
  ParamsFromFileFormat(fIO, fDir.File("missing.jpg"), pxftJPEG);
  EXPECT_EQ(fIO.Params().FileType(), 0);
  EXPECT_TRUE(fIO.Aborting());
  EXPECT_EQ(b.GetScanline(0)[0], 77);
}

TEST_F(ImageIOFormatsTest, HeaderReadOfAHugePictureFails) {
  TBytes jpeg = ReadFileBytes(MakeJpeg("huge.jpg"));
  size_t sof = 2;
  while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  const uint8_t huge[4] = {0xFF, 0xDC, 0xFF, 0xDC};
  std::memcpy(jpeg.data() + sof + 5, huge, 4);
  WriteFileBytes(fDir.File("huge.jpg"), jpeg);
  ParamsFromFile(fIO, fDir.File("huge.jpg"));
  EXPECT_EQ(fIO.Params().FileType(), 0);
  EXPECT_TRUE(fIO.PxBitmap()->IsEmpty());
  fIO.LoadFromFile(fDir.File("huge.jpg"));
  EXPECT_TRUE(fIO.Aborting());
  EXPECT_TRUE(fIO.PxBitmap()->IsEmpty());
}

// ---- GIF composition over a scripted decoder

struct TScriptFrame {
  int X, Y, W, H;
  raster::TRGB Colour;
  bool TransparentCorner;  // pixel (0, 0) transparent
  TPxGIFAction Action;
  int Delay = 0;
};
std::vector<TScriptFrame> gFrames;
int gScreen = 0;

void ScriptedGIF(codecs::TPxDecodeArgs& Args) {
  const int i = Args.Params.ImageIndex();
  Args.ImageCount = int32_t(gFrames.size());
  if (i < 0 || i >= int(gFrames.size())) return Args.Progress.Abort();
  const TScriptFrame& f = gFrames[size_t(i)];
  Args.EndPosition = 16 + i;
  Args.Params.SetWidth(f.W);
  Args.Params.SetHeight(f.H);
  Args.Params.SetGIF_XPos(f.X);
  Args.Params.SetGIF_YPos(f.Y);
  Args.Params.SetGIF_WinWidth(gScreen);
  Args.Params.SetGIF_WinHeight(gScreen);
  Args.Params.SetGIF_Background(raster::TRGB{255, 0, 0});  // blue
  Args.Params.SetGIF_Action(f.Action);
  Args.Params.SetGIF_DelayTime(f.Delay);
  if (Args.HeaderOnly || Args.Bitmap == nullptr) return;
  Args.Bitmap->Allocate(f.W, f.H, raster::px24RGB);
  raster::Fill(*Args.Bitmap, double(uint32_t(f.Colour.r) | uint32_t(f.Colour.g) << 8 | uint32_t(f.Colour.b) << 16));
  if (f.TransparentCorner) {
    *Args.AlphaMask = std::make_unique<raster::TPxMask>();
    (*Args.AlphaMask)->AllocateBits(f.W, f.H, 8);
    (*Args.AlphaMask)->Fill(255);
    (*Args.AlphaMask)->SetPixel(0, 0, 0);
  }
}

raster::TRGB Pixel(TPxBitmap& b, int x, int y) {
  const uint8_t* p = b.GetScanline(y) + 3 * x;
  return {p[0], p[1], p[2]};
}
int Alpha(TPxBitmap& b, int x, int y) { return b.AlphaChannel()->GetScanline(y)[x]; }

TEST_F(ImageIOFormatsTest, GifFramesAreComposedUpToTheOneAsked) {
  UseCodec(pxftGIF, ScriptedGIF);
  const raster::TRGB green{0, 255, 0}, white{255, 255, 255}, blue{255, 0, 0};
  gScreen = 100;
  gFrames = {{5, 5, 10, 10, green, false, ioGIF_DrawBackground},
             {50, 50, 20, 20, white, true, ioGIF_None},
             {0, 0, 4, 4, green, true, ioGIF_None}};
  const TBytes gif{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

  raster::TPxMemStream first(gif);
  EXPECT_EQ(LoadFromStreamGIF(fIO, first), 3);
  TPxBitmap& b = *fIO.PxBitmap();
  ASSERT_EQ(b.Width(), 100);
  EXPECT_EQ(Pixel(b, 6, 6), green);
  EXPECT_EQ(Alpha(b, 6, 6), 255);
  EXPECT_EQ(Pixel(b, 40, 40), blue);
  EXPECT_EQ(Alpha(b, 40, 40), 0);
  EXPECT_EQ(fIO.Params().GIF_Action(), ioGIF_DrawBackground);

  fIO.Params().SetImageIndex(5);
  raster::TPxMemStream all(gif);
  EXPECT_EQ(LoadFromStreamGIF(fIO, all), 3);
  EXPECT_FALSE(fIO.Aborting());
  EXPECT_EQ(fIO.Params().ImageIndex(), 5);
  EXPECT_EQ(Pixel(b, 6, 6), blue);           // frame 0 was cleared to the background
  EXPECT_EQ(Alpha(b, 6, 6), 0);
  EXPECT_EQ(Pixel(b, 60, 60), white);        // frame 1 stays
  EXPECT_EQ(Alpha(b, 50, 50), 0);            // its transparent corner
  EXPECT_EQ(Pixel(b, 1, 1), green);          // frame 2 on top
  EXPECT_EQ(Alpha(b, 0, 0), 0);
  EXPECT_EQ(fIO.Params().GIF_XPos(), 0);
}

// Tiles laid out with no delay, each left in place and none over another, make the first
// picture: whichever of them is asked for, the whole picture comes out. A delay, a disposal that
// takes the frame away or a frame drawn over an earlier one ends the picture there.
TEST_F(ImageIOFormatsTest, LeadingTilesOfAGifComposeIntoOnePicture) {
  UseCodec(pxftGIF, ScriptedGIF);
  const raster::TRGB red{0, 0, 255}, green{0, 255, 0}, white{255, 255, 255}, black{0, 0, 0}, blue{255, 0, 0};
  const auto tiles = [&](TPxGIFAction firstAction, int firstDelay, int lastX, int lastDelay = 50) {
    return std::vector<TScriptFrame>{{0, 0, 16, 16, red, false, firstAction, firstDelay},
                                     {16, 0, 16, 16, green, false, ioGIF_None},
                                     {0, 16, 16, 16, white, false, ioGIF_DontRemove},
                                     {lastX, 16, 16, 16, black, false, ioGIF_None, lastDelay}};
  };
  const struct {
    const char* what;
    std::vector<TScriptFrame> frames;
    int index;
    int shown;  // tiles on the picture
  } cases[] = {
      {"four tiles, the first asked for", tiles(ioGIF_None, 0, 16), 0, 4},
      {"four tiles, the third asked for", tiles(ioGIF_None, 0, 16), 2, 4},
      {"the first tile shown for a while", tiles(ioGIF_None, 10, 16), 0, 1},
      {"the first tile taken away again", tiles(ioGIF_DrawBackground, 0, 16), 0, 1},
      {"the first tile restored away", tiles(ioGIF_RestorePrev, 0, 16), 0, 1},
      {"the last tile over the third", tiles(ioGIF_None, 0, 8, 0), 0, 3},
      {"the last tile over the third, the last asked for", tiles(ioGIF_None, 0, 8, 0), 3, 4},
      // The third tile shows for no time: the delayed frame over it is drawn before the picture shows.
      {"the last tile over the third with a delay", tiles(ioGIF_None, 0, 8), 0, 4},
  };
  gScreen = 32;
  const TBytes gif{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gFrames = c.frames;
    fIO.Params().SetImageIndex(c.index);
    raster::TPxMemStream stream(gif);
    EXPECT_EQ(LoadFromStreamGIF(fIO, stream), 4);
    TPxBitmap& b = *fIO.PxBitmap();
    ASSERT_EQ(b.Width(), 32);
    ASSERT_EQ(b.Height(), 32);
    EXPECT_EQ(fIO.Params().ImageIndex(), c.index);
    const int at[4][2] = {{2, 2}, {20, 2}, {2, 20}, {c.frames[3].X + 10, 20}};
    for (int t = 0; t < 4; ++t) {
      SCOPED_TRACE(t);
      const bool shown = t < c.shown;
      EXPECT_EQ(Alpha(b, at[t][0], at[t][1]), shown ? 255 : 0);
      EXPECT_EQ(Pixel(b, at[t][0], at[t][1]), shown ? c.frames[size_t(t)].Colour : blue);
    }
  }
  fIO.Params().SetImageIndex(0);
}

// A single picture smaller than its logical screen comes out on the screen, as viewers show
// it: the screen's size, the picture at its place, the rest transparent.
TEST_F(ImageIOFormatsTest, ASingleFrameGifComesOutOnItsLogicalScreen) {
  UseCodec(pxftGIF, ScriptedGIF);
  gScreen = 50;
  gFrames = {{3, 4, 7, 5, raster::TRGB{1, 2, 3}, true, ioGIF_None}};
  const TBytes gif{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  raster::TPxMemStream stream(gif);
  EXPECT_EQ(LoadFromStreamGIF(fIO, stream), 1);
  EXPECT_EQ(fIO.PxBitmap()->Width(), 50);
  EXPECT_EQ(Alpha(*fIO.PxBitmap(), 0, 0), 0);
  EXPECT_EQ(fIO.Params().GIF_XPos(), 0);
}

TEST(PlaceLayerAlpha, ShiftsTheLayerAndFitsTheRaster) {
  TPxBitmap layer(4, 3, raster::px8g);
  raster::Fill(layer, 200);
  TPxBitmap placed;
  PlaceLayerAlpha(layer, 2, 1, 5, 5, placed);
  ASSERT_EQ(placed.Width(), 5);
  ASSERT_EQ(placed.Height(), 5);
  ASSERT_EQ(placed.PixelFormat(), raster::px8g);
  const int expected[5][5] = {{0, 0, 0, 0, 0}, {0, 0, 200, 200, 200}, {0, 0, 200, 200, 200}, {0, 0, 200, 200, 200},
                              {0, 0, 0, 0, 0}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(placed.GetScanline(y)[x], expected[y][x]) << x << "," << y;
}

}  // namespace
