// The GIF codec through the image I/O object and directly: frames composed as
// ImageMagick coalesces them, hand-made and optimised files, short tables, the
// writer's depths, transparency and comments, frame insertion, deletion and the
// looping block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "imageio/formats/ImageIOGif.h"
#include "imageio/formats/ImageIOMultiFrame.h"
#include "imageio/formats/ImageIOParams.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "platform/SystemInfo.h"
#include "raster/core/PxLimits.h"
#include "raster/edit/PxEdit.h"
#include "raster/edit/PxMask.h"
#include "tests/codecs/gif/GifTestSupport.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace giftest;
using imageio::TImageIO;
using imageio::TImageParams;

std::string Q(const std::string& s) { return "'" + s + "'"; }

std::string Info(const std::string& path) {
  const auto out = imtest::CommandOutput("gifsicle --info " + Q(path) + " 2>&1");
  return std::string(out.begin(), out.end());
}

class GIFCodec : public imageio::testing::ImageIOModuleTest {
 protected:
  void SetUp() override {
    ImageIOModuleTest::SetUp();
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    testsupport::WriteFileBytes(dir.File(name), bytes);
    return dir.File(name);
  }
  // Every frame of a file: ours against ImageMagick's coalesced frame.
  void ExpectFramesAsMagick(const std::string& path, int frames) {
    for (int k = 0; k < frames; ++k) {
      SCOPED_TRACE(k);
      const auto ours = OurRGBA(path, k);
      ASSERT_FALSE(ours.empty());
      EXPECT_EQ(DifferentPixels(ours, MagickFrame(path, k)), 0);
    }
  }
  testsupport::ScratchDir dir;
};

TEST_F(GIFCodec, AnimationFramesComposeAsImageMagickCoalescesThem) {
  const struct {
    const char* what;
    std::string make;
    int frames;
  } cases[] = {
      {"offsets, a transparent circle, disposal none and background",
       "-dispose none -size 60x40 xc:skyblue -dispose background -page +5+5 \\( -size 20x20 xc:none -fill red -draw "
       "'circle 10,10 10,2' \\) -dispose none -page +25+20 \\( -size 30x15 xc:green \\) -page +40+2 \\( -size "
       "10x10 xc:yellow \\) -loop 0",
       4},
      // Each square is taken away again before the next is drawn: the frames do not pile up.
      {"restoring the previous picture",
       "-dispose none -size 30x20 xc:white -dispose previous -page +5+5 \\( -size 10x10 xc:red \\) -page +12+8 "
       "\\( -size 8x6 xc:blue \\) -page +0+0 \\( -size 4x4 xc:lime \\)",
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("anim.gif");
    ASSERT_TRUE(imtest::Convert(c.make + " " + Q(path)));
    ExpectFramesAsMagick(path, c.frames);
    EXPECT_EQ(imageio::CountGIFFileImages(path), c.frames);
  }
}

TEST_F(GIFCodec, FramesReadInOrderWithAKeptStateEqualFreshCompositions) {
  const std::string path = dir.File("anim.gif");
  ASSERT_TRUE(imtest::Convert("-size 50x30 xc:white \\( -size 20x10 xc:none -fill blue -draw 'rectangle 2,2 15,8' "
                              "-set page +3+4 -set dispose background \\) \\( -size 30x20 xc:red -set page +15+8 \\) "
                              "\\( -size 10x10 xc:black -set page +40+20 \\) " + Q(path)));
  imageio::TGIFFrameState state;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    TImageIO io;
    io.GIFFrames = &state;
    io.Params().SetImageIndex(k);
    io.LoadFromFileAuto(path);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().ImageCount(), 4);
    EXPECT_EQ(RasterRGBA(*io.PxBitmap()), OurRGBA(path, k));
  }
  EXPECT_EQ(state.NextFrame, 4);
}

// A caller that gives each picture back hands the loader its canvas for the next frame instead
// of a copy: every picture is the one a copy gives, also where the canvas grows for a frame
// larger than the screen, where frames bring their own tables (a true-colour canvas, handed over
// itself also to a caller that takes no indices), where a frame is taken away again or cleared
// to the background, and where the picture given back is not the one handed over (the canvas is
// then composed again): changed in form, or another raster of the same size and form in its
// place.
TEST_F(GIFCodec, PicturesGivenBackToTheLoaderAreThoseItsCopiesGive) {
  TGifBuilder grows(90, 90, {}, 0);
  grows.Image(0, 0, 1, 1, {1}, 2);
  grows.Image(0, 0, 100, 83, std::vector<uint8_t>(100 * 83, 2), 2);
  grows.Image(50, 50, 10, 10, std::vector<uint8_t>(100, 3), 2);
  grows.Trailer();
  const TTable red{0xFF0000, 0x0000FF}, green{0x00FF00, 0xFFFF00};
  TGifBuilder own(40, 30, {}, 0);
  own.Control(1, 10);
  own.Image(0, 0, 40, 30, std::vector<uint8_t>(40 * 30, 0), 1, false, &red);
  own.Control(3, 10);
  own.Image(5, 5, 10, 10, std::vector<uint8_t>(100, 1), 1, false, &green);
  own.Control(2, 10);
  own.Image(20, 10, 10, 10, std::vector<uint8_t>(100, 0), 1, false, &green);
  own.Control(0, 10);
  own.Image(30, 20, 10, 10, std::vector<uint8_t>(100, 1), 1, false, &red);
  own.Trailer();
  const std::string magick = dir.File("magick.gif");
  ASSERT_TRUE(imtest::Convert("-dispose none -size 30x20 xc:white -dispose previous -page +5+5 \\( -size 10x10 xc:red "
                              "\\) -dispose background -page +12+8 \\( -size 8x6 xc:blue \\) -dispose none -page +0+0 "
                              "\\( -size 4x4 xc:lime \\) " + Q(magick)));
  for (const std::string& path : {Write("grows.gif", grows.Bytes), Write("own.gif", own.Bytes), magick}) {
    for (const bool palette : {true, false}) {
      SCOPED_TRACE(path + (palette ? ", indices" : ", no indices"));
      const std::vector<TPicture> copied = EnginePictures(path, palette, false);
      const std::vector<TPicture> givenBack = EnginePictures(path, palette, true);
      ASSERT_GE(copied.size(), 3u);
      ASSERT_EQ(givenBack.size(), copied.size());
      for (size_t k = 0; k < copied.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(givenBack[k].Width, copied[k].Width);
        EXPECT_EQ(givenBack[k].RGBA, copied[k].RGBA);
      }
    }
  }
  const std::string path = dir.File("own.gif");
  // The true-colour canvas goes to a caller that takes no indices and comes back: the picture
  // given back is left empty.
  for (const bool palette : {true, false}) {
    SCOPED_TRACE(palette ? "indices" : "no indices");
    imageio::TGIFFrameState state;
    state.PaletteTransparency = palette;
    state.GivesPictureBack = true;
    raster::TPxBitmap bitmap;
    TImageIO io(&bitmap);
    io.GIFFrames = &state;
    io.SetNativePixelFormat(palette);
    ASSERT_EQ(LoadRefusal(io, path), "");
    EXPECT_EQ(bitmap.PixelFormat(), raster::px24RGB);
    imageio::TakeBackGIFPicture(state, bitmap);
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_FALSE(state.Canvas.IsEmpty());
  }
  // A picture changed before it comes back, or another raster of its size and form given back
  // in its place (the canvas handed over is gone): the next one is composed from the first frame
  // again.
  imageio::TGIFFrameState state;
  state.PaletteTransparency = state.GivesPictureBack = true;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    raster::TPxBitmap bitmap;
    TImageIO io(&bitmap);
    io.GIFFrames = &state;
    io.SetNativePixelFormat(true);
    io.Params().SetImageIndex(k);
    ASSERT_EQ(LoadRefusal(io, path), "");
    EXPECT_EQ(RasterRGBA(bitmap, state.PictureTransparentIndex), OurRGBA(path, k));
    if (k == 1) raster::ConvertPixelFormat(bitmap, raster::px8p);
    if (k == 2) {
      raster::TPxBitmap other;
      ASSERT_TRUE(other.Allocate(bitmap.Width(), bitmap.Height(), bitmap.PixelFormat()));
      ASSERT_TRUE(bitmap.HasAlphaChannel());
      other.AlphaChannel();
      other.SwitchTo(bitmap);
    }
    imageio::TakeBackGIFPicture(state, bitmap);
  }
}

// A frame shown for no time at all (no control block, or a delay of 0) is drawn and the
// frame with a delay after it drawn over it before anything shows: the two make one picture.
// Frames that all lack a delay stay pictures of their own.
TEST_F(GIFCodec, AFrameShownForNoTimeMakesOnePictureWithTheDelayedFrameAfterIt) {
  const TTable bw{0x000000, 0xFFFFFF};
  const std::vector<uint8_t> white{1}, firstWhite{1, 0, 0, 0};
  // Restored to the previous picture after each white dot; the black picture has no control block.
  TGifBuilder restored(2, 2, bw, 1);
  restored.Image(0, 0, 2, 2, {0, 0, 0, 0}, 1);
  for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
    restored.Control(3, 50);
    restored.Image(x, y, 1, 1, white, 1);
  }
  restored.Trailer();
  // Kept: each delayed dot comes after an undelayed dot of its own (no control block, or a delay of 0).
  TGifBuilder kept(2, 2, bw, 1);
  kept.Control(1, 50);
  kept.Image(0, 0, 2, 2, firstWhite, 1);
  for (const auto& [x, y] : {std::pair{1, 0}, {1, 1}, {0, 1}}) {
    if (x == 1 && y == 1) kept.Control(1, 0);
    kept.Image(x, y, 1, 1, white, 1);
    kept.Control(1, 50);
    kept.Image(x, y, 1, 1, white, 1);
  }
  kept.Trailer();
  // No delays at all: each picture its own.
  TGifBuilder undelayed(2, 2, bw, 1);
  for (int k = 0; k < 3; ++k) undelayed.Image(0, 0, 2, 2, {uint8_t(k == 0), uint8_t(k == 1), uint8_t(k == 2), 0}, 1);
  undelayed.Trailer();
  const struct {
    const char* what;
    const std::vector<uint8_t>& bytes;
    std::vector<std::string> pictures;  // W white, B black, in row order
  } cases[] = {
      {"restored", restored.Bytes, {"WBBB", "BWBB", "BBBW", "BBWB"}},
      {"kept", kept.Bytes, {"WBBB", "WWBB", "WWBW", "WWWW"}},
      {"undelayed", undelayed.Bytes, {"WBBB", "BWBB", "BBWB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TPicture> pictures = EnginePictures(Write("joined.gif", c.bytes));
    ASSERT_EQ(pictures.size(), c.pictures.size());
    for (size_t k = 0; k < pictures.size(); ++k) {
      std::string shown;
      const auto& rgba = pictures[k].RGBA;
      for (size_t i = 0; i < rgba.size(); i += 4) shown += rgba[i] == 255 && rgba[i + 3] == 255 ? 'W' : 'B';
      EXPECT_EQ(shown, c.pictures[k]) << k;
    }
  }
}

TEST_F(GIFCodec, AFramePartlyOutsideTheScreenComposesInsideTheCanvas) {
  TGifBuilder g(20, 10, {0xFF0000, 0x00FF00}, 1);
  g.Image(0, 0, 20, 10, std::vector<uint8_t>(200, 0), 1);
  g.Control(0, 0);
  g.Image(15, 6, 12, 9, std::vector<uint8_t>(108, 1), 1);
  g.Trailer();
  const std::string path = Write("out.gif", g.Bytes);
  int width = 0;
  const auto frame = OurRGBA(path, 1, &width);
  ASSERT_FALSE(frame.empty());
  EXPECT_GE(width, 20);
}

// A screen of 1x1 pixel, black and white in its table, white the background, and what
// follows the table.
std::vector<uint8_t> OnePixelScreen(const std::vector<uint8_t>& rest, int width = 1, int height = 1) {
  TGifBuilder g(width, height, {0x000000, 0xFFFFFF}, 1, 1);
  g.Bytes.insert(g.Bytes.end(), rest.begin(), rest.end());
  return g.Bytes;
}

// A file without any frame, and frames of no width or height (their data missing, or the
// file ending in their local table), show the screen with nothing on it: transparent, also
// in the header's size. A screen of no size or past the decode limits is refused.
TEST_F(GIFCodec, FramesWithoutPixelsAndFilesWithoutFramesShowTheTransparentScreen) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } blank[] = {
      {"no frame", OnePixelScreen({0x3B})},
      {"a frame of no width", OnePixelScreen({0x2C, 0, 0, 0, 0, 0, 0, 1, 0, 0x00, 0x3B})},
      {"a frame of no height, its local table cut", OnePixelScreen({0x2C, 0, 0, 0, 0, 1, 0, 0, 0, 0x80, 0x3B})},
      {"a frame of no size, its local table cut", OnePixelScreen({0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3B})},
      {"a frame of no size with data", OnePixelScreen({0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 2, 2, 0x4C, 0x01, 0, 0x3B})},
  };
  for (const auto& c : blank) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("blank.gif", c.bytes);
    EXPECT_EQ(OurRGBA(path), (std::vector<uint8_t>{255, 255, 255, 0}));
    TImageIO header;
    imageio::ParamsFromFile(header, path);
    EXPECT_EQ(header.Params().FileType(), imageio::pxftGIF);
    EXPECT_EQ(header.Params().Width(), 1);
    EXPECT_EQ(header.Params().Height(), 1);
  }
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } refused[] = {
      {"a screen of no width", OnePixelScreen({0x3B}, 0, 1)},
      {"a screen of no height", OnePixelScreen({0x3B}, 1, 0)},
      {"a screen past the limits", OnePixelScreen({0x3B}, 65535, 65535)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(OurRGBA(Write("refused.gif", c.bytes)).empty());
  }
}

// One picture that stands away from the screen's top left corner is clipped to the screen:
// wholly outside it, only transparent screen is left.
TEST_F(GIFCodec, APictureAwayFromTheScreenCornerIsClippedToTheScreen) {
  const uint32_t T = 0, R = 0xFF0000FF;  // transparent, opaque red (RGBA)
  const struct {
    int x, y;
    std::vector<uint32_t> shown;
  } cases[] = {
      {2, 2, {T, T, T, T}},
      {1, 1, {T, T, T, R}},
      {1, 0, {T, R, T, R}},
      {0, 0, {R, R, R, R}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    TGifBuilder g(2, 2, {0xFFFFFF, 0xFF0000}, 1);
    g.Image(c.x, c.y, 2, 2, {1, 1, 1, 1}, 1);
    g.Trailer();
    std::vector<uint8_t> expected;
    for (const uint32_t p : c.shown)
      expected.insert(expected.end(), {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    EXPECT_EQ(DifferentPixels(OurRGBA(Write("away.gif", g.Bytes)), expected), 0);
  }
}

// Frame 0 of a file as our loader composes it, in the palette form the batch engine asks for
// (Native) or in true colour; the reason when it is refused.
struct TLoaded {
  std::vector<uint8_t> RGBA;
  int32_t Width = 0, Height = 0;
  raster::TPxPixelFormat Format = raster::pxnull;
  std::string Refusal;
};

TLoaded LoadFirst(const std::string& path, bool native) {
  raster::TPxBitmap bitmap;
  TImageIO io(&bitmap);
  io.SetNativePixelFormat(native);
  TLoaded loaded;
  imageio::TakeDecodeFailure();
  loaded.Refusal = LoadRefusal(io, path);
  if (!loaded.Refusal.empty()) {
    EXPECT_EQ(imageio::TakeDecodeFailure(), loaded.Refusal);  // what a run logs
  }
  if (!loaded.Refusal.empty() || io.Aborting() || bitmap.IsEmpty()) return loaded;
  loaded.Width = bitmap.Width();
  loaded.Height = bitmap.Height();
  loaded.Format = bitmap.PixelFormat();
  loaded.RGBA = RasterRGBA(bitmap);
  return loaded;
}

// A frame of no size shown for no time before a frame of the screen's size: the picture is
// that frame, in the palette form and in true colour (whose frames carry no table).
TEST_F(GIFCodec, AnEmptyFirstFrameLeavesThePictureToTheFrameAfterIt) {
  const TTable table{0x0000FF, 0xFF0000};
  TGifBuilder g(4, 2, table, 1, /*background=*/1);
  g.Control(0, 0);
  g.Descriptor(0, 0, 0, 0);
  g.Bytes.insert(g.Bytes.end(), {2, 2, 0x4C, 0x01, 0});  // a clear code and the end, nothing drawn
  g.Control(0, 10);
  g.Image(0, 0, 4, 2, std::vector<uint8_t>(8, 0), 1);
  g.Trailer();
  const std::string path = Write("empty_first.gif", g.Bytes);
  std::vector<uint8_t> blue;
  for (int i = 0; i < 8; ++i) blue.insert(blue.end(), {0, 0, 255, 255});
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "palette" : "true colour");
    const TLoaded loaded = LoadFirst(path, native);
    ASSERT_EQ(loaded.Refusal, "");
    EXPECT_EQ(DifferentPixels(loaded.RGBA, blue), 0);
  }
}

// A single frame as large as its screen placed lower or further right shows at its place:
// what falls past the screen's edge is cut off and the part of the screen it leaves is
// transparent; in the palette form the batch engine reads and in true colour.
TEST_F(GIFCodec, AFrameAsLargeAsItsScreenShowsAtItsOffset) {
  const int w = 5, h = 4;
  const TTable table{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  std::vector<uint8_t> indices;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) indices.push_back(uint8_t((x + 2 * y) % 4));
  for (const auto& [left, top] : {std::pair{0, 3}, std::pair{3, 0}}) {
    TGifBuilder g(w, h, table, 2);
    g.Image(left, top, w, h, indices, 2);
    g.Trailer();
    const std::string path = Write("offset.gif", g.Bytes);
    std::vector<uint8_t> expected;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int fx = x - left, fy = y - top;
        const bool covered = fx >= 0 && fy >= 0;
        const uint32_t c = covered ? table[indices[size_t(fy * w + fx)]] : 0;
        expected.insert(expected.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(covered ? 255 : 0)});
      }
    for (const bool native : {true, false}) {
      SCOPED_TRACE(testing::Message() << "at " << left << "," << top << (native ? ", palette" : ", true colour"));
      const TLoaded loaded = LoadFirst(path, native);
      EXPECT_EQ(loaded.Width, w);
      EXPECT_EQ(loaded.Height, h);
      EXPECT_EQ(DifferentPixels(loaded.RGBA, expected), 0);
    }
  }
}

// How much this process's peak resident memory grows while Work runs, in bytes; -1 when the
// peak cannot be reset here.
int64_t PeakGrowth(const std::function<void()>& Work) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    if (!(reset << "5" << std::flush)) return -1;
  }
  const int64_t before = platform::ProcessMemoryValue("VmRSS");
  Work();
  const int64_t peak = platform::ProcessMemoryValue("VmHWM");
  return before < 0 || peak < 0 ? -1 : peak - before;
}

// A blue pixel on a red screen of S x S: the 35-byte file that once took gigabytes.
std::vector<uint8_t> TinyFrameOnHugeScreen(int s) {
  TGifBuilder g(s, s, {0xFF0000, 0x0000FF}, 1);
  g.Image(0, 0, 1, 1, {1}, 1);
  g.Trailer();
  return g.Bytes;
}

// The screen is composed once: a byte a pixel while the frames share the file's table, its
// transparent pixels one index (as the batch engine reads it to resample it through its
// palette), or with a byte of alpha for a caller that wants an alpha plane; three bytes and
// the alpha in true colour.
TEST_F(GIFCodec, AHugeScreenIsHeldOnceAtOneByteAPixelWhileItsFramesShareATable) {
  const int s = 6000;
  const std::string path = Write("screen.gif", TinyFrameOnHugeScreen(s));
  const struct {
    const char* name;
    bool native, palette;
    raster::TPxPixelFormat format;
    double bytesPerPixel;
  } cases[] = {{"palette, transparent index", true, true, raster::px8p, 1},
               {"palette, alpha plane", true, false, raster::px8p, 2},
               {"true colour", false, false, raster::px24RGB, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raster::TPxBitmap bitmap;
    TImageIO io(&bitmap);
    imageio::TGIFFrameState state;
    state.PaletteTransparency = c.palette;
    io.GIFFrames = &state;
    io.SetNativePixelFormat(c.native);
    std::string refusal;
    const int64_t growth = PeakGrowth([&] { refusal = LoadRefusal(io, path); });
    if (growth < 0) TW_SKIP_MISSING("the peak resident memory cannot be reset here");
    ASSERT_EQ(refusal, "");
    ASSERT_EQ(bitmap.Width(), s);
    ASSERT_EQ(bitmap.Height(), s);
    EXPECT_EQ(bitmap.PixelFormat(), c.format);
    EXPECT_EQ(bitmap.HasAlphaChannel(), !c.palette);
    EXPECT_EQ(state.PictureTransparentIndex >= 0, c.palette);
    // The blue pixel at the corner, the rest of the screen transparent.
    if (c.palette) {
      const int32_t transparent = state.PictureTransparentIndex;
      EXPECT_EQ(bitmap.GetPaletteEntry(bitmap.GetScanline(0)[0]), (raster::TRGB{255, 0, 0}));
      EXPECT_EQ(bitmap.GetScanline(0)[1], transparent);
      EXPECT_EQ(bitmap.GetScanline(s - 1)[s - 1], transparent);
    } else {
      EXPECT_EQ(bitmap.AlphaChannel()->GetScanline(0)[0], 255);
      EXPECT_EQ(bitmap.AlphaChannel()->GetScanline(0)[1], 0);
      EXPECT_EQ(bitmap.AlphaChannel()->GetScanline(s - 1)[s - 1], 0);
    }
    EXPECT_LE(growth, int64_t((c.bytesPerPixel + 0.5) * s * s)) << growth / (int64_t(s) * s) << " bytes a pixel";
  }
}

// A screen whose canvas would not fit the memory that is free is refused, its size named,
// before anything is allocated for it.
TEST_F(GIFCodec, AScreenPastTheFreeMemoryIsRefusedWithItsSizeBeforeAllocating) {
  const std::vector<uint8_t> bytes = TinyFrameOnHugeScreen(30000);
  ASSERT_EQ(bytes.size(), 35u);
  const std::string path = Write("bomb.gif", bytes);
  const raster::TPxDecodeLimits saved = raster::PxDecodeLimits();
  raster::TPxDecodeLimits limits = saved;
  limits.MaxPictureBytes = int64_t(256) << 20;
  raster::SetPxDecodeLimits(limits);
  TLoaded loaded;
  const int64_t growth = PeakGrowth([&] { loaded = LoadFirst(path, true); });
  // Read as the batch engine reads it (indices, the transparent pixels one of them): a byte a
  // pixel.
  raster::TPxBitmap bitmap;
  TImageIO io(&bitmap);
  imageio::TGIFFrameState state;
  state.PaletteTransparency = true;
  io.GIFFrames = &state;
  io.SetNativePixelFormat(true);
  EXPECT_EQ(LoadRefusal(io, path), "the GIF screen of 30000 x 30000 pixels needs 859 MB, more than the 256 MB of memory free");
  raster::SetPxDecodeLimits(saved);
  EXPECT_EQ(loaded.Refusal, "the GIF screen of 30000 x 30000 pixels needs 1717 MB, more than the 256 MB of memory free");
  EXPECT_TRUE(loaded.RGBA.empty());
  if (growth >= 0) {
    EXPECT_LT(growth, int64_t(64) << 20);
  }
}

// A file our reader refuses says why, in the words a run's log gives after the file's name.
TEST_F(GIFCodec, ARefusedFileSaysWhy) {
  const auto frame = [](int w, int h, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes{0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0};
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(0x3B);
    return bytes;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int64_t memory;  // the memory free, -1 for the machine's
    std::string why;
  } cases[] = {
      {"no frame on a screen of no width", OnePixelScreen({0x3B}, 0, 1), -1, "the GIF holds no picture"},
      {"no frame on a screen past the limits", OnePixelScreen({0x3B}, 65535, 65535), -1,
       "the GIF holds no picture to show on its screen of 65535 x 65535 pixels, beyond the decode limits"},
      {"nothing after the screen", OnePixelScreen({}), -1,
       "the GIF data ends after its screen descriptor: it holds no picture"},
      {"a first code past the table", OnePixelScreen(frame(2, 2, {2, 2, 0xFF, 0xFF, 0})), -1,
       "the LZW data of GIF frame 0 is invalid"},
      {"a frame past the limits", OnePixelScreen(frame(65535, 65535, {2, 0})), -1,
       "the GIF frame of 65535 x 65535 pixels exceeds the decode limits"},
      {"a frame past the memory free", OnePixelScreen(frame(4000, 4000, {2, 0})), int64_t(1) << 20,
       "the GIF frame of 4000 x 4000 pixels needs 46 MB, more than the 1 MB of memory free"},
  };
  const raster::TPxDecodeLimits saved = raster::PxDecodeLimits();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    raster::TPxDecodeLimits limits = saved;
    limits.MaxPictureBytes = c.memory;
    raster::SetPxDecodeLimits(limits);
    const TLoaded loaded = LoadFirst(Write("refused.gif", c.bytes), true);
    raster::SetPxDecodeLimits(saved);
    EXPECT_EQ(loaded.Refusal, c.why);
    EXPECT_TRUE(loaded.RGBA.empty());
  }
}

// A frame as wide or as tall as a GIF can say (65535) is read, whatever follows its data;
// the frame of 65535x65535 stays past the decode limits (below).
TEST_F(GIFCodec, FramesOfTheLargestSideAreRead) {
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "65535x1" : "1x65535");
    const int w = wide ? 65535 : 1, h = wide ? 1 : 65535;
    std::vector<uint8_t> indices(65535, 0);
    for (size_t i = 0; i < indices.size(); i += 7) indices[i] = 2;
    TGifBuilder g(w, h, {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00}, 2);
    g.Image(0, 0, w, h, indices, 2);
    g.Trailer();
    int width = 0;
    const auto ours = OurRGBA(Write("side.gif", g.Bytes), 0, &width);
    ASSERT_EQ(ours.size(), size_t(65535) * 4);
    EXPECT_EQ(width, w);
    const std::vector<uint8_t> red{255, 0, 0, 255}, black{0, 0, 0, 255};
    for (size_t i : {size_t(0), size_t(7), size_t(65534), size_t(65533)})
      EXPECT_EQ(std::vector<uint8_t>(ours.begin() + std::ptrdiff_t(4 * i), ours.begin() + std::ptrdiff_t(4 * i + 4)),
                indices[i] == 2 ? red : black)
          << i;
  }
}

TEST_F(GIFCodec, OptimisedInterlacedBilevelAndNineWideFilesDecodeAsImageMagick) {
  const std::string base = dir.File("base.gif");
  ASSERT_TRUE(imtest::Convert("-size 40x30 plasma:fractal -seed 3 -colors 64 " + Q(base)));
  const struct {
    const char* name;
    std::string make;
  } files[] = {
      {"interlaced.gif", "-size 50x40 xc:none -fill red -draw 'circle 25,20 25,5' -interlace GIF"},
      {"nine.gif", "-size 9x7 pattern:checkerboard -monochrome"},
      {"ninecolour.gif", "-size 9x7 gradient:red-blue -colors 5"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.File(f.name);
    ASSERT_TRUE(imtest::Convert(f.make + " " + Q(path)));
    ExpectFramesAsMagick(path, 1);
  }
  const std::string optimised = dir.File("o3.gif");
  ASSERT_EQ(std::system(("gifsicle -O3 --careful " + Q(base) + " -o " + Q(optimised)).c_str()), 0);
  ExpectFramesAsMagick(optimised, 1);
}

TEST_F(GIFCodec, ATableThatFillsWithoutClearDecodesAsImageMagick) {
  // Codes of a table that reaches 4096 entries and goes on without a clear code.
  std::mt19937 rng(7);
  std::vector<uint8_t> pixels(100 * 80);
  for (auto& p : pixels) p = uint8_t(rng() & 0xFF);
  TTable grey;
  for (uint32_t i = 0; i < 256; ++i) grey.push_back(i * 0x010101);
  TGifBuilder g(100, 80, grey, 8);
  g.Descriptor(0, 0, 100, 80);
  g.Bytes.push_back(8);
  PutSubBlocks(g.Bytes, DeferredClearCodes(pixels, 8));
  g.Trailer();
  const std::string path = Write("deferred.gif", g.Bytes);
  ExpectFramesAsMagick(path, 1);
  const auto ours = OurRGBA(path);
  ASSERT_EQ(ours.size(), pixels.size() * 4);
  EXPECT_EQ(ours[4 * 5000], pixels[5000]);
}

// Tables that reach 4096 entries: going on with 12-bit codes and no clear code, or a 12-bit
// clear code once the table is full; at the smallest and the largest code size. ImageMagick
// and gifsicle read them, and so do we, pixel for pixel.
TEST_F(GIFCodec, FullTablesWithAndWithoutAClearDecodeAsImageMagickAndGifsicle) {
  if (!std::filesystem::exists("/usr/bin/gifsicle")) TW_SKIP_MISSING("gifsicle missing");
  const struct {
    const char* what;
    int bits, w, h;
    TFullTable whenFull;
    bool interlaced;
  } cases[] = {
      {"8 bits, no clear", 8, 100, 80, TFullTable::GoOn, false},
      {"8 bits, clear at the next string", 8, 100, 80, TFullTable::ClearAtNextString, false},
      {"8 bits, clear at once", 8, 100, 80, TFullTable::ClearAtOnce, false},
      {"2 bits, no clear", 2, 300, 200, TFullTable::GoOn, false},
      {"2 bits, clear at the next string", 2, 300, 200, TFullTable::ClearAtNextString, false},
      {"5 bits, clear at the next string, interlaced", 5, 160, 150, TFullTable::ClearAtNextString, true},
      {"5 bits, no clear, interlaced", 5, 160, 150, TFullTable::GoOn, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(uint32_t(c.bits * 31 + c.w));
    std::vector<uint8_t> pixels(size_t(c.w) * size_t(c.h));
    for (auto& p : pixels) p = uint8_t(rng() & ((1u << c.bits) - 1));
    bool filled = false;
    const auto codes = DeferredClearCodes(pixels, std::max(c.bits, 2), c.whenFull, &filled);
    ASSERT_TRUE(filled);
    TTable grey;
    const uint32_t step = 255 / ((1u << c.bits) - 1);
    for (uint32_t i = 0; i < (1u << c.bits); ++i) grey.push_back(i * step * 0x010101);
    TGifBuilder g(c.w, c.h, grey, c.bits);
    g.Descriptor(0, 0, c.w, c.h, c.interlaced);
    g.Bytes.push_back(uint8_t(std::max(c.bits, 2)));
    PutSubBlocks(g.Bytes, codes);
    g.Trailer();
    const std::string path = Write("full.gif", g.Bytes);
    // The codes run in pixel order: for an interlaced frame, the rows of the four passes.
    const std::pair<int, int> passes[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};  // first row, step
    std::vector<int> rows;
    if (c.interlaced) {
      for (const auto& [first, stepRows] : passes)
        for (int y = first; y < c.h; y += stepRows) rows.push_back(y);
    } else {
      for (int y = 0; y < c.h; ++y) rows.push_back(y);
    }
    std::vector<uint8_t> expected(pixels.size() * 4);
    for (size_t n = 0; n < pixels.size(); ++n) {
      const size_t at = (size_t(rows[n / size_t(c.w)]) * size_t(c.w) + n % size_t(c.w)) * 4;
      const uint8_t v = uint8_t(pixels[n] * step);
      expected[at] = expected[at + 1] = expected[at + 2] = v;
      expected[at + 3] = 255;
    }
    const auto ours = OurRGBA(path);
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(DifferentPixels(ours, MagickFrame(path, 0)), 0);
    const std::string copy = dir.File("full-gifsicle.gif");
    const auto said = imtest::CommandOutput("gifsicle " + Q(path) + " -o " + Q(copy) + " 2>&1");
    EXPECT_EQ(std::string(said.begin(), said.end()), "");
    EXPECT_EQ(DifferentPixels(ours, MagickFrame(copy, 0)), 0);
  }
}

// Tiles of one screen, laid out with no delay and left in place, as ImageMagick writes a
// cropped picture and gifsicle merges pictures at their positions: whichever frame is read,
// the whole picture comes out, as ImageMagick shows it once every tile is drawn. The same
// pictures merged so that each is drawn over the one before are an animation: frame k is
// ImageMagick's coalesced frame k, with the part of the screen not drawn yet transparent
// (ImageMagick fills it with the background colour).
TEST_F(GIFCodec, TilesOfOneScreenReadAsTheWholePicture) {
  if (!std::filesystem::exists("/usr/bin/gifsicle")) TW_SKIP_MISSING("gifsicle missing");
  const std::string cropped = dir.File("cropped.gif");
  ASSERT_TRUE(imtest::Convert("-size 32x32 plasma:fractal -seed 5 -colors 60 -crop 16x16 " + Q(cropped)));
  const auto merge = [&](const std::string& name, int step) {
    std::string command = "gifsicle --merge --logical-screen 48x20";
    for (int t = 0; t < 3; ++t) {
      const std::string tile = dir.File("tile" + std::to_string(t) + ".gif");
      EXPECT_TRUE(imtest::Convert("-size 16x20 plasma:fractal -seed " + std::to_string(t + 1) + " -colors 40 " +
                                  Q(tile)));
      command += " --position " + std::to_string(step * t) + ",0 " + Q(tile);
    }
    const auto said = imtest::CommandOutput(command + " -o " + Q(dir.File(name)) + " 2>&1");
    EXPECT_EQ(std::string(said.begin(), said.end()), "");
    return dir.File(name);
  };
  const std::string merged = merge("merged.gif", 16), overlapping = merge("overlapping.gif", 8);
  const struct {
    const std::string& path;
    int frames, width;
    bool tiles;
    std::vector<int> shown;  // opaque pixels of each frame
  } cases[] = {{cropped, 4, 32, true, {1024, 1024, 1024, 1024}},
               {merged, 3, 48, true, {960, 960, 960}},
               {overlapping, 3, 48, false, {320, 480, 640}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(imageio::CountGIFFileImages(c.path), c.frames);
    for (int k = 0; k < c.frames; ++k) {
      SCOPED_TRACE(k);
      int width = 0;
      const auto ours = OurRGBA(c.path, k, &width);
      const auto want = MagickFrame(c.path, c.tiles ? c.frames - 1 : k);
      EXPECT_EQ(width, c.width);
      ASSERT_EQ(ours.size(), want.size());
      int shown = 0, different = 0;
      for (size_t i = 0; i < ours.size(); i += 4) {
        if (ours[i + 3] == 0) continue;
        ++shown;
        if (!std::equal(&ours[i], &ours[i] + 4, &want[i])) ++different;
      }
      EXPECT_EQ(shown, c.shown[size_t(k)]);
      EXPECT_EQ(different, 0);
    }
  }
}

TEST_F(GIFCodec, IndicesPastAShortTableOrWithoutAnyTableAreBlack) {
  // A 2-entry global table, pixels and the transparent index at 3; then no table at all.
  TGifBuilder g(4, 1, {0xFFFFFF, 0x0000FF}, 1);
  g.Control(0, 0, 3);
  g.Descriptor(0, 0, 4, 1);
  raster::TPxMemoryStream data;
  const std::vector<uint8_t> indices{0, 1, 2, 3};
  codecs::EncodeGIFLZW(data, 1, 4, false, indices.data(), 2);
  g.Bytes.insert(g.Bytes.end(), data.Bytes().begin(), data.Bytes().end());
  g.Trailer();
  TImageIO io;
  raster::TPxMemStream stream(g.Bytes);
  io.LoadFromStream(stream);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(RasterRGBA(*io.PxBitmap()),
            (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0}));
  EXPECT_EQ(io.Params().GIF_TranspColor(), raster::TRGB{});

  TGifBuilder bare(2, 1, {}, 0);
  bare.Image(0, 0, 2, 1, {5, 200}, 8);
  bare.Trailer();
  TImageIO io2;
  raster::TPxMemStream stream2(bare.Bytes);
  io2.LoadFromStream(stream2);
  ASSERT_FALSE(io2.Aborting());
  EXPECT_EQ(RasterRGBA(*io2.PxBitmap()), (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255}));
}

// Decodes frame Index of bytes straight through the codec.
struct TDirect {
  TImageParams Params;
  raster::TPxBitmap Bitmap;
  std::unique_ptr<raster::TPxMask> Mask;
  std::atomic<bool> Aborting{false};
  int32_t Frames = 0;
  void Run(const std::vector<uint8_t>& bytes, int index, bool headerOnly = false) {
    raster::TPxMemStream stream(bytes);
    codecs::TProgressRec progress;
    progress.Aborting = &Aborting;
    Params.SetImageIndex(index);
    codecs::TPxDecodeArgs args{stream, &Bitmap, Params, progress};
    args.AlphaMask = &Mask;
    args.HeaderOnly = headerOnly;
    try {
      codecs::DecodeGIFStream(args);
    } catch (const raster::EAbort& e) {
      Refusal = e.what();
    }
    Frames = args.ImageCount;
  }
  std::string Refusal;  // the reason a decode of pixels raised with
};

TEST_F(GIFCodec, TheReaderCountsFramesCollectsCommentsAndKeepsAFrameOutOfRangeUnallocated) {
  TGifBuilder g(3, 2, {0x000000, 0xFFFFFF}, 1);
  g.Comment("first");
  g.Image(0, 0, 3, 2, {0, 1, 0, 1, 0, 1}, 1);
  g.Control(2, 25, 1);
  g.Image(1, 0, 2, 2, {1, 1, 0, 1}, 1);
  g.Comment("second");
  g.Trailer();
  TDirect d;
  d.Run(g.Bytes, 1);
  EXPECT_FALSE(d.Aborting);
  EXPECT_EQ(d.Frames, 2);
  EXPECT_EQ(d.Params.ImageCount(), 2);
  EXPECT_EQ(d.Params.GIF_Comments(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(d.Params.GIF_DelayTime(), 25);
  EXPECT_EQ(d.Params.GIF_Action(), imageio::ioGIF_DrawBackground);
  EXPECT_EQ(d.Params.GIF_XPos(), 1);
  EXPECT_TRUE(d.Params.GIF_FlagTranspColor());
  EXPECT_EQ(d.Bitmap.PixelFormat(), raster::px1g);  // black then white
  ASSERT_NE(d.Mask, nullptr);
  EXPECT_EQ(d.Mask->GetPixel(0, 1), 255);
  EXPECT_EQ(d.Mask->GetPixel(0, 0), 0);

  TDirect past;
  past.Run(g.Bytes, 5);
  EXPECT_FALSE(past.Aborting);
  EXPECT_EQ(past.Frames, 2);
  EXPECT_TRUE(past.Bitmap.IsEmpty());

  TDirect header;
  header.Run(g.Bytes, 0, true);
  EXPECT_TRUE(header.Bitmap.IsEmpty());
  EXPECT_EQ(header.Params.Width(), 3);
  EXPECT_EQ(header.Frames, 2);
}

TEST_F(GIFCodec, WhiteThenBlackIsColourAndBrokenOrHugeFilesAbort) {
  TGifBuilder g(2, 1, {0xFFFFFF, 0x000000}, 1);
  g.Image(0, 0, 2, 1, {0, 1}, 1);
  g.Trailer();
  TDirect d;
  d.Run(g.Bytes, 0);
  EXPECT_EQ(d.Bitmap.PixelFormat(), raster::px24RGB);

  TGifBuilder huge(2, 1, {0, 0xFFFFFF}, 1);
  huge.Image(0, 0, 2, 1, {0, 1}, 1);
  std::fill_n(huge.Bytes.begin() + 19 + 5, 4, 0xFF);  // frame width and height 65535
  huge.Trailer();
  const std::vector<std::vector<uint8_t>> broken = {
      {'G', 'I', 'F'},                                  // no screen
      {'P', 'N', 'G', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0},  // not a GIF
      {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0},  // nothing after the screen
      huge.Bytes,                                       // past the decode limits
  };
  for (size_t i = 0; i < broken.size(); ++i) {
    SCOPED_TRACE(i);
    TDirect b;
    b.Run(broken[i], 0);
    EXPECT_TRUE(b.Aborting);
    EXPECT_TRUE(b.Bitmap.IsEmpty());
  }
}

// ---- the writer

struct TEncoded {
  std::vector<uint8_t> Bytes;
  bool Aborted = false;
};

TEncoded Encode(raster::TPxBitmap& bitmap, TImageParams& params) {
  raster::TPxMemoryStream stream;
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxEncodeArgs args{stream, &bitmap, params, progress};
  codecs::EncodeGIFStream(args);
  return {stream.Bytes(), aborting.load()};
}

void FillNoise(raster::TPxBitmap& b, int w, int h, uint32_t seed) {
  b.Allocate(w, h, raster::px24RGB);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < 3 * w; ++x) row[x] = uint8_t(rng());
  }
}

TEST_F(GIFCodec, NoiseWrittenAt8BitsDecodesInImageMagickAsOurs) {
  raster::TPxBitmap noise;
  FillNoise(noise, 512, 512, 1);
  TImageParams params;
  params.SetBitsPerSample(8);
  const TEncoded out = Encode(noise, params);
  ASSERT_FALSE(out.Aborted);
  const std::string path = Write("noise.gif", out.Bytes);
  EXPECT_EQ(DifferentPixels(OurRGBA(path), imtest::DecodeRGBA(path)), 0);
  EXPECT_NE(Info(path).find("global color table [256]"), std::string::npos);
}

TEST_F(GIFCodec, TheWriterPicksDepthTableAndTransparentIndexFromBitsAndAlpha) {
  // Left half black, right half white; the top row transparent where an alpha plane exists.
  const auto make = [](bool alpha, raster::TPxPixelFormat format) {
    auto b = std::make_unique<raster::TPxBitmap>();
    b->Allocate(16, 4, raster::px24RGB);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) std::fill_n(b->GetScanline(y) + 3 * x, 3, uint8_t(x < 8 ? 0 : 255));
    if (format != raster::px24RGB) raster::ConvertPixelFormat(*b, format);
    if (alpha) {
      raster::TPxBitmap* a = b->AlphaChannel();
      for (int y = 0; y < 4; ++y) std::fill_n(a->GetScanline(y), 16, uint8_t(y == 0 ? 0 : 255));
    }
    return b;
  };
  const struct {
    const char* what;
    int bits;
    bool alpha;
    raster::TPxPixelFormat format;
    uint8_t minCodeSize;
    const char* table;
    const char* transparent;
  } cases[] = {
      {"1 bit", 1, false, raster::px1g, 2, "[2]", nullptr},
      {"1 bit from two colours", 1, false, raster::px24RGB, 2, "[2]", nullptr},
      {"1 bit with alpha", 1, true, raster::px24RGB, 2, "[4]", "transparent 3"},
      {"8 bits with alpha", 8, true, raster::px24RGB, 8, "[256]", "transparent 255"},
      {"above 8 bits", 12, false, raster::px24RGB, 8, "[256]", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bitmap = make(c.alpha, c.format);
    TImageParams params;
    params.SetBitsPerSample(c.bits);
    const TEncoded out = Encode(*bitmap, params);
    ASSERT_FALSE(out.Aborted);
    const std::string path = Write("w.gif", out.Bytes);
    const std::string info = Info(path);
    EXPECT_NE(info.find(std::string("global color table ") + c.table), std::string::npos) << info;
    if (c.transparent != nullptr) {
      EXPECT_NE(info.find(c.transparent), std::string::npos) << info;
    }
    EXPECT_EQ(params.GIF_FlagTranspColor(), c.alpha);
    // The image data's minimum code size byte follows the table, the control block and the descriptor.
    const size_t descriptor = 13 + (size_t(3) << ((out.Bytes[10] & 7) + 1)) + 8;
    ASSERT_EQ(out.Bytes[descriptor], 0x2C);
    EXPECT_EQ(out.Bytes[descriptor + 10], c.minCodeSize);
    // White stays white and transparency stays where it was.
    const auto ours = OurRGBA(path);
    ASSERT_EQ(ours.size(), 16u * 4 * 4);
    EXPECT_EQ(DifferentPixels(ours, imtest::DecodeRGBA(path)), 0);
    // (A grey picture quantized to 255 colours takes the quantizer's grey ramp, which ends in white.)
    EXPECT_EQ(ours[4 * (16 + 12)], 255);
    EXPECT_EQ(ours[4 * (16 + 12) + 3], 255);
    EXPECT_EQ(ours[4 * 16], 0);
    EXPECT_EQ(ours[3], c.alpha ? 0 : 255);
  }
}

// The depth asked for (the source frame's table) is raised when the picture now has more
// colours than it holds, so no colour is merged; a picture that fits keeps the depth.
TEST_F(GIFCodec, TheWriterKeepsEveryColourOfAPictureThatOutgrewTheAskedDepth) {
  const auto picture = [](std::vector<uint32_t> colours) {
    auto b = std::make_unique<raster::TPxBitmap>();
    b->Allocate(12, 3, raster::px24RGB);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 12; ++x) {
        const uint32_t c = colours[size_t(x + y) % colours.size()];
        uint8_t* p = b->GetScanline(y) + 3 * x;
        p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
      }
    return b;
  };
  const struct {
    const char* what;
    int bits;
    std::vector<uint32_t> colours;
    const char* table;
  } cases[] = {
      {"one red colour at 1 bit", 1, {0xFF0000}, "[2]"},
      {"red and yellow at 1 bit", 1, {0xFF0000, 0xFFFF00}, "[2]"},
      {"three colours at 1 bit", 1, {0xFF0000, 0xFFFF00, 0xFF8000}, "[4]"},
      {"white, lime and grey at 2 bits", 2, {0xFFFFFF, 0x00FF00, 0x808080}, "[4]"},
      {"nine colours at 2 bits", 2, {0xFFFFFF, 0x00FF00, 0x808080, 1, 2, 3, 4, 5, 0xFF}, "[16]"},
      {"three colours at 8 bits", 8, {0xFFFFFF, 0x00FF00, 0x808080}, "[256]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bitmap = picture(c.colours);
    const auto want = RasterRGBA(*bitmap);
    TImageParams params;
    params.SetBitsPerSample(c.bits);
    const TEncoded out = Encode(*bitmap, params);
    ASSERT_FALSE(out.Aborted);
    const std::string path = Write("d.gif", out.Bytes);
    EXPECT_NE(Info(path).find(std::string("global color table ") + c.table), std::string::npos) << Info(path);
    EXPECT_EQ(DifferentPixels(imtest::DecodeRGBA(path), want), 0);
  }
}

TEST_F(GIFCodec, CommentsOfAnyLengthAndTheVersionAreWrittenWhole) {
  raster::TPxBitmap b;
  FillNoise(b, 8, 8, 2);
  TImageParams params;
  const TEncoded none = Encode(b, params);
  ASSERT_GE(none.Bytes.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(none.Bytes.end() - 4, none.Bytes.end()), (std::vector<uint8_t>{0x21, 0xFE, 0, 0x3B}));
  EXPECT_EQ(std::string(none.Bytes.begin(), none.Bytes.begin() + 6), "GIF89a");

  const std::string longText(300, 'c');
  params.GIF_Comments() = {longText, "short"};
  params.SetGIF_Version("GIF87a");
  const TEncoded with = Encode(b, params);
  EXPECT_EQ(std::string(with.Bytes.begin(), with.Bytes.begin() + 6), "GIF87a");
  const std::string path = Write("c.gif", with.Bytes);
  const std::string info = Info(path);
  EXPECT_NE(info.find(longText.substr(0, 200)), std::string::npos) << info;
  TDirect d;
  d.Run(with.Bytes, 0);
  std::string joined;
  for (const auto& c : d.Params.GIF_Comments()) joined += c;
  EXPECT_EQ(joined, longText + "short");

  params.SetGIF_Version("GIF99z");
  const TEncoded other = Encode(b, params);
  EXPECT_EQ(std::string(other.Bytes.begin(), other.Bytes.begin() + 6), "GIF89a");
}

// A stream that takes only its first Limit bytes.
class TShortStream : public raster::TPxMemoryStream {
 public:
  explicit TShortStream(int64_t limit) : fLimit(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min(count, fLimit - Position()));
    return raster::TPxMemoryStream::Write(buffer, n);
  }

 private:
  int64_t fLimit;
};

TEST_F(GIFCodec, AShortWriteOrAMissingLZWEncoderSetsTheAbortFlag) {
  raster::TPxBitmap b;
  FillNoise(b, 16, 16, 3);
  TImageParams params;
  TShortStream shortStream(20);
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxEncodeArgs args{shortStream, &b, params, progress};
  codecs::EncodeGIFStream(args);
  EXPECT_TRUE(aborting);

  imageio::SetDefaultLZWCoders({});
  TImageParams noCoder;
  noCoder.SetGIF_LZWCompFunc(nullptr);
  const TEncoded out = Encode(b, noCoder);
  EXPECT_TRUE(out.Aborted);
  EXPECT_TRUE(out.Bytes.empty());
}

// ---- insertion, deletion, the looping block

// Three frames of one colour each (red, lime, blue); the first with or without a control block.
std::vector<uint8_t> ThreeFrames(bool firstHasControl) {
  TGifBuilder g(4, 4, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 2);
  for (uint8_t i = 0; i < 3; ++i) {
    if (i > 0 || firstHasControl) g.Control(1, 10 + i);
    g.Image(0, 0, 4, 4, std::vector<uint8_t>(16, i), 2);
  }
  g.Comment("end");
  g.Trailer();
  return g.Bytes;
}

// The colour of each frame, each decoded on its own (not composed with the frames around it).
std::string Colours(const std::string& path) {
  std::string s;
  const int n = imageio::CountGIFFileImages(path);
  const auto bytes = testsupport::ReadFileBytes(path);
  for (int k = 0; k < n; ++k) {
    TDirect d;
    d.Run(bytes, k);
    const auto rgba = d.Bitmap.IsEmpty() ? std::vector<uint8_t>{} : RasterRGBA(d.Bitmap);
    s += rgba.size() < 4 ? '?' : rgba[0] > 200 && rgba[1] > 200 ? 'W' : rgba[0] > 200 ? 'R' : rgba[1] > 200 ? 'G' : rgba[2] > 200 ? 'B' : 'K';
  }
  return s;
}

TEST_F(GIFCodec, InsertingPlacesTheFrameBeforeTheIndexOrAtTheEnd) {
  const struct {
    bool firstHasControl;
    int index;
    const char* order;
  } cases[] = {{true, 0, "WRGB"},  {false, 0, "WRGB"}, {true, 1, "RWGB"},
               {true, 3, "RGBW"},  {true, 7, "RGBW"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstHasControl << " at " << c.index);
    const std::string path = Write("ins.gif", ThreeFrames(c.firstHasControl));
    TImageIO io;
    io.PxBitmap()->Allocate(4, 4, raster::px24RGB);
    raster::Fill(*io.PxBitmap(), 0xFFFFFF);
    io.Params().SetGIF_ImageIndex(c.index);
    EXPECT_EQ(imageio::InsertToFileGIF(io, path), 4);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(Colours(path), c.order);
    const std::string info = Info(path);
    EXPECT_NE(info.find("4 images"), std::string::npos) << info;
    EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
    const auto bytes = testsupport::ReadFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("NETSCAPE2.0"), text.rfind("NETSCAPE2.0"));
  }
}

// The source's loop count is what a rewrite keeps: read from its looping block (wherever it
// stands), -1 without one; insertion leaves exactly one block with that count, or none.
TEST_F(GIFCodec, TheLoopCountOfTheSourceIsKeptInOneLoopingBlock) {
  // ImageMagick puts its looping block after the first control block, and counts repeats.
  const std::string three = dir.File("three.gif"), once = dir.File("once.gif");
  ASSERT_TRUE(imtest::Convert("-delay 5 -size 4x3 xc:red -size 4x3 xc:lime -loop 3 " + Q(three)));
  ASSERT_EQ(std::system(("gifsicle --no-loopcount " + Q(three) + " > " + Q(once) + " 2>/dev/null").c_str()), 0);
  const struct {
    std::string path;
    int loops;
    const char* info;
  } cases[] = {{three, 2, "loop count 2"}, {once, -1, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TImageIO io;
    io.LoadFromFileAuto(c.path);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().GIF_LoopCount(), c.loops);
    io.Params().SetGIF_ImageIndex(2);
    EXPECT_EQ(imageio::InsertToFileGIF(io, c.path), 3);
    const std::string info = Info(c.path);
    EXPECT_NE(info.find("3 images"), std::string::npos) << info;
    if (c.info != nullptr) {
      EXPECT_NE(info.find(c.info), std::string::npos) << info;
    } else {
      EXPECT_EQ(info.find("loop"), std::string::npos) << info;
    }
    const auto bytes = testsupport::ReadFileBytes(c.path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("NETSCAPE2.0"), text.rfind("NETSCAPE2.0"));
    EXPECT_EQ(Colours(c.path), "RGR");
  }
}

// A global table that the end of the file cuts short: the frame goes after the whole
// table (its missing entries black), never where the table's bytes belong.
TEST_F(GIFCodec, AFrameInsertedAfterAGlobalTableCutShortIsKept) {
  const std::string path = Write("short.gif", testsupport::ReadFileBytes(
                                                  testsupport::TestDataFile("hostile/gif-short-global-table-89a.gif")));
  TImageIO io;
  io.PxBitmap()->Allocate(4, 4, raster::px24RGB);
  raster::Fill(*io.PxBitmap(), 0xFFFFFF);
  io.Params().SetGIF_ImageIndex(0);
  EXPECT_EQ(imageio::InsertToFileGIF(io, path), 1);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(Colours(path), "W");
  const std::string info = Info(path);
  EXPECT_NE(info.find("1 image"), std::string::npos) << info;
  EXPECT_NE(info.find("global color table [256]"), std::string::npos) << info;
}

TEST_F(GIFCodec, DeletingRemovesOneFrameWithItsControlBlock) {
  const std::string path = Write("del.gif", ThreeFrames(true));
  EXPECT_EQ(imageio::DeleteGIFFileImage(path, 1), 2);
  EXPECT_EQ(Colours(path), "RB");
  TDirect d;
  d.Run(testsupport::ReadFileBytes(path), 1);
  EXPECT_EQ(d.Params.GIF_DelayTime(), 12);
  EXPECT_EQ(imageio::DeleteGIFFileImage(path, 9), 2);
  const std::vector<uint8_t> notGif{'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f', 0, 0, 0, 0};
  const std::string other = Write("other.gif", notGif);
  EXPECT_EQ(imageio::DeleteGIFFileImage(other, 0), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(other), notGif);
}

TEST_F(GIFCodec, TheLoopingBlockIsReplacedNotAddedAndTheScreenGrows) {
  auto bytes = ThreeFrames(true);
  // A looping block of another shape (an extra sub-block) already there.
  const std::vector<uint8_t> loop{0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                  3,    1,    5,  0,   2,   9,   9,   0};
  bytes.insert(bytes.begin() + 13 + 12, loop.begin(), loop.end());
  raster::TPxMemoryStream stream;
  stream.WriteBuffer(bytes);
  stream.SetPosition(0);
  codecs::SetGIFLoop(stream, 0, 10, 3);
  const std::string path = Write("loop.gif", stream.Bytes());
  const std::string info = Info(path);
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  EXPECT_NE(info.find("logical screen 10x4"), std::string::npos) << info;
  const std::string text(stream.Bytes().begin(), stream.Bytes().end());
  EXPECT_EQ(text.find("NETSCAPE2.0"), text.rfind("NETSCAPE2.0"));
  EXPECT_EQ(Colours(path), "RGB");

  std::vector<uint8_t> notGif(20, 'x');
  raster::TPxMemoryStream other;
  other.WriteBuffer(notGif);
  other.SetPosition(0);
  codecs::SetGIFLoop(other, 0, 10, 10);
  EXPECT_EQ(other.Bytes(), notGif);
}

TEST_F(GIFCodec, TheFormatRegistryOffersGifOnceTheLZWSlotsAreSet) {
  const imageio::TPxFileFormatInfo* gif = imageio::FileFormatInfoByType(imageio::pxftGIF);
  ASSERT_NE(gif, nullptr);
  EXPECT_NE(gif->ReadFunction, nullptr);
  EXPECT_NE(gif->WriteFunction, nullptr);
  const codecs::TPxCodecEntry entry = imageio::CodecEntry(imageio::pxftGIF);
  EXPECT_NE(entry.Decode, nullptr);
  EXPECT_NE(entry.InsertFrame, nullptr);
  EXPECT_NE(entry.DeletePage, nullptr);
}

}  // namespace
