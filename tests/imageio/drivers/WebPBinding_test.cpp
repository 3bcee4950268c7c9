// The WebP binding over the system's library: unavailable without it, files of cwebp
// decode, our files pass webpinfo, upright and with the raster left as it was.
#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "imageio/drivers/WebPBinding.h"
#include "raster/core/PxLimits.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace imageio {
namespace {

using raster::TPxBitmap;
using raster::TPxMemoryStream;
using raster::TRGB;

// Filled by the hook functions below and emptied by SetUp, so a test sees just its own lines.
// Several tests compare the whole list or its length, so one extra log line makes them fail.
std::vector<std::string> gLogLines;
void CollectLogLine(std::string_view text) { gLogLines.emplace_back(text); }
std::vector<std::string> gMessages;
void CollectMessage(std::string_view text, std::string_view caption) {
  gMessages.push_back(std::string(caption) + ": " + std::string(text));
}

bool RunCommand(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  // The status is a wait status, not an exit code: -1 means no child was started, and a command
  // killed by a signal did not exit. A command the shell cannot find exits with 127 and so counts
  // as failed.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveTool(const char* tool) { return RunCommand(std::string("command -v ") + tool); }

class WebPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLogLines.clear();
    gMessages.clear();
    SetWebPLogHook(CollectLogLine);
    ASSERT_TRUE(LoadLibWebP()) << "the system's libwebp.so.7 is needed";
  }
  // A test may leave the binding without functions or on another library, so the system's is
  // loaded again before the next test. The log hook goes last.
  void TearDown() override {
    LoadLibWebP();
    SetWebPLogHook(nullptr);
  }
  std::string File(const std::string& name) const { return fDir.File(name); }

  testsupport::ScratchDir fDir;
};

void SetPixel(TPxBitmap& b, int x, int y, TRGB c) {
  reinterpret_cast<TRGB*>(b.GetScanline(y))[x] = c;
  b.ReleaseScanline();
}

TRGB Pixel(TPxBitmap& b, int x, int y) {
  TRGB c = reinterpret_cast<TRGB*>(b.GetScanline(y))[x];
  // The pixel is copied out before the release, so nothing reads through the row pointer
  // afterwards.
  b.ReleaseScanline();
  return c;
}

bool Near(TRGB a, TRGB b, int tolerance) {
  // The channels widen to int before the subtraction, so 10 - 250 gives -240 and a distance of 240
  // instead of wrapping. A tolerance of 0 asks for equality.
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance;
}

// The members run blue, green, red, the byte order of a 24-bit row.
constexpr TRGB kRed{0, 0, 255}, kBlue{255, 0, 0};

// Top half red, bottom half blue.
void FillHalves(TPxBitmap& b) {
  // With a height of 40, rows 0 to 19 are red and 20 to 39 blue. An odd height gives the extra row
  // to blue.
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) SetPixel(b, x, y, y < b.Height() / 2 ? kRed : kBlue);
}

std::vector<uint8_t> RasterBytes(TPxBitmap& b) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    // Takes the full row length, padding included (3004 bytes for 1001 pixels, not 3003), so a
    // comparison also notices a changed padding byte.
    bytes.insert(bytes.end(), row, row + b.RowLen());
  }
  b.ReleaseScanline();
  return bytes;
}

bool DecodeFile(TPxBitmap& b, const std::string& path) {
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  raster::TPxMemStream stream(bytes);
  stream.Seek(0, raster::TSeekOrigin::soEnd);  // decoding reads from the start whatever the position
  return DecodeWebPStream(&b, &stream);
}

TEST_F(WebPTest, WithoutTheLibraryWebPIsUnavailable) {
  const std::vector<std::string> hidden = {"/nonexistent/folder/libwebp.so"};
  // SetUp has already loaded the system's library. A failed load must drop it too, which the next
  // check shows.
  EXPECT_FALSE(LoadLibWebPFrom(hidden));
  EXPECT_FALSE(LibWebPAvailable());
  EXPECT_EQ(gLogLines, std::vector<std::string>{"libwebp.so not loaded"});
  TPxBitmap b(8, 8, raster::px24RGB);
  FillHalves(b);
  TPxMemoryStream out;
  EXPECT_FALSE(EncodeWebPStream(&b, &out, 80));
  EXPECT_EQ(out.Size(), 0);
  // Just the twelve bytes of a WebP container's start, with no image behind them.
  const uint8_t riff[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  raster::TPxMemStream in(riff, sizeof riff);
  EXPECT_FALSE(DecodeWebPStream(&b, &in));
  EXPECT_EQ(b.Width(), 8);

  EXPECT_TRUE(gMessages.empty()) << "a missing library is no error worth a message box";

  // A library without the functions: one line and one message box naming the first missing one.
  gLogLines.clear();
  SetWebPMessageHook(CollectMessage);
  // zlib can be opened but exports no WebP function, so this load fails at the import and not at
  // the opening.
  const std::vector<std::string> wrong = {"libz.so.1"};
  EXPECT_FALSE(LoadLibWebPFrom(wrong));
  SetWebPMessageHook(nullptr);
  EXPECT_FALSE(LibWebPAvailable());
  EXPECT_EQ(gLogLines, std::vector<std::string>{"Unable to import function WebPDecodeRGB in \"libz.so.1\"!"});
  EXPECT_EQ(gMessages, std::vector<std::string>{"Error: Unable to import function WebPDecodeRGB in \"libz.so.1\"!"});
  EXPECT_EQ(GetLibWebPProc("WebPDecodeBGR"), nullptr);
}

// The file of the loaded library that holds an exported function.
std::string LibraryFileOf(const char* function) {
  Dl_info info{};
  void* proc = GetLibWebPProc(function);
  // dladdr returns 0 when no loaded file holds the address. The name is tested as well, since a
  // std::string must not be built from a null pointer; an empty result stands for failure.
  return proc && ::dladdr(proc, &info) && info.dli_fname ? info.dli_fname : "";
}

// A library given by its path (the one beside the program) is taken before the system's;
// a path that does not exist is passed over.
TEST_F(WebPTest, ALibraryGivenByPathComesBeforeTheSystems) {
  const std::string system = LibraryFileOf("WebPDecodeBGR");
  ASSERT_FALSE(system.empty());
  const std::string beside = File("libwebp.so");
  // A real copy and not a link: the dynamic loader recognises a file it already holds by its
  // device and inode, and would hand back the system's library under its old name.
  std::filesystem::copy_file(system, beside);
  const std::vector<std::string> candidates = {File("missing/libwebp.so"), beside, std::string(kSystemLibWebPName)};
  ASSERT_TRUE(LoadLibWebPFrom(candidates));
  EXPECT_EQ(std::filesystem::path(LibraryFileOf("WebPEncodeBGR")), std::filesystem::path(beside));
  const std::vector<std::string> systemOnly = {File("missing/libwebp.so"), std::string(kSystemLibWebPName)};
  ASSERT_TRUE(LoadLibWebPFrom(systemOnly));
  EXPECT_EQ(LibraryFileOf("WebPEncodeBGR"), system);
  // The missing first candidate leaves no line in the log as long as a later one loads.
  EXPECT_TRUE(gLogLines.empty());
}

TEST_F(WebPTest, OurFilesPassWebpinfoAndDecodeUprightWithTheRasterUnchanged) {
  for (auto origin : {raster::pxboBOTTOMLEFT, raster::pxboTOPLEFT})
    for (int64_t minFileSize : {int64_t(-1), int64_t(1)}) {
      TPxBitmap b;
      // Set before Allocate, so the raster is created with it; -1 leaves the default. The same
      // holds for the origin below.
      if (minFileSize > 0) b.SetMinFileSize(minFileSize);
      b.SetOrigin(origin);
      // 63 pixels make 189 bytes, not a multiple of four, so the encoder has to cope with padded
      // rows.
      ASSERT_TRUE(b.Allocate(63, 40, raster::px24RGB));
      FillHalves(b);
      const std::vector<uint8_t> before = RasterBytes(b);
      TPxMemoryStream out;
      ASSERT_TRUE(EncodeWebPStream(&b, &out, 90));
      EXPECT_EQ(RasterBytes(b), before);
      EXPECT_EQ(b.Origin(), origin);
      const std::string path = File("ours.webp");
      testsupport::WriteFileBytes(path, out.Bytes());
      if (HaveTool("webpinfo")) {
        EXPECT_TRUE(RunCommand("webpinfo '" + path + "'"));
      } else {
        // Without the tool a developer's run still passes, while a CI run fails.
        EXPECT_FALSE(testsupport::InCI()) << "webpinfo (package webp) is missing";
      }
      TPxBitmap back;
      ASSERT_TRUE(DecodeFile(back, path));
      ASSERT_EQ(back.Width(), 63);
      ASSERT_EQ(back.Height(), 40);
      // Rows 2 and 37 lie far from the colour border at row 20, where lossy coding blurs. An
      // upside-down image would swap red and blue, a difference of 255, far beyond the tolerance
      // of 40.
      EXPECT_TRUE(Near(Pixel(back, 30, 2), kRed, 40));
      EXPECT_TRUE(Near(Pixel(back, 30, 37), kBlue, 40));
    }
  EXPECT_TRUE(gLogLines.empty());
}

TEST_F(WebPTest, LowerQualityGivesASmallerFile) {
  TPxBitmap b(128, 128, raster::px24RGB);
  uint32_t seed = 12345;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      // A fixed seed gives the same noise on each run. The top byte is used because the low bits
      // of such a generator repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      SetPixel(b, x, y, TRGB{uint8_t(x * 2), uint8_t(seed >> 24), uint8_t(y * 2)});
    }
  TPxMemoryStream high, low;
  ASSERT_TRUE(EncodeWebPStream(&b, &high, 90));
  ASSERT_TRUE(EncodeWebPStream(&b, &low, 20));
  EXPECT_LT(low.Size(), high.Size());
}

// The quality keeps its meaning and the effort is 2: our file is, byte for byte, what cwebp
// makes of the same pixels at that quality and effort.
TEST_F(WebPTest, OurFilesAreCwebpsAtTheQualityAndEffortTwo) {
  if (!imtest::HaveImageMagick() || !HaveTool("cwebp")) TW_SKIP_MISSING("needs ImageMagick and cwebp (package webp)");
  TPxBitmap b(200, 120, raster::px24RGB);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) SetPixel(b, x, y, TRGB{uint8_t(x + y), uint8_t(x * 3 ^ y), uint8_t(y * 2)});
  // The same pixels as a PPM file for cwebp: red, green, blue rows from the top.
  std::string ppm = "P6\n200 120\n255\n";
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) {
      const TRGB c = Pixel(b, x, y);
      ppm += char(c.r), ppm += char(c.g), ppm += char(c.b);
    }
  testsupport::WriteFileBytes(File("in.ppm"), std::vector<uint8_t>(ppm.begin(), ppm.end()));
  for (const int quality : {30, 75, 95}) {
    TPxMemoryStream ours;
    ASSERT_TRUE(EncodeWebPStream(&b, &ours, quality));
    const std::string theirs = File("cwebp.webp");
    ASSERT_TRUE(RunCommand("cwebp -q " + std::to_string(quality) + " -m 2 '" + File("in.ppm") + "' -o '" + theirs + "'"));
    // Byte equality needs cwebp and the binding to run encoders that produce the same output. On a
    // mismatch the quality is printed.
    EXPECT_TRUE(ours.Bytes() == testsupport::ReadFileBytes(theirs)) << quality;
  }
}

TEST_F(WebPTest, FilesOfCwebpDecode) {
  if (!imtest::HaveImageMagick() || !HaveTool("cwebp")) TW_SKIP_MISSING("needs ImageMagick and cwebp (package webp)");
  // 1001 pixels wide: rows of 3003 bytes land in a raster whose rows are 3004 bytes long.
  ASSERT_TRUE(imtest::Convert("-size 1001x6 xc:red -fill blue -draw 'rectangle 0,3 1000,5' PNG24:'" +
                              File("wide.png") + "'"));
  ASSERT_TRUE(imtest::Convert("-size 40x30 xc:none -fill red -draw 'rectangle 0,0 19,29' PNG32:'" +
                              File("alpha.png") + "'"));
  struct Case {
    const char* source;
    const char* options;
    int width, height;
    int tolerance;
    bool alpha;  // the right half is transparent: the raster gets its alpha plane
  };
  // Lossless cases must match exactly, lossy ones within 40. The -exact option keeps the colour
  // values beneath transparent pixels, which cwebp may otherwise change.
  const Case cases[] = {{"wide.png", "-q 80", 1001, 6, 40, false},
                        {"wide.png", "-lossless", 1001, 6, 0, false},
                        {"alpha.png", "-lossless -exact", 40, 30, 0, true},
                        {"alpha.png", "-q 75", 40, 30, 40, true}};
  for (const Case& c : cases) {
    const std::string webp = File("made.webp");
    ASSERT_TRUE(RunCommand(std::string("cwebp ") + c.options + " '" + File(c.source) + "' -o '" + webp + "'"));
    for (int64_t minFileSize : {int64_t(-1), int64_t(1)}) {
      TPxBitmap b;
      if (minFileSize > 0) b.SetMinFileSize(minFileSize);
      ASSERT_TRUE(DecodeFile(b, webp)) << c.source << " " << c.options;
      ASSERT_EQ(b.PixelFormat(), raster::px24RGB);
      ASSERT_EQ(b.Width(), c.width);
      ASSERT_EQ(b.Height(), c.height);
      EXPECT_TRUE(Near(Pixel(b, 0, 0), kRed, c.tolerance));
      // Asked before AlphaChannel() is called below, so the answer reflects what the decoder did.
      ASSERT_EQ(b.HasAlphaChannel(), c.alpha) << c.source << " " << c.options;
      if (c.alpha) {
        TPxBitmap& plane = *b.AlphaChannel();
        EXPECT_FALSE(plane.Full());
        // Columns 19 and 20 are the two sides of the border between opaque and transparent, probed
        // in the first and last rows. The values are exact even at -q 75, because cwebp compresses
        // alpha without loss by default.
        EXPECT_EQ(plane.GetScanline(0)[0], 255);
        EXPECT_EQ(plane.GetScanline(29)[19], 255);
        EXPECT_EQ(plane.GetScanline(0)[20], 0);
        EXPECT_EQ(plane.GetScanline(29)[39], 0);
        plane.ReleaseScanline();
      }
      // Copying with a stride of 3003 instead of 3004 would shift each row by one more byte, five
      // bytes by row 5, and the last column would show it.
      if (c.width == 1001) {
        EXPECT_EQ(b.RowLen(), 3004);
        EXPECT_TRUE(Near(Pixel(b, 1000, 0), kRed, c.tolerance));  // no shearing: the last column of each row
        EXPECT_TRUE(Near(Pixel(b, 1000, 5), kBlue, c.tolerance));
      }
    }
  }
}

TEST_F(WebPTest, WhatWebPCannotHoldIsRefusedWithAReason) {
  // One pixel over the limit in width, with a height of 1 to keep the raster small.
  TPxBitmap wide(kWebPMaxSide + 1, 1, raster::px24RGB);
  TPxMemoryStream out;
  EXPECT_FALSE(EncodeWebPStream(&wide, &out, 80));
  EXPECT_EQ(out.Size(), 0);
  ASSERT_EQ(gLogLines.size(), 1u);
  EXPECT_NE(gLogLines[0].find("16383"), std::string::npos) << gLogLines[0];

  TPxBitmap b(10, 10, raster::px24RGB);
  FillHalves(b);
  b.AlphaChannel();  // fully opaque: nothing is lost
  EXPECT_TRUE(EncodeWebPStream(&b, &out, 80));
  const int64_t written = out.Size();
  EXPECT_GT(written, 0);
  // A single transparent pixel is enough for the refusal, and the size check below shows that the
  // stream gained nothing.
  b.AlphaChannel()->GetScanline(4)[7] = 0;
  b.AlphaChannel()->ReleaseScanline();
  EXPECT_FALSE(EncodeWebPStream(&b, &out, 80));
  EXPECT_EQ(out.Size(), written);
  ASSERT_EQ(gLogLines.size(), 2u);
  EXPECT_NE(gLogLines[1].find("transparent"), std::string::npos) << gLogLines[1];
}

TEST_F(WebPTest, OtherFormatsAreEncodedFromAConvertedCopy) {
  TPxBitmap grey(16, 16, raster::px8g);
  for (int y = 0; y < 16; ++y) std::fill_n(grey.GetScanline(y), 16, uint8_t(y < 8 ? 255 : 0));
  grey.ReleaseScanline();
  TPxMemoryStream out;
  ASSERT_TRUE(EncodeWebPStream(&grey, &out, 90));
  // The conversion works on a copy, so the caller's raster stays 8-bit grey.
  EXPECT_EQ(grey.PixelFormat(), raster::px8g);
  TPxBitmap back;
  raster::TPxMemStream in(out.Bytes());
  ASSERT_TRUE(DecodeWebPStream(&back, &in));
  EXPECT_TRUE(Near(Pixel(back, 8, 2), TRGB{255, 255, 255}, 30));
  EXPECT_TRUE(Near(Pixel(back, 8, 13), TRGB{0, 0, 0}, 30));
}

TEST_F(WebPTest, DecodingRespectsTheLimitsAndLeavesTheRasterOnFailure) {
  TPxBitmap source(20, 20, raster::px24RGB);
  FillHalves(source);
  TPxMemoryStream webp;
  ASSERT_TRUE(EncodeWebPStream(&source, &webp, 80));
  // The limits are shared by all decoding in the process, so they are put back before the broken
  // files are tried.
  const raster::TPxDecodeLimits saved = raster::PxDecodeLimits();
  struct Case {
    int64_t maxBlob, maxPixels;
  };
  // Each case misses one limit by one and leaves the other as saved: a blob limit one byte below
  // the file's size, then 399 pixels against the image's 20 x 20 = 400.
  for (Case c : {Case{webp.Size() - 1, saved.MaxPixels}, Case{saved.MaxBlobSize, 399}}) {
    raster::TPxDecodeLimits limits = saved;
    limits.MaxBlobSize = c.maxBlob;
    limits.MaxPixels = c.maxPixels;
    raster::SetPxDecodeLimits(limits);
    TPxBitmap b(3, 3, raster::px24RGB);
    // EXPECT and not ASSERT inside this loop: an early return would skip restoring the limits. The
    // width of 3 cannot come from the 20-pixel image, so it shows the raster was left alone.
    EXPECT_FALSE(DecodeWebPStream(&b, &webp));
    EXPECT_EQ(b.Width(), 3);
  }
  raster::SetPxDecodeLimits(saved);
  EXPECT_EQ(gLogLines.size(), 2u);

  std::vector<uint8_t> broken = webp.Bytes();
  broken.resize(broken.size() / 2);
  // A file cut in half, no bytes at all, and 64 equal bytes that cannot form a header.
  for (const std::vector<uint8_t>& bytes : {broken, std::vector<uint8_t>{}, std::vector<uint8_t>(64, 0x52)}) {
    raster::TPxMemStream in(bytes);
    TPxBitmap b(3, 3, raster::px24RGB);
    EXPECT_FALSE(DecodeWebPStream(&b, &in));
    EXPECT_EQ(b.Width(), 3);
  }
  EXPECT_FALSE(DecodeWebPStream(nullptr, &webp));
  EXPECT_FALSE(DecodeWebPStream(&source, nullptr));
}

}  // namespace
}  // namespace imageio
