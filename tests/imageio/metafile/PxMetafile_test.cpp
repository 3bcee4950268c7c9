// Windows metafile import: drawings made here imported at their size or an
// asked one with alpha from the key colour, the side limit, the background,
// the header read and damaged record streams (EMF drawing: EmfPlayer_test); libwmf run
// apart: the same drawing as in process, and a drawing that never ends failing alone.
#include "imageio/metafile/PxMetafile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/formats/ImageIOParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatDetection.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "platform/IsolatedRun.h"
#include "raster/core/PxAbort.h"
#include "raster/convert/PxConvert.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/imageio/WmfBytes.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using raster::TRGB;
using wmftest::TWmfBytes;

namespace {

// 400 x 300 at 96 units per inch: a red rectangle from (100, 100) to (300, 200).
std::vector<uint8_t> RedRectangle() {
  return TWmfBytes().Window(400, 300).Rect(100, 100, 300, 200, 255, 0, 0).Bytes(0, 0, 400, 300);
}

class PxMetafile : public imageio::testing::ImageIOModuleTest {
 protected:
  void SetUp() override {
    if (!MetafileRenderingAvailable()) TW_SKIP_MISSING("built without libwmf");
    if (!MetafileFontsAvailable()) TW_SKIP_MISSING(kNoMetafileFonts);
    ImageIOModuleTest::SetUp();
    for (int32_t type : {pxftWMF, pxftEMF}) fSaved.emplace_back(type, CodecEntry(type));
    RegisterFormatRows();
    RegisterMetafileCodecs();
  }
  void TearDown() override {
    for (const auto& [type, entry] : fSaved) RegisterCodec(type, entry);
    platform::SetDecoderIsolation(true);
    ImageIOModuleTest::TearDown();
  }
  // Imports bytes into io; false when it reported a failure.
  bool Import(TImageIO& io, const std::vector<uint8_t>& bytes, int32_t width, int32_t height, bool alpha) {
    raster::TPxMemStream stream(bytes);
    ImportMetafile(io, stream, width, height, alpha);
    return !io.Aborting();
  }
  std::vector<std::pair<int32_t, codecs::TPxCodecEntry>> fSaved;
};

TEST(PxMetafileSize, AskedSizesKeepTheAspectAndTheSideLimit) {
  struct Case {
    int64_t w, h;
    int32_t askedW, askedH;
    int64_t outW, outH;
  };
  const Case cases[] = {
      {400, 300, -1, -1, 400, 300},        {400, 300, 800, -1, 800, 600},     {400, 300, -1, 600, 800, 600},
      {400, 300, 50, 60, 50, 60},          {20000, 10000, -1, -1, 8000, 4000}, {10000, 20000, -1, -1, 4000, 8000},
      {3, 7, 2000000000, -1, 3428, 8000},  // 7 x 2e9 needs 64 bits before the limit applies
  };
  for (const Case& c : cases) {
    const TPxMetafileSize s = MetafileImportSize(c.w, c.h, c.askedW, c.askedH);
    EXPECT_EQ(s.Width, c.outW) << c.w << "x" << c.h << " as " << c.askedW << "," << c.askedH;
    EXPECT_EQ(s.Height, c.outH) << c.w << "x" << c.h << " as " << c.askedW << "," << c.askedH;
  }
}

TEST_F(PxMetafile, OwnSizeWithTheUntouchedBackgroundTransparent) {
  TImageIO io;
  ASSERT_TRUE(Import(io, RedRectangle(), -1, -1, true));
  raster::TPxBitmap& b = *io.PxBitmap();
  ASSERT_EQ(b.Width(), 400);
  ASSERT_EQ(b.Height(), 300);
  ASSERT_EQ(b.PixelFormat(), raster::px24RGB);
  EXPECT_EQ(raster::GetPixelRGB24(b, 200, 150), (TRGB{0, 0, 255}));
  EXPECT_EQ(raster::GetAlpha(b, 200, 150), 255);
  for (auto [x, y] : {std::pair{5, 5}, {395, 295}, {50, 150}, {350, 150}, {200, 50}, {200, 250}})
    EXPECT_EQ(raster::GetAlpha(b, x, y), 0) << x << "," << y;
  EXPECT_FALSE(b.AlphaChannel()->Full());
  const TImageParams& p = io.Params();
  EXPECT_EQ(p.FileType(), pxftWMF);
  EXPECT_EQ(p.Width(), 400);
  EXPECT_EQ(p.OriginalHeight(), 300);
  EXPECT_EQ(p.BitsPerSample(), 8);
  EXPECT_EQ(p.SamplesPerPixel(), 3);
  EXPECT_EQ(p.DpiX(), DefaultDpiX());
  EXPECT_TRUE(p.FileName().empty());
}

TEST_F(PxMetafile, AskedWidthScalesTheDrawing) {
  TImageIO io;
  ASSERT_TRUE(Import(io, RedRectangle(), 800, -1, true));
  raster::TPxBitmap& b = *io.PxBitmap();
  ASSERT_EQ(b.Width(), 800);
  ASSERT_EQ(b.Height(), 600);
  EXPECT_EQ(raster::GetPixelRGB24(b, 210, 210), (TRGB{0, 0, 255}));
  EXPECT_EQ(raster::GetPixelRGB24(b, 590, 390), (TRGB{0, 0, 255}));
  EXPECT_EQ(raster::GetAlpha(b, 190, 300), 0);
  EXPECT_EQ(raster::GetAlpha(b, 610, 300), 0);
}

TEST_F(PxMetafile, OpaqueImportShowsTheBackgroundAndKeyColouredPaintIsTransparent) {
  TImageIO opaque;
  opaque.Background = raster::TColor(0xFF0000);  // blue
  ASSERT_TRUE(Import(opaque, RedRectangle(), -1, -1, false));
  EXPECT_FALSE(opaque.PxBitmap()->HasAlphaChannel());
  EXPECT_EQ(raster::GetPixelRGB24(*opaque.PxBitmap(), 5, 5), (TRGB{255, 0, 0}));
  EXPECT_EQ(raster::GetPixelRGB24(*opaque.PxBitmap(), 200, 150), (TRGB{0, 0, 255}));

  const std::vector<uint8_t> keyed =
      TWmfBytes().Window(100, 100).Rect(0, 0, 100, 100, 0, 255, 0).Rect(20, 20, 60, 60, 3, 2, 1).Bytes(0, 0, 100, 100);
  TImageIO io;
  ASSERT_TRUE(Import(io, keyed, -1, -1, true));
  EXPECT_EQ(raster::GetAlpha(*io.PxBitmap(), 40, 40), 0);
  EXPECT_EQ(raster::GetAlpha(*io.PxBitmap(), 80, 80), 255);
  EXPECT_EQ(raster::GetPixelRGB24(*io.PxBitmap(), 40, 40), (TRGB{1, 2, 3}));
}

TEST_F(PxMetafile, FullyPaintedDrawingHasAFullAlphaPlane) {
  const std::vector<uint8_t> full = TWmfBytes().Window(50, 40).Rect(0, 0, 50, 40, 9, 9, 9).Bytes(0, 0, 50, 40);
  TImageIO io;
  ASSERT_TRUE(Import(io, full, -1, -1, true));
  EXPECT_TRUE(io.PxBitmap()->AlphaChannel()->Full());
}

TEST_F(PxMetafile, ZeroSizesLoadNothingAndEmptyDrawingsFail) {
  TImageIO io;
  EXPECT_TRUE(Import(io, RedRectangle(), 0, 200, true));
  EXPECT_TRUE(io.PxBitmap()->IsEmpty());
  const std::vector<uint8_t> empty = TWmfBytes().Bytes(10, 10, 10, 50);
  EXPECT_FALSE(Import(io, empty, -1, -1, true));
  EXPECT_TRUE(io.PxBitmap()->IsEmpty());
}

TEST_F(PxMetafile, LoadingByNameAndTheHeaderReadGoThroughTheImport) {
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir.File("a.wmf"), RedRectangle());
  const std::vector<uint8_t> bytes = RedRectangle();
  raster::TPxMemStream probe(bytes);
  EXPECT_EQ(DetectStreamFormat(probe), pxftWMF);
  TImageIO io;
  io.LoadFromFile(dir.File("a.wmf"));
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(io.PxBitmap()->Width(), 400);
  EXPECT_TRUE(io.PxBitmap()->HasAlphaChannel());
  EXPECT_EQ(io.Params().FileType(), pxftWMF);
  TImageIO header;
  ParamsFromFile(header, dir.File("a.wmf"));
  EXPECT_EQ(header.Params().FileType(), pxftWMF);
  EXPECT_EQ(header.Params().Width(), 400);
  EXPECT_EQ(header.Params().Height(), 300);
  EXPECT_TRUE(header.PxBitmap()->IsEmpty());
  // The file form of the import names the file.
  TImageIO named;
  ImportMetafile(named, dir.File("a.wmf"), 40, 30, false);
  EXPECT_EQ(named.PxBitmap()->Width(), 40);
  EXPECT_FALSE(named.Params().FileName().empty());
  // In the asynchronous mode with the caller's raster, the file form draws on a worker.
  raster::TPxBitmap outside;
  TImageIO async(&outside);
  async.AsyncMode = true;
  ImportMetafile(async, dir.File("a.wmf"), 40, 30, false);
  async.WaitThreads(false);
  EXPECT_FALSE(async.Aborting());
  EXPECT_EQ(outside.Width(), 40);
  EXPECT_EQ(outside.Height(), 30);
}

TEST_F(PxMetafile, DamagedRecordStreamsFailBeforeDrawing) {
  std::vector<uint8_t> zeroRecord = RedRectangle();
  zeroRecord[22 + 18] = 0;  // the first record claims no words
  std::vector<uint8_t> pastTheEnd = RedRectangle();
  pastTheEnd[22 + 18 + 2] = 0x7F;  // the first record claims more than the file holds
  const std::vector<std::vector<uint8_t>> damaged = {zeroRecord, pastTheEnd, {0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, {}};
  for (size_t i = 0; i < damaged.size(); ++i) {
    TImageIO io;
    EXPECT_THROW(Import(io, damaged[i], -1, -1, true), raster::EAbort) << i;
    EXPECT_TRUE(io.PxBitmap()->IsEmpty()) << i;
  }
  // Without its end record the drawing still imports.
  const std::vector<uint8_t> noEnd =
      TWmfBytes().Window(40, 30).Rect(0, 0, 20, 30, 0, 0, 255).Bytes(0, 0, 40, 30, 96, false);
  TImageIO io;
  ASSERT_TRUE(Import(io, noEnd, -1, -1, true));
  EXPECT_EQ(raster::GetPixelRGB24(*io.PxBitmap(), 10, 15), (TRGB{255, 0, 0}));
  // A frame far beyond the side limit is drawn at the limit or refused, never allocated whole.
  const std::vector<uint8_t> vast = TWmfBytes().Window(32000, 2).Rect(0, 0, 10, 2, 1, 1, 1).Bytes(0, 0, 32000, 2, 1);
  TImageIO big;
  EXPECT_FALSE(Import(big, vast, -1, -1, true));
}

}  // namespace

namespace {

TEST_F(PxMetafile, FileWithoutAFrameIsMeasuredByWhatItPaints) {
  const std::vector<uint8_t> plain =
      TWmfBytes().Window(400, 300).Rect(100, 100, 300, 200, 0, 255, 0).Bytes(0, 0, 0, 0, 0);
  raster::TPxMemStream probe(plain);
  EXPECT_TRUE(ProbeWMFStream(probe));
  TImageIO io;
  ASSERT_TRUE(Import(io, plain, -1, -1, true));
  raster::TPxBitmap& b = *io.PxBitmap();
  ASSERT_GT(b.Width(), 0);
  ASSERT_GT(b.Height(), 0);
  EXPECT_EQ(raster::GetPixelRGB24(b, b.Width() / 2, b.Height() / 2), (TRGB{0, 255, 0}));
  EXPECT_EQ(raster::GetAlpha(b, b.Width() / 2, b.Height() / 2), 255);
}

}  // namespace

namespace {

TEST_F(PxMetafile, ApartTheDrawingIsTheSameAsInProcess) {
  const std::vector<uint8_t> plain =
      TWmfBytes().Window(400, 300).Rect(100, 100, 300, 200, 0, 255, 0).Bytes(0, 0, 0, 0, 0);
  for (const std::vector<uint8_t>& bytes : {RedRectangle(), plain}) {
    TImageIO apart, here;
    ASSERT_TRUE(Import(apart, bytes, 200, -1, true));
    platform::SetDecoderIsolation(false);
    ASSERT_TRUE(Import(here, bytes, 200, -1, true));
    platform::SetDecoderIsolation(true);
    raster::TPxBitmap &a = *apart.PxBitmap(), &h = *here.PxBitmap();
    ASSERT_EQ(a.Width(), h.Width());
    ASSERT_EQ(a.Height(), h.Height());
    for (int32_t y = 0; y < h.Height(); ++y) {
      ASSERT_EQ(0, std::memcmp(a.GetScanline(y), h.GetScanline(y), size_t(h.RowLen()))) << y;
      ASSERT_EQ(0, std::memcmp(a.AlphaChannel()->GetScanline(y), h.AlphaChannel()->GetScanline(y), size_t(h.Width())));
    }
  }
}

// A 65535-wide pen drawn at 64 pixels wide makes libwmf loop and grow to about 1 GB in process.
// Apart, its address space is bounded by the image: the runaway allocation fails, the pen's
// stroke is left out as it is at the drawing's own size, and the drawing ends.
TEST_F(PxMetafile, ADrawingThatGrowsWithoutEndIsBoundedApart) {
  const std::vector<uint8_t> bytes =
      testsupport::ReadFileBytes(testsupport::TestDataFile("hostile/wmf-wide-pen-hang.wmf"));
  ASSERT_FALSE(bytes.empty());
  for (const int32_t width : {64, -1}) {
    TImageIO io;
    EXPECT_TRUE(Import(io, bytes, width, -1, true)) << width;
    EXPECT_EQ(TakeDecodeFailure(), "");
    if (width > 0) {
      EXPECT_EQ(io.PxBitmap()->Width(), width);
    }
  }
}

// A pen about 63,000 units wide on a frame of 400 x 15 units: drawn 64 pixels wide, libwmf
// would stamp a brush some 10,000 pixels across at every point of the rectangle, and a pen
// as wide as the frame still takes seconds a point along a rectangle reaching 28,000 units
// outside it. The records libwmf is given hold every pen to an eighth of the canvas's longer
// side (16 to 64 pixels), so both drawings end soon, also in this process; on a 2048-pixel
// canvas a pen is held to 64 pixels.
TEST_F(PxMetafile, PensFarWiderThanTheCanvasAreNarrowedBeforeLibwmfPlaysThem) {
  const std::vector<uint8_t> bytes =
      testsupport::ReadFileBytes(testsupport::TestDataFile("hostile/wmf-wide-pen-small-size-hang.wmf"));
  ASSERT_EQ(bytes.size(), 70u);
  const auto pens = [](const std::vector<uint8_t>& d, size_t at) {
    std::vector<uint32_t> widths;
    while (at + 10 <= d.size()) {
      const uint32_t words = uint32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | d[at + 3] << 24);
      if (words < 3 || words * 2 > d.size() - at) break;
      if ((d[at + 4] | d[at + 5] << 8) == 0x02FA) widths.push_back(uint32_t(d[at + 8] | d[at + 9] << 8));
      at += words * 2;
    }
    return widths;
  };
  const size_t records = 22 + 18;  // placeable header, standard header
  EXPECT_EQ(pens(bytes, records), (std::vector<uint32_t>{62975}));
  // The fill's own pen, then the drawing's: 16 pixels of a 64-pixel canvas are 100 units of
  // the 400-unit frame; at its own size (400 pixels) an eighth is 50.
  EXPECT_EQ(pens(WmfRecordsAsPlayed(bytes, 64, -1), records), (std::vector<uint32_t>{0, 100}));
  EXPECT_EQ(pens(WmfRecordsAsPlayed(bytes, -1, -1), records), (std::vector<uint32_t>{0, 50}));
  EXPECT_EQ(pens(WmfRecordsAsPlayed(bytes, 2048, -1), records), (std::vector<uint32_t>{0, 12}));
  // A pen within the bound stays as it was.
  std::vector<uint8_t> narrow = bytes;
  narrow[records + 8] = 40, narrow[records + 9] = 0;
  EXPECT_EQ(pens(WmfRecordsAsPlayed(narrow, 64, -1), records), (std::vector<uint32_t>{0, 40}));
  // The same rectangle reaching 28,672 units left of the frame.
  std::vector<uint8_t> reaching = bytes;
  reaching[68] = 0x00, reaching[69] = 0x90;
  platform::SetDecoderIsolation(false);
  for (const std::vector<uint8_t>* file : {&bytes, static_cast<const std::vector<uint8_t>*>(&reaching)})
    for (const int32_t width : {64, -1}) {
      TImageIO io;
      EXPECT_TRUE(Import(io, *file, width, -1, true)) << width;
    }
}

}  // namespace
