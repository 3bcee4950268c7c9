// The system image-decoder reader and encoder writer: pixels, frames, alpha and
// formats against ImageMagick's decode, JPEG sampling and resolution as identify
// reports them, and every failure a failed open or frame with nothing left
// behind; the loaders run apart give what they give in process, and an answer
// from apart that does not read back whole is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/imageio/ImageMagick.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "imageio/system/PxPixbuf.h"
#include "imageio/system/PxWICReader.h"
#include "imageio/system/PxWICWriter.h"
#include "platform/IsolatedRun.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxReadCancel.h"
#include "tests/imageio/LargestAllocation.h"
#include "tests/support/TestSupport.h"

using namespace imageio;

namespace {

// A 7 x 5 picture whose every pixel differs, as a binary PPM.
std::vector<uint8_t> PatternPPM() {
  const std::string header = "P6\n7 5\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) bytes.insert(bytes.end(), {uint8_t(x * 36), uint8_t(y * 60), uint8_t(200 - x * y)});
  return bytes;
}

// The raster's pixels with its alpha plane as RGBA bytes, ImageMagick's layout of "rgba:-".
std::vector<uint8_t> RasterRGBA(raster::TPxBitmap& b) {
  std::vector<uint8_t> out;
  raster::TPxBitmap* alpha = b.HasAlphaChannel() ? b.AlphaChannel() : nullptr;
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) {
      const raster::TRGB c = raster::GetPixelAsRGB(b, x, y);
      out.insert(out.end(), {c.r, c.g, c.b, alpha != nullptr ? alpha->GetScanline(y)[x] : uint8_t(255)});
    }
  }
  return out;
}

// Lowers the decode limits while it lives.
class TLimitsScope {
 public:
  explicit TLimitsScope(void (*Change)(raster::TPxDecodeLimits&)) : fSaved(raster::PxDecodeLimits()) {
    raster::TPxDecodeLimits limits = fSaved;
    Change(limits);
    raster::SetPxDecodeLimits(limits);
  }
  ~TLimitsScope() { raster::SetPxDecodeLimits(fSaved); }

 private:
  raster::TPxDecodeLimits fSaved;
};

// A GIF of Frames frames of one pixel each (white and black in turn, 20 ms each) on a
// logical screen of the given size.
std::vector<uint8_t> OnePixelFramesGif(int32_t Frames, uint16_t ScreenWidth, uint16_t ScreenHeight) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', uint8_t(ScreenWidth), uint8_t(ScreenWidth >> 8),
                              uint8_t(ScreenHeight), uint8_t(ScreenHeight >> 8), 0x80, 0, 0,
                              255, 255, 255, 0, 0, 0};
  for (int32_t i = 0; i < Frames; ++i) {
    const uint8_t index = uint8_t(i % 2);
    // Graphic control (20 ms), a 1 x 1 image at 0,0, then its codes: clear, the index, end.
    gif.insert(gif.end(), {0x21, 0xF9, 4, 0, 2, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
    gif.insert(gif.end(), {2, 2, uint8_t(4 | (index << 3) | 0x40), 1, 0});
  }
  gif.push_back(0x3B);
  return gif;
}

class PxWIC : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is not installed");
    if (!TPxWICReader().IsAvailable()) TW_SKIP_MISSING("no installed image decoders");
    testsupport::WriteFileBytes(dir.File("pattern.ppm"), PatternPPM());
  }
  std::string Make(const std::string& name, const std::string& options = "") {
    EXPECT_TRUE(imtest::Convert("'" + dir.File("pattern.ppm") + "' " + options + " '" + dir.File(name) + "'"));
    return dir.File(name);
  }
  // Three frames of 7 x 5: the pattern, then patches put over it at their places, each
  // shown for its own time.
  std::string MakeAnimation() {
    const std::string gif = dir.File("anim.gif");
    EXPECT_TRUE(imtest::Convert("-delay 10 '" + dir.File("pattern.ppm") + "' -delay 20 -page +2+1 -size 3x2 "
                                "xc:'#00ff00' -delay 30 -page +0+3 -size 4x2 xc:'#0000ff' -loop 0 '" + gif + "'"));
    return gif;
  }
  testsupport::ScratchDir dir;
};

// The alpha of the pattern's pixel at x, y in its Targa with alpha.
uint8_t PatternAlpha(int x, int y) { return uint8_t(20 + x * 30 + y); }

// The pattern as an uncompressed 24-bit Targa whose rows run from the top
// (descriptor bit 5) or, as the format's default, from the bottom; with Alpha
// 32-bit with PatternAlpha.
std::vector<uint8_t> PatternTGA(bool TopDown, bool Alpha = false) {
  const std::vector<uint8_t> ppm = PatternPPM();
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 5, 0, uint8_t(Alpha ? 32 : 24),
                              uint8_t((TopDown ? 0x20 : 0) | (Alpha ? 8 : 0))};
  const size_t header = ppm.size() - 7 * 5 * 3;
  for (int row = 0; row < 5; ++row) {
    const int y = TopDown ? row : 4 - row;
    for (int x = 0; x < 7; ++x) {
      const uint8_t* p = ppm.data() + header + size_t(y * 7 + x) * 3;
      tga.insert(tga.end(), {p[2], p[1], p[0]});
      if (Alpha) tga.push_back(PatternAlpha(x, y));
    }
  }
  return tga;
}

// Decodes with the JPEG type as the preference, as the batch engine opens
// every input, into file storage; checks the record's facts.
std::vector<uint8_t> DecodeThroughReader(const std::string& path) {
  TPxWICReader reader;
  EXPECT_TRUE(reader.Open(path, pxftJPEG)) << path << ": " << reader.LastError();
  EXPECT_EQ(reader.FrameCount(), 1);
  raster::TPxBitmap bitmap;
  bitmap.SetMinFileSize(1);
  TImageParams params;
  std::atomic<bool> abort{false};
  reader.GetFrame(0, bitmap, &abort, &params);
  EXPECT_FALSE(abort.load()) << path;
  EXPECT_EQ(bitmap.PixelFormat(), raster::px24RGB);
  EXPECT_EQ(params.Width(), 7);
  EXPECT_EQ(params.OriginalHeight(), 5);
  EXPECT_EQ(params.SamplesPerPixel(), 3);
  EXPECT_EQ(params.BitsPerSample(), 8);
  return RasterRGBA(bitmap);
}

TEST_F(PxWIC, TargaAndTiffDecodeToTheSourcePixels) {
  const std::string tif = Make("p.tif", "-depth 8 -type TrueColor");
  const std::vector<uint8_t> expected = imtest::DecodeRGBA(dir.File("pattern.ppm"));
  EXPECT_EQ(imtest::DecodeRGBA(tif), expected);
  EXPECT_EQ(DecodeThroughReader(tif), expected);
  for (const bool topDown : {true, false}) {
    const std::string tga = dir.File(topDown ? "top.tga" : "bottom.tga");
    testsupport::WriteFileBytes(tga, PatternTGA(topDown));
    EXPECT_EQ(DecodeThroughReader(tga), expected) << tga;
  }
}

TEST_F(PxWIC, ResolutionComesFromTheFileOrTheDefault) {
  TImageParams params;
  raster::TPxBitmap bitmap;
  TPxWICReader reader;
  ASSERT_TRUE(reader.Open(Make("r.png", "-units PixelsPerInch -density 96"), pxftPNG));
  reader.GetFrame(0, bitmap, nullptr, &params);
  EXPECT_EQ(params.DpiX(), 96);
  EXPECT_EQ(params.DpiY(), 96);
  ASSERT_TRUE(reader.Open(Make("plain.bmp"), pxftBMP));
  reader.GetFrame(0, bitmap, nullptr, &params);
  EXPECT_EQ(params.DpiX(), DefaultDpiX());
}

TEST_F(PxWIC, UnreadableInputsFailTheOpen) {
  std::vector<uint8_t> png = testsupport::ReadFileBytes(Make("t.png"));
  const std::vector<uint8_t> truncated(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
  const std::vector<uint8_t> junk(300, 0x5A);
  for (const std::vector<uint8_t>* bytes : {&truncated, &junk}) {
    raster::TPxMemStream stream(*bytes);
    TPxWICReader reader;
    EXPECT_FALSE(reader.Open(stream, pxftPNG));
    EXPECT_FALSE(reader.LastError().empty());
    EXPECT_EQ(reader.FrameCount(), 0);
  }
  raster::TPxMemStream stream(png);
  TPxWICReader reader;
  EXPECT_FALSE(reader.Open(stream, pxftTGA));  // no decoder class for that type
  EXPECT_FALSE(reader.Open(dir.File("missing.png"), pxftPNG));
}

// A stream of Size zero bytes that raises Cancel once it has given Raise bytes, and counts
// what it was asked for: a stand-in for a large source whose run is cancelled while it is read.
class TCancellingStream : public raster::TPxStream {
 public:
  TCancellingStream(int64_t Size, int64_t Raise, std::atomic<bool>& Cancel)
      : fSize(Size), fRaise(Raise), fCancel(Cancel) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::max<int64_t>(0, std::min(Count, fSize - fPosition));
    std::memset(Buffer, 0, size_t(n));
    fPosition += n;
    Given += n;
    if (Given >= fRaise) fCancel = true;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, raster::TSeekOrigin Origin) override {
    fPosition = Origin == raster::TSeekOrigin::soBeginning ? Offset
                : Origin == raster::TSeekOrigin::soEnd     ? fSize + Offset
                                                           : fPosition + Offset;
    return fPosition;
  }
  int64_t Size() override { return fSize; }
  int64_t Given = 0;

 private:
  int64_t fSize, fRaise, fPosition = 0;
  std::atomic<bool>& fCancel;
};

// The system decoders take their source into memory before a child decodes it: work cancelled
// while a large source is read stops within a piece of it, without a child, instead of taking
// (and zero-filling) all of it first; with the cancel raised before, nothing is read at all.
TEST_F(PxWIC, AReaderCancelledWhileItTakesALargeSourceStopsWithinAPiece) {
  constexpr int64_t kSource = int64_t(64) << 20, kPiece = int64_t(16) << 20;
  for (const int64_t raise : {int64_t(1), int64_t(0)}) {
    std::atomic<bool> cancel{raise == 0};
    TCancellingStream stream(kSource, raise, cancel);
    const raster::TPxReadCancelScope scope(&cancel);
    TPxWICReader reader;
    EXPECT_FALSE(reader.Open(stream, pxftJPEG));
    EXPECT_LE(stream.Given, raise == 0 ? 0 : kPiece) << "raised after " << raise;
    EXPECT_EQ(reader.FrameCount(), 0);
  }
}

TEST_F(PxWIC, ImagesBeyondTheDecodeLimitsAreRefusedBeforeAllocation) {
  const std::string path = Make("big.png", "-resize 300x200!");
  const raster::TPxDecodeLimits saved = raster::PxDecodeLimits();
  raster::TPxDecodeLimits small = saved;
  small.MaxSide = 250;
  raster::SetPxDecodeLimits(small);
  TPxWICReader reader;
  const bool opened = reader.Open(path, pxftPNG);
  raster::SetPxDecodeLimits(saved);
  EXPECT_FALSE(opened);
  EXPECT_NE(reader.LastError().find("limits"), std::string::npos) << reader.LastError();
}

// The library's XPM reader allocates the picture before it reads a row: the size the file
// declares is checked first, so a declared 41474 x 21474 beyond the limits, or within them with
// rows far too short for it, is refused without that allocation, apart as in process; so is a
// picture of two characters a pixel whose rows hold one character for each of its pixels. The
// same texts whose rows hold their size decode.
TEST_F(PxWIC, AnXpmIsRefusedBeforeItsLoaderAllocatesWhenItsRowsCannotHoldItsSize) {
  // Red and blue named by Chars characters each ("." and "x" repeated), then the rows.
  const auto xpm = [](const std::string& values, int chars, const std::vector<std::string>& rows) {
    std::string text = "/* XPM */\nstatic char * big[] = {\n/* width height colours chars */\n\"" + values +
                       "\",\n\"" + std::string(size_t(chars), '.') + " c red\",\n\"" + std::string(size_t(chars), 'x') +
                       " c blue\",\n/* pixels */\n";
    for (const std::string& row : rows) text += "\"" + row + "\",\n";
    text += "};\n";
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  const int side = 1024;  // two characters a pixel, rows of one character a pixel
  const struct {
    const char* What;
    void (*Limits)(raster::TPxDecodeLimits&);
    std::vector<uint8_t> Text;
    std::string Error;
  } cases[] = {
      {"beyond the limits", [](raster::TPxDecodeLimits& l) { l.MaxPixels = int64_t(1) << 24; },
       xpm("41474 21474 2 1", 1, {".x.x", "x.x."}), "the image is larger than the decode limits"},
      {"rows too short", [](raster::TPxDecodeLimits&) {}, xpm("41474 21474 2 1", 1, {".x.x", "x.x."}),
       "the XPM image holds fewer pixels than it declares"},
      {"rows of half the characters", [](raster::TPxDecodeLimits&) {},
       xpm(std::to_string(side) + " " + std::to_string(side) + " 2 2", 2,
           std::vector<std::string>(size_t(side), std::string(size_t(side), 'x'))),
       "the XPM image holds fewer pixels than it declares"},
  };
  for (const bool apart : {true, false}) {
    platform::SetDecoderIsolation(apart);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(apart ? "apart, " : "in process, ") + c.What);
      const TLimitsScope limits(c.Limits);
      raster::TPxMemStream stream(c.Text);
      const testsupport::TLargestAllocation largest;
      TPxWICReader reader;
      EXPECT_FALSE(reader.Open(stream, pxftPNG));
      EXPECT_EQ(reader.LastError(), c.Error);
      if (!apart && largest.Measured()) {  // below the smallest picture declared, 1024 x 1024 x 3 bytes
        EXPECT_LT(largest.Bytes(), size_t(side) * side * 3);
      }
    }
    for (const auto& [small, chars] : {std::pair{xpm("4 2 2 1", 1, {".x.x", "x.x."}), 1},
                                       std::pair{xpm("4 2 2 2", 2, {"..xx..xx", "xx..xx.."}), 2}}) {
      SCOPED_TRACE(std::to_string(chars) + " characters a pixel");
      raster::TPxMemStream smallStream(small);
      TPxWICReader smallReader;
      ASSERT_TRUE(smallReader.Open(smallStream, pxftPNG)) << smallReader.LastError();
      raster::TPxBitmap bitmap;
      std::atomic<bool> aborting{false};
      smallReader.GetFrame(0, bitmap, &aborting, nullptr);
      EXPECT_FALSE(aborting.load());
      EXPECT_EQ(bitmap.Width(), 4);
      EXPECT_EQ(raster::GetPixelAsRGB(bitmap, 1, 0), (raster::TRGB{255, 0, 0}));  // blue, as TRGB holds b, g, r
    }
  }
  platform::SetDecoderIsolation(true);
}

// An XPM that ImageMagick writes reads, apart as in process, to ImageMagick's pixels (within one
// level: the file's 16-bit colours are rounded to 8 bits); a broken one fails the open with the
// library's reason.
TEST_F(PxWIC, AnXpmReadsToImageMagicksPixelsApartAsInProcess) {
  const std::string path = dir.File("g.xpm");
  ASSERT_TRUE(imtest::Convert("-size 64x48 gradient:red-blue -colors 16 '" + path + "'"));
  const std::vector<uint8_t> expected = imtest::DecodeRGBA(path);
  const std::string broken = "/* XPM */\nstatic char * b[] = {\n\"2 1 1 40\",\n\". c red\",\n\"..\"};\n";
  for (const bool apart : {true, false}) {
    SCOPED_TRACE(apart ? "apart" : "in process");
    platform::SetDecoderIsolation(apart);
    TPxWICReader reader;
    ASSERT_TRUE(reader.Open(path, pxftJPEG)) << reader.LastError();
    raster::TPxBitmap bitmap;
    TImageParams params;
    std::atomic<bool> aborting{false};
    reader.GetFrame(0, bitmap, &aborting, &params);
    ASSERT_FALSE(aborting.load());
    EXPECT_EQ(params.Width(), 64);
    EXPECT_EQ(params.Height(), 48);
    const std::vector<uint8_t> ours = RasterRGBA(bitmap);
    ASSERT_EQ(ours.size(), expected.size());
    size_t off = 0;
    for (size_t i = 0; i < ours.size(); ++i) off += std::abs(int(ours[i]) - int(expected[i])) > 1;
    EXPECT_EQ(off, 0u);
    const std::vector<uint8_t> bytes(broken.begin(), broken.end());
    raster::TPxMemStream stream(bytes);
    EXPECT_FALSE(reader.Open(stream, pxftJPEG));
    EXPECT_NE(reader.LastError().find("XPM has invalid number of chars per pixel"), std::string::npos)
        << reader.LastError();
  }
  platform::SetDecoderIsolation(true);
}

TEST_F(PxWIC, FramesThatCannotBeGivenSetTheAbortFlag) {
  raster::TPxBitmap bitmap(3, 2, raster::px8g);
  std::atomic<bool> abort{false};
  TPxWICReader reader;
  reader.GetFrame(0, bitmap, &abort, nullptr);  // before Open
  EXPECT_TRUE(abort.load());
  EXPECT_EQ(bitmap.Width(), 3);
  ASSERT_TRUE(reader.Open(Make("f.png"), pxftPNG));
  abort = false;
  reader.GetFrame(1, bitmap, &abort, nullptr);  // one frame only
  EXPECT_TRUE(abort.load());
  EXPECT_EQ(bitmap.PixelFormat(), raster::px8g);
}

std::string Identify(const std::string& format, const std::string& path) {
  const std::vector<uint8_t> out =
      imtest::CommandOutput("/usr/bin/identify -format '" + format + "' '" + path + "' 2>/dev/null");
  return std::string(out.begin(), out.end());
}

TEST_F(PxWIC, JpegFramesHaveTheAskedSamplingQualityAndResolution) {
  struct TCase {
    uint8_t Code;
    const char* Sampling;
  };
  for (const TCase c : {TCase{1, "2x2,1x1,1x1"}, TCase{2, "2x1,1x1,1x1"}, TCase{3, "1x1,1x1,1x1"}}) {
    raster::TPxBitmap bitmap(40, 30, raster::px24RGB);
    const std::string path = dir.File("out" + std::to_string(c.Code) + ".jpg");
    TPxWICWriter writer;
    ASSERT_TRUE(writer.Open(path, pxftJPEG));
    writer.DPIX = 150;
    writer.DPIY = 72.9;
    writer.ImageQuality = 0.85;
    writer.JpegSubsampling = c.Code;
    ASSERT_TRUE(writer.PutFrame(bitmap, nullptr)) << writer.LastError();
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(Identify("%[jpeg:sampling-factor]", path), c.Sampling);
    EXPECT_EQ(Identify("%Q %x %y", path), "85 150 72");
  }
}

TEST_F(PxWIC, WriterTakesTheRecordsResolutionAndQuality) {
  raster::TPxBitmap bitmap(8, 8, raster::px24RGB);
  TImageParams params;
  params.SetDpiX(200);
  params.SetDpiY(100);
  params.SetHDP_ImageQuality(0.5);
  raster::TPxMemoryStream stream;
  TPxWICWriter writer;
  ASSERT_TRUE(writer.Open(stream, pxftJPEG));
  ASSERT_TRUE(writer.PutFrame(bitmap, &params));
  EXPECT_FALSE(writer.PutFrame(bitmap, &params));  // one frame per container
  testsupport::WriteFileBytes(dir.File("rec.jpg"), stream.Bytes());
  EXPECT_EQ(Identify("%Q %x %y", dir.File("rec.jpg")), "50 200 100");
}

TEST_F(PxWIC, AGIFContainerTakesTheFrame) {
  ImageIOStartup();  // the GIF codec's entries
  raster::TPxBitmap bitmap(40, 30, raster::px24RGB);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 120; ++x) bitmap.GetScanline(y)[x] = uint8_t(x < 60 ? 255 : 0);
  const std::string path = dir.File("out.gif");
  TPxWICWriter writer;
  ASSERT_TRUE(writer.Open(path, pxftGIF));
  ASSERT_TRUE(writer.PutFrame(bitmap, nullptr)) << writer.LastError();
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(Identify("%m %w %h %[fx:p{5,5}.r] %[fx:p{35,5}.r]", path), "GIF 40 30 1 0");
}

TEST_F(PxWIC, ApartALoaderGivesThePixelsAndOptionsItGivesInProcess) {
  const std::string animation = MakeAnimation();
  for (const char* name : {"alpha.png", "dense.tif", "anim.gif"}) {
    const std::string options = std::string(name) == "alpha.png" ? "-alpha set -channel A -fx 0.5" : "-density 150";
    const std::vector<uint8_t> bytes =
        testsupport::ReadFileBytes(std::string(name) == "anim.gif" ? animation : Make(name, options));
    std::string errorApart, errorHere;
    const auto apart = TPxPixbufImage::Decode(bytes, errorApart);
    platform::SetDecoderIsolation(false);
    const auto here = TPxPixbufImage::Decode(bytes, errorHere);
    platform::SetDecoderIsolation(true);
    ASSERT_NE(apart, nullptr) << name << ": " << errorApart;
    ASSERT_NE(here, nullptr) << name << ": " << errorHere;
    EXPECT_EQ(apart->FormatName(), here->FormatName());
    EXPECT_EQ(apart->Options(), here->Options());
    EXPECT_EQ(apart->Option("x-dpi"), here->Option("x-dpi"));
    ASSERT_EQ(apart->FrameCount(), here->FrameCount());
    for (int32_t i = 0; i < here->FrameCount(); ++i) {
      const TPxPixbufFrame& a = apart->Frame(i);
      const TPxPixbufFrame& h = here->Frame(i);
      EXPECT_EQ(a.Width, h.Width);
      EXPECT_EQ(a.Height, h.Height);
      EXPECT_EQ(a.Channels, h.Channels);
      EXPECT_EQ(a.DelayMs, h.DelayMs);
      EXPECT_EQ(a.Pixels, h.Pixels) << name << " frame " << i;
    }
  }
  std::string error;
  EXPECT_EQ(TPxPixbufImage::Decode(std::vector<uint8_t>(64, 0x5A), error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST_F(PxWIC, AnAnimationGivesEveryFrameAsImageMagickComposesIt) {
  const std::string gif = MakeAnimation();
  const std::vector<uint8_t> composed =
      imtest::CommandOutput(std::string(imtest::kConvert) + " '" + gif + "' -coalesce -depth 8 rgba:-");
  const size_t frameBytes = 7 * 5 * 4;
  ASSERT_EQ(composed.size(), 3 * frameBytes);
  TPxWICReader reader;
  ASSERT_TRUE(reader.Open(gif, pxftGIF)) << reader.LastError();
  ASSERT_EQ(reader.FrameCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    raster::TPxBitmap bitmap;
    TImageParams params;
    std::atomic<bool> abort{false};
    reader.GetFrame(i, bitmap, &abort, &params);
    ASSERT_FALSE(abort.load()) << i;
    EXPECT_EQ(bitmap.PixelFormat(), raster::px24RGB) << i;
    EXPECT_FALSE(bitmap.HasAlphaChannel()) << i;  // every pixel opaque
    EXPECT_EQ(params.OriginalWidth(), 7);
    EXPECT_EQ(RasterRGBA(bitmap), std::vector<uint8_t>(composed.begin() + std::ptrdiff_t(i * frameBytes),
                                                       composed.begin() + std::ptrdiff_t((i + 1) * frameBytes)))
        << "frame " << i;
  }
  raster::TPxBitmap bitmap;
  std::atomic<bool> abort{false};
  reader.GetFrame(3, bitmap, &abort, nullptr);
  EXPECT_TRUE(abort.load());
}

void PutLE32(std::vector<uint8_t>& Bytes, uint32_t Value) {
  for (int i = 0; i < 4; ++i) Bytes.push_back(uint8_t(Value >> (8 * i)));
}

void PutChunk(std::vector<uint8_t>& Bytes, const char* Id, const std::vector<uint8_t>& Data) {
  Bytes.insert(Bytes.end(), Id, Id + 4);
  PutLE32(Bytes, uint32_t(Data.size()));
  Bytes.insert(Bytes.end(), Data.begin(), Data.end());
  if (Data.size() % 2 != 0) Bytes.push_back(0);
}

// An animated cursor whose frames are the icon files, each shown for 6 / 60 s.
std::vector<uint8_t> AnimatedCursor(const std::vector<std::vector<uint8_t>>& Icons) {
  std::vector<uint8_t> header;
  const uint32_t fields[9] = {36, uint32_t(Icons.size()), uint32_t(Icons.size()), 0, 0, 0, 0, 6, 1};
  for (const uint32_t field : fields) PutLE32(header, field);
  std::vector<uint8_t> frames = {'f', 'r', 'a', 'm'};
  for (const auto& icon : Icons) PutChunk(frames, "icon", icon);
  std::vector<uint8_t> body = {'A', 'C', 'O', 'N'};
  PutChunk(body, "anih", header);
  PutChunk(body, "LIST", frames);
  std::vector<uint8_t> riff;
  PutChunk(riff, "RIFF", body);
  return riff;
}

TEST_F(PxWIC, AnAnimatedCursorGivesEveryFrame) {
  const std::string colour = Make("colour.ico"), grey = Make("grey.ico", "-colorspace Gray");
  const std::vector<uint8_t> ani =
      AnimatedCursor({testsupport::ReadFileBytes(colour), testsupport::ReadFileBytes(grey)});
  raster::TPxMemStream stream(ani);
  TPxWICReader reader;
  ASSERT_TRUE(reader.Open(stream, pxftICO)) << reader.LastError();
  ASSERT_EQ(reader.FrameCount(), 2);
  const std::string* expected[] = {&colour, &grey};
  for (int32_t i = 0; i < 2; ++i) {
    raster::TPxBitmap bitmap;
    std::atomic<bool> abort{false};
    reader.GetFrame(i, bitmap, &abort, nullptr);
    ASSERT_FALSE(abort.load()) << i;
    EXPECT_EQ(RasterRGBA(bitmap), imtest::DecodeRGBA(*expected[i])) << "frame " << i;
  }
}

TEST_F(PxWIC, AlphaIsKeptAsTheAlphaPlane) {
  // Alpha from about 0.1 to 0.9 across the picture, never 0 (where decoders may differ in colour).
  // ImageMagick's 32-bit Targa puts its rows the other way round than its header says (as
  // tgatoppm reads it): the Targa is made here.
  const std::string tga = dir.File("alpha.tga");
  testsupport::WriteFileBytes(tga, PatternTGA(false, true));
  std::vector<uint8_t> tgaPixels = imtest::DecodeRGBA(dir.File("pattern.ppm"));
  for (size_t i = 0; i < tgaPixels.size() / 4; ++i) tgaPixels[4 * i + 3] = PatternAlpha(int(i % 7), int(i / 7));
  for (const char* name : {"alpha.png", "alpha.ico", "alpha.tga"}) {
    const bool made = std::string(name) != "alpha.tga";
    const std::string path = made ? Make(name, "-alpha set -channel A -fx '(i+1)/9' +channel") : tga;
    TPxWICReader reader;
    ASSERT_TRUE(reader.Open(path, pxftPNG)) << name << ": " << reader.LastError();
    raster::TPxBitmap bitmap;
    TImageParams params;
    std::atomic<bool> abort{false};
    reader.GetFrame(0, bitmap, &abort, &params);
    ASSERT_FALSE(abort.load()) << name;
    EXPECT_EQ(bitmap.PixelFormat(), raster::px24RGB) << name;
    EXPECT_TRUE(bitmap.HasAlphaChannel()) << name;
    EXPECT_EQ(RasterRGBA(bitmap), made ? imtest::DecodeRGBA(path) : tgaPixels) << name;
  }
}

// The system's TIFF decoder gives colours multiplied by their alpha for either kind of alpha in
// the file; the reader gives them as the file means them, within the rounding of that product
// (each colour difference weighted by its alpha at most 1).
TEST_F(PxWIC, TiffAlphaOfEitherKindGivesTheColoursUnmultiplied) {
  for (const char* kind : {"unassociated", "associated"}) {
    const std::string alpha = std::string("-alpha set -channel A -fx '(i+1)/9' +channel -define tiff:alpha=") + kind;
    const std::string path = Make(std::string(kind) + ".tif", alpha);
    TPxWICReader reader;
    ASSERT_TRUE(reader.Open(path, pxftTIFF)) << kind << ": " << reader.LastError();
    raster::TPxBitmap bitmap;
    TImageParams params;
    std::atomic<bool> abort{false};
    reader.GetFrame(0, bitmap, &abort, &params);
    ASSERT_FALSE(abort.load()) << kind;
    const std::vector<uint8_t> got = RasterRGBA(bitmap), want = imtest::DecodeRGBA(path);
    ASSERT_EQ(got.size(), want.size()) << kind;
    for (size_t i = 0; i < want.size(); ++i) {
      const int a = want[i | 3], diff = std::abs(int(got[i]) - int(want[i]));
      EXPECT_LE(i % 4 == 3 ? diff : diff * a / 255, 1) << kind << " pixel " << i / 4 << " sample " << i % 4;
    }
  }
}

TEST_F(PxWIC, GreyAndBlackAndWhitePicturesKeepTheirFormat) {
  struct TCase {
    const char* Name;
    const char* Options;
    bool Native;
    raster::TPxPixelFormat Format;
  };
  const TCase cases[] = {
      {"grey.png", "-colorspace Gray -depth 8", true, raster::px8g},
      {"grey.png", "-colorspace Gray -depth 8", false, raster::px24RGB},
      {"bw.pbm", "-threshold 50%", true, raster::px1g},
      {"bw.pbm", "-threshold 50%", false, raster::px1g},
      {"bw.png", "-threshold 50% -type bilevel", false, raster::px1g},
      {"colour.png", "", true, raster::px24RGB},
  };
  for (const TCase& c : cases) {
    const std::string path = Make(c.Name, c.Options);
    TPxWICReader reader;
    ASSERT_TRUE(reader.Open(path, pxftPNG)) << c.Name << ": " << reader.LastError();
    raster::TPxBitmap bitmap;
    TImageParams params;
    params.SetIsNativePixelFormat(c.Native);
    std::atomic<bool> abort{false};
    reader.GetFrame(0, bitmap, &abort, c.Native ? nullptr : &params);
    ASSERT_FALSE(abort.load()) << c.Name;
    EXPECT_EQ(bitmap.PixelFormat(), c.Format) << c.Name << (c.Native ? " native" : "");
    EXPECT_EQ(RasterRGBA(bitmap), imtest::DecodeRGBA(path)) << c.Name;
  }
  // The record's samples follow the raster.
  TPxWICReader reader;
  ASSERT_TRUE(reader.Open(dir.File("bw.pbm"), pxftPNG));
  raster::TPxBitmap bitmap;
  TImageParams params;
  reader.GetFrame(0, bitmap, nullptr, &params);
  EXPECT_EQ(params.BitsPerSample(), 1);
  EXPECT_EQ(params.SamplesPerPixel(), 1);
}

TEST_F(PxWIC, FramesBeyondTheLimitsAreRefusedBeforeTheyAreComposed) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Gif;
    void (*Limit)(raster::TPxDecodeLimits&);
    int32_t Frames;  // 0: refused
  };
  const TCase cases[] = {
      {"200 frames, at most 50", OnePixelFramesGif(200, 1, 1), [](raster::TPxDecodeLimits& l) { l.MaxFrames = 50; },
       0},
      {"50 frames, at most 50", OnePixelFramesGif(50, 1, 1), [](raster::TPxDecodeLimits& l) { l.MaxFrames = 50; },
       50},
      {"3 frames of 100 x 100, at most 25000 pixels", OnePixelFramesGif(3, 100, 100),
       [](raster::TPxDecodeLimits& l) { l.MaxPixels = 25000; }, 0},
      {"2 frames of 100 x 100, at most 25000 pixels", OnePixelFramesGif(2, 100, 100),
       [](raster::TPxDecodeLimits& l) { l.MaxPixels = 25000; }, 2},
      {"a screen of 65535 x 65535", OnePixelFramesGif(2, 65535, 65535), [](raster::TPxDecodeLimits&) {}, 0},
  };
  for (const bool apart : {true, false}) {
    platform::SetDecoderIsolation(apart);
    for (const TCase& c : cases) {
      const TLimitsScope limits(c.Limit);
      raster::TPxMemStream stream(c.Gif);
      TPxWICReader reader;
      const bool opened = reader.Open(stream, pxftGIF);
      EXPECT_EQ(opened, c.Frames > 0) << c.What << (apart ? " apart" : "");
      EXPECT_EQ(reader.FrameCount(), c.Frames) << c.What;
      if (!opened) {
        EXPECT_NE(reader.LastError().find("limits"), std::string::npos) << c.What << ": " << reader.LastError();
      }
    }
  }
  platform::SetDecoderIsolation(true);
}

// The answer a child writes for the image.
std::vector<uint8_t> AnswerOf(const TPxPixbufImage& Image) {
  FILE* file = std::tmpfile();
  if (file == nullptr) return {};
  platform::TIsolatedOutput out(fileno(file));
  TPxAnswerWriter w(out);
  w.Put(uint8_t(1));
  EXPECT_TRUE(Image.WriteAnswer(w));
  std::rewind(file);
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

template <class T>
std::vector<uint8_t> With(std::vector<uint8_t> Bytes, size_t At, T Value) {
  std::memcpy(Bytes.data() + At, &Value, sizeof Value);
  return Bytes;
}

TEST_F(PxWIC, AnAnswerFromApartThatDoesNotReadBackWholeIsRefused) {
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(MakeAnimation());
  std::string error;
  platform::SetDecoderIsolation(false);
  const auto image = TPxPixbufImage::Decode(bytes, error);
  platform::SetDecoderIsolation(true);
  ASSERT_NE(image, nullptr) << error;
  const std::vector<uint8_t> answer = AnswerOf(*image);
  const auto whole = TPxPixbufImage::ReadAnswer(answer, error);
  ASSERT_NE(whole, nullptr) << error;
  ASSERT_EQ(whole->FrameCount(), 3);
  EXPECT_EQ(whole->Frame(2).Pixels, image->Frame(2).Pixels);
  EXPECT_EQ(whole->Options(), image->Options());

  for (size_t n = 0; n < answer.size(); ++n)
    EXPECT_EQ(TPxPixbufImage::ReadAnswer(std::span(answer.data(), n), error), nullptr) << "cut at " << n;
  std::vector<uint8_t> longer = answer;
  longer.push_back(0);
  EXPECT_EQ(TPxPixbufImage::ReadAnswer(longer, error), nullptr);

  // Where the frame count and the first frame's facts lie.
  size_t count = 1 + 4 + image->FormatName().size() + 4;
  for (const auto& [key, value] : image->Options()) count += 8 + key.size() + value.size();
  const size_t width = count + 4, channels = count + 12;
  ASSERT_EQ(With(answer, count, uint32_t(3)), answer);
  ASSERT_EQ(With(answer, width, int32_t(7)), answer);
  const std::vector<std::vector<uint8_t>> hostile = {
      With(answer, count, uint32_t(0)),      With(answer, count, uint32_t(100000)),
      With(answer, count, uint32_t(4)),      With(answer, count, uint32_t(2)),
      With(answer, width, int32_t(65536)),   With(answer, width, int32_t(-7)),
      With(answer, width, int32_t(1 << 30)), With(answer, width, int32_t(6)),
      With(answer, channels, int32_t(2)),    With(answer, channels, int32_t(1 << 30)),
  };
  for (size_t i = 0; i < hostile.size(); ++i) {
    error.clear();
    EXPECT_EQ(TPxPixbufImage::ReadAnswer(hostile[i], error), nullptr) << "case " << i;
    EXPECT_FALSE(error.empty());
  }
  // A refusal carries the child's reason, or a plain one when that does not read back.
  const std::vector<uint8_t> refusal = {0, 4, 0, 0, 0, 'b', 'o', 'o', 'm'};
  EXPECT_EQ(TPxPixbufImage::ReadAnswer(refusal, error), nullptr);
  EXPECT_EQ(error, "boom");
  EXPECT_EQ(TPxPixbufImage::ReadAnswer(With(refusal, 1, uint32_t(0xFFFFFFFF)), error), nullptr);
  EXPECT_NE(error, "boom");
  EXPECT_FALSE(error.empty());
}

TEST_F(PxWIC, CompressionQualitySetsTheEffortOfTiffZipCompression) {
  ImageIOStartup();  // the TIFF codec's entries
  raster::TPxBitmap bitmap(300, 200, raster::px24RGB);
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 900; ++x) bitmap.GetScanline(y)[x] = uint8_t(((x / 3) * (y % 17)) ^ (x * y >> 5));
  const auto sizeAt = [&bitmap, this](double quality) {
    const std::string path = dir.File("q" + std::to_string(quality) + ".tif");
    TPxWICWriter writer;
    EXPECT_TRUE(writer.Open(path, pxftTIFF));
    writer.TIFFCompressionMethod = pxWICTiffCompressionZIP;
    writer.CompressionQuality = quality;
    EXPECT_TRUE(writer.PutFrame(bitmap, nullptr)) << writer.LastError();
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(Identify("%C", path), "Zip");
    return testsupport::ReadFileBytes(path).size();
  };
  const size_t fastest = sizeAt(0.0), standard = sizeAt(-1.0), smallest = sizeAt(1.0);
  EXPECT_GT(fastest, standard);
  EXPECT_GT(fastest, smallest);
  EXPECT_EQ(sizeAt(0.5), standard);
}

TEST(PxWICWriter, ContainersWithoutAnEncoderAndFailedFrames) {
  raster::TPxMemoryStream stream;
  TPxWICWriter writer;
  EXPECT_FALSE(writer.Open(stream, pxftPCX));
  EXPECT_FALSE(writer.Open(stream, pxftICO));
  raster::TPxBitmap empty;
  EXPECT_FALSE(writer.PutFrame(empty, nullptr));  // nothing open
  stream.Write("abc", 3);
  ASSERT_TRUE(writer.Open(stream, pxftJPEG));
  EXPECT_FALSE(writer.PutFrame(empty, nullptr));
  EXPECT_EQ(stream.Size(), 3);  // the failed frame left nothing behind
  raster::TPxBitmap palette(4, 4, raster::px8p);
  TPxWICWriter second;
  ASSERT_TRUE(second.Open(stream, pxftJPEG));
  EXPECT_THROW(second.PutFrame(palette, nullptr), std::logic_error);
}

}  // namespace

TEST_F(PxWIC, OneBitPalettePicturesArePaletteRastersInTheNativeLayout) {
  // Red with three blue pixels; BMP, PNG and TIFF store it as one-bit palette indices.
  const std::string source = dir.File("two.ppm");
  ASSERT_TRUE(imtest::Convert("-size 7x5 xc:red -fill blue -draw 'point 1,1 point 3,2 point 6,4' '" + source + "'"));
  struct TCase {
    const char* Name;
    const char* Options;  // with the output format in front of the name
    bool Native;
    raster::TPxPixelFormat Format;
  };
  const TCase cases[] = {
      {"one.bmp", "-type palette BMP3:", true, raster::px8p},
      {"one.bmp", "-type palette BMP3:", false, raster::px24RGB},
      {"one.png", "-define png:bit-depth=1 -type palette PNG8:", true, raster::px8p},
      {"one.tif", "-type palette -depth 1 ", true, raster::px8p},
      {"one.tif", "-type palette -depth 1 ", false, raster::px24RGB},
      // Index 1 transparent: the alpha is kept with the colours.
      {"clear.png", "-transparent blue -define png:bit-depth=1 PNG8:", true, raster::px24RGB},
      // Eight bits per index is no one-bit picture.
      {"eight.png", "-type palette PNG8:", true, raster::px24RGB},
  };
  for (const TCase& c : cases) {
    const std::string name = c.Name;
    const std::string path = dir.File(name);
    ASSERT_TRUE(imtest::Convert("'" + source + "' " + c.Options + "'" + path + "'")) << name;
    TPxWICReader reader;
    ASSERT_TRUE(reader.Open(path, pxftBMP)) << name << ": " << reader.LastError();
    raster::TPxBitmap bitmap;
    TImageParams params;
    params.SetIsNativePixelFormat(c.Native);
    std::atomic<bool> abort{false};
    reader.GetFrame(0, bitmap, &abort, &params);
    ASSERT_FALSE(abort.load()) << name;
    EXPECT_EQ(bitmap.PixelFormat(), c.Format) << name << (c.Native ? " native" : "");
    EXPECT_EQ(RasterRGBA(bitmap), imtest::DecodeRGBA(path)) << name;
    if (c.Format != raster::px8p) continue;
    ASSERT_EQ(bitmap.PaletteLength(), 2) << name;
    EXPECT_EQ(bitmap.GetPaletteEntry(0), (raster::TRGB{0, 0, 255})) << name;
    EXPECT_EQ(bitmap.GetPaletteEntry(1), (raster::TRGB{255, 0, 0})) << name;
    EXPECT_EQ(params.BitsPerSample(), 8) << name;
    EXPECT_EQ(params.SamplesPerPixel(), 1) << name;
  }
}

TEST_F(PxWIC, AThumbnailRequestGivesTheExifThumbnailOfAJpeg) {
  if (!std::filesystem::exists("/usr/bin/exiftool")) TW_SKIP_MISSING("exiftool is not installed");
  const std::string plain = Make("plain.jpg", "-resize 40x30!");
  const std::string thumbnailFile = dir.File("thumb.jpg");
  ASSERT_TRUE(imtest::Convert("-size 8x6 gradient:yellow-navy -quality 95 '" + thumbnailFile + "'"));
  const std::string withThumbnail = Make("thumbnail.jpg", "-resize 40x30!");
  // Turned by the orientation, the thumbnail would no longer be 8 wide.
  ASSERT_EQ(std::system(("/usr/bin/exiftool -q -q -overwrite_original '-ThumbnailImage<=" + thumbnailFile +
                         "' -Orientation#=6 '" + withThumbnail + "' >/dev/null 2>&1").c_str()), 0);
  // exiftool's own reading of the thumbnail the file holds, decoded by ImageMagick.
  const std::string extracted = dir.File("extracted.jpg");
  ASSERT_EQ(std::system(("/usr/bin/exiftool -b -ThumbnailImage '" + withThumbnail + "' > '" + extracted + "'").c_str()), 0);
  const std::vector<uint8_t> expected = imtest::DecodeRGBA(extracted);
  ASSERT_EQ(expected.size(), size_t(8 * 6 * 4));

  struct TCase {
    std::string Path;
    bool Ask;
    int32_t Width, Height;
  };
  const TCase cases[] = {
      {withThumbnail, true, 8, 6},
      {withThumbnail, false, 40, 30},  // not asked: the frame
      {plain, true, 40, 30},           // none in the file: the frame
      {Make("plain.png"), true, 7, 5},
  };
  for (const TCase& c : cases) {
    TPxWICReader reader;
    ASSERT_TRUE(reader.Open(c.Path, pxftJPEG)) << c.Path;
    raster::TPxBitmap bitmap;
    TImageParams params;
    params.SetGetThumbnail(c.Ask);
    std::atomic<bool> abort{false};
    reader.GetFrame(0, bitmap, &abort, &params);
    ASSERT_FALSE(abort.load()) << c.Path;
    EXPECT_EQ(bitmap.Width(), c.Width) << c.Path;
    EXPECT_EQ(bitmap.Height(), c.Height) << c.Path;
    EXPECT_EQ(params.Width(), c.Width) << c.Path;
    EXPECT_EQ(params.OriginalWidth(), reader.FrameWidth()) << c.Path;
    if (c.Width != 8) continue;
    EXPECT_EQ(params.OriginalWidth(), 40);
    const std::vector<uint8_t> got = RasterRGBA(bitmap);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 2) << "byte " << i;
  }
}
