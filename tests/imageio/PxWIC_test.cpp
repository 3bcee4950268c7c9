// The system image-decoder reader and encoder writer: pixels against
// ImageMagick's decode, JPEG sampling and resolution as identify reports them,
// and every failure a failed open or frame with nothing left behind; the
// loaders run apart give what they give in process.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "tests/imageio/ImageMagick.h"
#include "imageio/ImageIOModule.h"
#include "imageio/PxFileFormats.h"
#include "imageio/PxPixbuf.h"
#include "imageio/PxWICReader.h"
#include "imageio/PxWICWriter.h"
#include "platform/IsolatedRun.h"
#include "raster/PxLimits.h"
#include "tests/support/TestSupport.h"

using namespace imageio;

namespace {

// A 7 x 5 picture whose every pixel differs, as a binary PPM.
std::vector<uint8_t> PatternPPM() {
  const std::string header = "P6\n7 5\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  // Red depends on the column alone and green on the row alone, so no two pixels agree and a
  // swapped or shifted row shows. The values stay within a byte: the last pixel, x = 6 and y = 4,
  // is 216, 240, 176.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) bytes.insert(bytes.end(), {uint8_t(x * 36), uint8_t(y * 60), uint8_t(200 - x * y)});
  return bytes;
}

// The raster's pixels as RGBA bytes, ImageMagick's layout of "rgba:-".
std::vector<uint8_t> RasterRGBA(raster::TPxBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    // Rows hold blue, green, red, three bytes a pixel, so the order is turned round. Alpha is the
    // constant 255 that ImageMagick gives for an opaque picture.
    for (int32_t x = 0; x < b.Width(); ++x) out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255});
  }
  return out;
}

class PxWIC : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is not installed");
    if (!TPxWICReader().IsAvailable()) TW_SKIP_MISSING("no installed image decoders");
    testsupport::WriteFileBytes(dir.File("pattern.ppm"), PatternPPM());
  }
  // The suffix of the name selects the output format, and the options stand between input and
  // output so that they act on the loaded pattern. A failed conversion is recorded as a test
  // failure, but the path is still returned.
  std::string Make(const std::string& name, const std::string& options = "") {
    EXPECT_TRUE(imtest::Convert("'" + dir.File("pattern.ppm") + "' " + options + " '" + dir.File(name) + "'"));
    return dir.File(name);
  }
  testsupport::ScratchDir dir;
};

// The pattern as an uncompressed 24-bit Targa whose rows run from the top
// (descriptor bit 5) or, as the format's default, from the bottom.
std::vector<uint8_t> PatternTGA(bool TopDown) {
  const std::vector<uint8_t> ppm = PatternPPM();
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 5, 0, 24, uint8_t(TopDown ? 0x20 : 0)};
  // The PPM's text header is whatever precedes the 7 * 5 * 3 = 105 pixel bytes: 116 - 105 = 11.
  const size_t header = ppm.size() - 7 * 5 * 3;
  for (int row = 0; row < 5; ++row) {
    // From the bottom, the first row written is picture row 4. Both variants therefore describe
    // the same picture and must decode to the same pixels.
    const int y = TopDown ? row : 4 - row;
    for (int x = 0; x < 7; ++x) {
      const uint8_t* p = ppm.data() + header + size_t(y * 7 + x) * 3;
      tga.insert(tga.end(), {p[2], p[1], p[0]});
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
  // GetFrame reports failure through the abort flag, which is why it starts out false and is
  // checked right after.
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
  // Confirms first that the TIFF itself holds the source pixels, so that a mismatch in the next
  // check points to the reader and not to the conversion.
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
  // The same reader is opened a second time, and params still holds 96 from the PNG, so the
  // default must actually be written over it.
  ASSERT_TRUE(reader.Open(Make("plain.bmp"), pxftBMP));
  reader.GetFrame(0, bitmap, nullptr, &params);
  EXPECT_EQ(params.DpiX(), DefaultDpiX());
}

TEST_F(PxWIC, UnreadableInputsFailTheOpen) {
  std::vector<uint8_t> png = testsupport::ReadFileBytes(Make("t.png"));
  // Half the file keeps the PNG signature but loses the end, so the format is recognisable and the
  // failure must come from the missing data.
  const std::vector<uint8_t> truncated(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
  const std::vector<uint8_t> junk(300, 0x5A);
  for (const std::vector<uint8_t>* bytes : {&truncated, &junk}) {
    raster::TPxMemStream stream(*bytes);
    TPxWICReader reader;
    // The failure is expected from Open already, not from a later GetFrame, and it must leave a
    // message and a frame count of 0.
    EXPECT_FALSE(reader.Open(stream, pxftPNG));
    EXPECT_FALSE(reader.LastError().empty());
    EXPECT_EQ(reader.FrameCount(), 0);
  }
  raster::TPxMemStream stream(png);
  TPxWICReader reader;
  // These are the bytes of the whole, undamaged PNG, so the requested type is what makes the open
  // fail.
  EXPECT_FALSE(reader.Open(stream, pxftTGA));  // no decoder class for that type
  EXPECT_FALSE(reader.Open(dir.File("missing.png"), pxftPNG));
}

TEST_F(PxWIC, ImagesBeyondTheDecodeLimitsAreRefusedBeforeAllocation) {
  // The exclamation mark forces exactly 300 x 200; without it the 7:5 ratio would be kept, giving
  // 280 x 200.
  const std::string path = Make("big.png", "-resize 300x200!");
  const raster::TPxDecodeLimits saved = raster::PxDecodeLimits();
  raster::TPxDecodeLimits small = saved;
  // 250 lies between the two sides, so the width of 300 alone breaks the limit.
  small.MaxSide = 250;
  raster::SetPxDecodeLimits(small);
  TPxWICReader reader;
  const bool opened = reader.Open(path, pxftPNG);
  // The limits are global to the process, so they are put back before any check, and the result of
  // Open waits in a variable until then.
  raster::SetPxDecodeLimits(saved);
  EXPECT_FALSE(opened);
  EXPECT_NE(reader.LastError().find("limits"), std::string::npos) << reader.LastError();
}

TEST_F(PxWIC, FramesThatCannotBeGivenSetTheAbortFlag) {
  // The odd size and the grey format serve as markers: after each failed call one of them is
  // checked, to show that the bitmap was left as it was.
  raster::TPxBitmap bitmap(3, 2, raster::px8g);
  std::atomic<bool> abort{false};
  TPxWICReader reader;
  reader.GetFrame(0, bitmap, &abort, nullptr);  // before Open
  EXPECT_TRUE(abort.load());
  EXPECT_EQ(bitmap.Width(), 3);
  ASSERT_TRUE(reader.Open(Make("f.png"), pxftPNG));
  // The flag still stands from the failed call above and has to be cleared for the next check to
  // mean anything.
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
  // The sampling text lists the factors of luma and the two chroma channels: code 1 halves the
  // chroma both ways, code 2 only across, and code 3 not at all.
  for (const TCase c : {TCase{1, "2x2,1x1,1x1"}, TCase{2, "2x1,1x1,1x1"}, TCase{3, "1x1,1x1,1x1"}}) {
    raster::TPxBitmap bitmap(40, 30, raster::px24RGB);
    const std::string path = dir.File("out" + std::to_string(c.Code) + ".jpg");
    TPxWICWriter writer;
    ASSERT_TRUE(writer.Open(path, pxftJPEG));
    writer.DPIX = 150;
    // The fraction is dropped, not rounded: identify must report 72, where rounding would give 73.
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
  // The record's quality runs from 0 to 1, so 0.5 is read back as 50. The writer's own fields are
  // not set here, so the values can only come from the record.
  params.SetHDP_ImageQuality(0.5);
  raster::TPxMemoryStream stream;
  TPxWICWriter writer;
  ASSERT_TRUE(writer.Open(stream, pxftJPEG));
  ASSERT_TRUE(writer.PutFrame(bitmap, &params));
  // The refused second frame must not harm the first: the stream is written out after it, without
  // a Close, and still has to be a readable JPEG.
  EXPECT_FALSE(writer.PutFrame(bitmap, &params));  // one frame per container
  testsupport::WriteFileBytes(dir.File("rec.jpg"), stream.Bytes());
  EXPECT_EQ(Identify("%Q %x %y", dir.File("rec.jpg")), "50 200 100");
}

TEST_F(PxWIC, AGIFContainerTakesTheFrame) {
  ImageIOStartup();  // the GIF codec's entries
  raster::TPxBitmap bitmap(40, 30, raster::px24RGB);
  // A row is 40 * 3 = 120 bytes, so the first 60 make 20 white pixels and the rest 20 black ones.
  // The probes at x = 5 and x = 35 lie well inside each half and read 1 and 0.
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
  for (const char* name : {"alpha.png", "dense.tif"}) {
    // The first file brings an alpha channel at half strength, the second a resolution, so both a
    // fourth channel and the options have to survive the way back from the separate run.
    const std::string options = std::string(name) == "alpha.png" ? "-alpha set -channel A -fx 0.5" : "-density 150";
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(Make(name, options));
    std::string errorApart, errorHere;
    const auto apart = TPxPixbufImage::Decode(bytes, errorApart);
    platform::SetDecoderIsolation(false);
    const auto here = TPxPixbufImage::Decode(bytes, errorHere);
    // The switch outlives this call, so it is set back before the first ASSERT; a failure there
    // leaves the test at once and would otherwise keep isolation off for later tests.
    platform::SetDecoderIsolation(true);
    ASSERT_NE(apart, nullptr) << name << ": " << errorApart;
    ASSERT_NE(here, nullptr) << name << ": " << errorHere;
    EXPECT_EQ(apart->FormatName(), here->FormatName());
    EXPECT_EQ(apart->Options(), here->Options());
    EXPECT_EQ(apart->Option("x-dpi"), here->Option("x-dpi"));
    // Size and channels must agree before the rows are compared, since the length given to memcmp
    // is taken from one picture and used to read both.
    ASSERT_EQ(apart->Width(), here->Width());
    ASSERT_EQ(apart->Height(), here->Height());
    ASSERT_EQ(apart->Channels(), here->Channels());
    for (int32_t y = 0; y < here->Height(); ++y)
      EXPECT_EQ(0, std::memcmp(apart->Row(y), here->Row(y), size_t(here->Width() * here->Channels()))) << name;
  }
  std::string error;
  // Isolation is on again here, so this shows a failed decode giving null and a message from the
  // separate run too.
  EXPECT_EQ(TPxPixbufImage::Decode(std::vector<uint8_t>(64, 0x5A), error), nullptr);
  EXPECT_FALSE(error.empty());
}

// A plain TEST without the fixture, as nothing here needs ImageMagick; it also runs where the
// PxWIC tests are skipped.
TEST(PxWICWriter, ContainersWithoutAnEncoderAndFailedFrames) {
  raster::TPxMemoryStream stream;
  TPxWICWriter writer;
  EXPECT_FALSE(writer.Open(stream, pxftPCX));
  EXPECT_FALSE(writer.Open(stream, pxftICO));
  raster::TPxBitmap empty;
  EXPECT_FALSE(writer.PutFrame(empty, nullptr));  // nothing open
  // Three bytes are in the stream before the container is opened, so a failed frame has to take
  // back its own output without touching what was there.
  stream.Write("abc", 3);
  ASSERT_TRUE(writer.Open(stream, pxftJPEG));
  EXPECT_FALSE(writer.PutFrame(empty, nullptr));
  EXPECT_EQ(stream.Size(), 3);  // the failed frame left nothing behind
  raster::TPxBitmap palette(4, 4, raster::px8p);
  TPxWICWriter second;
  ASSERT_TRUE(second.Open(stream, pxftJPEG));
  // A paletted bitmap is treated as a caller's mistake and throws, unlike the empty bitmap above,
  // which only makes PutFrame return false.
  EXPECT_THROW(second.PutFrame(palette, nullptr), std::logic_error);
}

}  // namespace
