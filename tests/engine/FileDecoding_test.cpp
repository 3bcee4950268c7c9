// The file's facts and one decoded frame: source codes by content and by extension, refused
// inputs (a reader's reason kept when the system decoder before it failed), a JPEG turned
// upright by its Exif orientation, the thumbnail and queued progress.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "engine/ImageItem.h"
#include "platform/IsolatedRun.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxReadCancel.h"
#include "tests/codecs/dicom/DicomWriter.h"
#include "tests/raster/CMYKFormulas.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/raster/RasterTestSupport.h"

namespace {

using namespace engine;
using namespace enginetest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FileDecoding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartImageLibraries(); }
  void SetUp() override {
    if (!HaveTools()) TW_SKIP_MISSING("ImageMagick or exiftool missing");
  }
  // The blue, green and red bytes of a pixel of a 24-bit raster.
  static raster::TRGB Pixel(raster::TPxBitmap& bmp, int x, int y) {
    const uint8_t* row = bmp.GetScanline(y);
    return raster::TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
  }
  static bool IsRed(raster::TRGB c) { return c.r > 200 && c.g < 60 && c.b < 60; }
  static bool IsBlue(raster::TRGB c) { return c.b > 200 && c.r < 60 && c.g < 60; }

  testsupport::ScratchDir dir;
  TWorkerRig rig;
};

TEST_F(FileDecoding, ReadsTheFactsOfAJpeg) {
  const std::string path = dir.File("a.jpg");
  ASSERT_TRUE(imtest::Convert("-size 40x20 xc:red -density 150 -units PixelsPerInch -quality 85 " + Quote(path)));
  auto run = MakeRun({path});
  TImageItem item(*run);
  ASSERT_TRUE(rig.worker->LoadFileInfo(path, item));
  EXPECT_EQ(item.SrcFormat, sfJPEG);
  EXPECT_EQ(item.SrcFileExt, ".jpg");
  EXPECT_EQ(item.FileSize, int64_t(fs::file_size(path)));
  EXPECT_FALSE(item.SaveAsJpg);
  EXPECT_EQ(item.DpiX, 150);
  EXPECT_EQ(item.DpiY, 150);
  EXPECT_NEAR(item.OriginalQuality, 85, 2);
  EXPECT_EQ(item.Io->Params().Width(), 40);
  EXPECT_EQ(item.JPEG_ColorSpace, imageio::ioJPEG_YCbCr);

  run->ProfileCopy->ChangeDpi = true;
  run->ProfileCopy->Dpi = 72;
  run->ProfileCopy->KeepQuality = false;
  TImageItem other(*run);
  ASSERT_TRUE(rig.worker->LoadFileInfo(path, other));
  EXPECT_EQ(other.DpiX, 72);
  EXPECT_EQ(other.OriginalQuality, -1);
}

TEST_F(FileDecoding, TheExtensionDecidesWhenTheContentIsUnknown) {
  const struct {
    const char* name;
    SrcFormatCode code;
    bool saveAsJpg;
  } cases[] = {{"x.jpe", sfJPEG, false}, {"y.JFIF", sfJPEG, false}, {"z.cr2", sfCameraRaw, true},
               {"w.xyz", sfOther, true}};
  auto run = MakeRun({});
  run->ProfileCopy->KeepQuality = false;
  for (const auto& c : cases) {
    const std::string path = dir.File(c.name);
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(64, 0x5A));
    TImageItem item(*run);
    ASSERT_TRUE(rig.worker->LoadFileInfo(path, item)) << c.name;
    EXPECT_EQ(item.SrcFormat, c.code) << c.name;
    EXPECT_EQ(item.SaveAsJpg, c.saveAsJpg) << c.name;
  }
}

TEST_F(FileDecoding, RefusesWhatIsNotARegularFileOrLiesOutsideTheDecodeLimits) {
  auto run = MakeRun({});
  const std::string fifo = dir.File("pipe.jpg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir.File("folder.jpg"));
  for (const std::string& path : {fifo, dir.File("folder.jpg"), dir.File("missing.jpg")}) {
    TImageItem item(*run);
    EXPECT_FALSE(rig.worker->LoadFileInfo(path, item)) << path;
    EXPECT_FALSE(rig.worker->LoadIntoBitmap(path, item, 0, 0, 0)) << path;
  }

  const std::string big = MakeTwoColourJpeg(dir, "big.jpg", 40, 20);
  const raster::TPxDecodeLimits saved = raster::PxDecodeLimits();
  raster::TPxDecodeLimits small = saved;
  small.MaxSide = 30;
  raster::SetPxDecodeLimits(small);
  TImageItem item(*run);
  EXPECT_FALSE(rig.worker->LoadFileInfo(big, item));
  raster::SetPxDecodeLimits(saved);
}

TEST_F(FileDecoding, AJpegWithOrientationSixComesOutUprightAndItsExifSaysOne) {
  const std::string path = MakeTwoColourJpeg(dir, "turned.jpg", 40, 20);
  ASSERT_TRUE(ExifTool("-Orientation=6 -n " + Quote(path)));
  auto run = MakeRun({path});
  TImageItem item(*run);
  ASSERT_TRUE(rig.worker->LoadFileInfo(path, item));
  ASSERT_TRUE(item.Exif.LoadFromFile(path));
  ASSERT_EQ(item.Exif.Orientation(), 6);
  ASSERT_TRUE(rig.worker->LoadIntoBitmap(path, item, 0, 0, 0));

  raster::TPxBitmap& bmp = *item.BmpInput;
  ASSERT_EQ(bmp.Width(), 20);
  ASSERT_EQ(bmp.Height(), 40);
  // Turned a quarter clockwise: the stored left (red) half is now on top.
  EXPECT_TRUE(IsRed(Pixel(bmp, 10, 5)));
  EXPECT_TRUE(IsBlue(Pixel(bmp, 10, 35)));
  const imageio::TImageParams& params = item.Io->Params();
  EXPECT_EQ(params.Width(), 20);
  EXPECT_EQ(params.Height(), 40);
  EXPECT_EQ(params.EXIF_Orientation(), 1);
  EXPECT_EQ(item.Exif.Orientation(), 1);
}

// Where the run allows it, the system's decoders read what our JPEG, GIF and PNG readers do
// not serve; they hand the picture over upright in every orientation and the header follows
// the decoded bitmap.
TEST_F(FileDecoding, TheSystemDecoderServesATiffUprightInEveryOrientation) {
  // Four quadrants of their own colours, 16 x 8 pixels each.
  const std::string plain = dir.File("plain.png");
  ASSERT_TRUE(imtest::Convert("\\( -size 16x8 xc:red -size 16x8 xc:lime +append \\) "
                              "\\( -size 16x8 xc:blue -size 16x8 xc:white +append \\) -append " + Quote(plain)));
  const char* names[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                         "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string path = dir.File("turned" + std::to_string(orientation) + ".tif");
    ASSERT_TRUE(imtest::Convert(Quote(plain) + " -orient " + names[orientation - 1] + " " + Quote(path)));
    const std::string upright = dir.File("upright" + std::to_string(orientation) + ".png");
    ASSERT_TRUE(imtest::Convert(Quote(path) + " -auto-orient " + Quote(upright)));
    auto run = MakeRun({path});
    run->Settings.GlobalUseWIC = true;
    TImageItem item(*run);
    ASSERT_TRUE(rig.worker->LoadFileInfo(path, item));
    ASSERT_EQ(item.SrcFormat, sfTIFF);
    ASSERT_TRUE(rig.worker->CanUseWic(item));
    ASSERT_TRUE(item.Exif.LoadFromFile(path));

    raster::TPxBitmap probe;
    bool bySystem = false;
    ASSERT_TRUE(rig.worker->LoadFromFile(path, probe, 0, 0, 0, true, true, &bySystem));
    if (!bySystem) TW_SKIP_MISSING("no installed decoder reads TIFF here");

    ASSERT_TRUE(rig.worker->LoadIntoBitmap(path, item, 0, 0, 0));
    raster::TPxBitmap& bmp = *item.BmpInput;
    const int w = orientation >= 5 ? 16 : 32, h = orientation >= 5 ? 32 : 16;
    ASSERT_EQ(bmp.Width(), w);
    ASSERT_EQ(bmp.Height(), h);
    const auto expected = imtest::DecodeRGBA(upright);
    ASSERT_EQ(expected.size(), size_t(4 * w * h));
    for (const auto& [x, y] : {std::pair{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}}) {
      const raster::TRGB got = Pixel(bmp, x, y);
      const uint8_t* want = &expected[size_t(4 * (y * w + x))];
      EXPECT_NEAR(got.r, want[0], 8) << x << "," << y;
      EXPECT_NEAR(got.g, want[1], 8) << x << "," << y;
      EXPECT_NEAR(got.b, want[2], 8) << x << "," << y;
    }
    EXPECT_EQ(item.Io->Params().Width(), w);
    EXPECT_EQ(item.Io->Params().Height(), h);
    if (orientation > 1) {
      EXPECT_EQ(item.Exif.Orientation(), 1);
    }
  }

  // A later frame is not the system decoder's: our own reader answers (no such page here).
  raster::TPxBitmap probe;
  bool bySystem = true;
  EXPECT_FALSE(rig.worker->LoadFromFile(dir.File("turned1.tif"), probe, 0, 0, 1, true, true, &bySystem));
  EXPECT_FALSE(bySystem);
}

// The embedded colour profile is applied exactly when the file's decoding asks for it, by
// our own reader and by the system's decoders alike.
TEST_F(FileDecoding, TheEmbeddedProfileIsAppliedOnlyWhenTheFileAsksForIt) {
  const std::string icc = "/usr/share/color/icc/LStar-RGB.icc";
  if (!fs::exists(icc)) TW_SKIP_MISSING("no RGB profile other than sRGB installed");
  struct {
    const char* name;
    bool system;
  } cases[] = {{"tagged.jpg", false}, {"tagged.tif", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    // In that space (60, 120, 200) is about (0, 117, 198) of sRGB.
    ASSERT_TRUE(imtest::Convert("-size 8x8 'xc:rgb(60,120,200)' -profile " + Quote(icc) + " -depth 8 -quality 98 " +
                                Quote(path)));
    raster::TPxBitmap applied, kept;
    bool bySystem = false;
    ASSERT_TRUE(rig.worker->LoadFromFile(path, applied, 0, 0, 0, c.system, true, &bySystem));
    if (c.system && !bySystem) TW_SKIP_MISSING("no installed decoder reads TIFF here");
    ASSERT_TRUE(rig.worker->LoadFromFile(path, kept, 0, 0, 0, c.system, false, &bySystem));
    const raster::TRGB a = Pixel(applied, 4, 4), k = Pixel(kept, 4, 4);
    EXPECT_NEAR(k.r, 60, 6);
    EXPECT_NEAR(k.b, 200, 6);
    EXPECT_LT(a.r, 20);
    EXPECT_NEAR(a.g, 117, 8);
  }
}

// A JPEG cut inside its scan data keeps its rows (the rest filled in) and the log warns that
// the file ended early; one that only lacks its end-of-image marker decodes to the intact
// file's pixels without a warning.
TEST_F(FileDecoding, ATruncatedJpegKeepsItsRowsWithAWarningButOneWithoutItsEndMarkerIsWhole) {
  const std::string good = dir.File("noise.jpg");
  ASSERT_TRUE(imtest::Convert("-size 200x200 plasma:fractal -quality 90 " + Quote(good)));
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(good);
  ASSERT_EQ(bytes.back(), 0xD9);
  auto run = MakeRun({good});
  TImageItem intact(*run);
  ASSERT_TRUE(rig.worker->LoadFileInfo(good, intact));
  ASSERT_TRUE(rig.worker->LoadIntoBitmap(good, intact, 0, 0, 0));
  const struct {
    const char* Name;
    size_t Keep;
    bool Whole;
  } cases[] = {{"cut.jpg", bytes.size() / 3, false}, {"no-eoi.jpg", bytes.size() - 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.File(c.Name);
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(c.Keep)));
    TImageItem item(*run);
    ASSERT_TRUE(rig.worker->LoadFileInfo(path, item));  // the header is whole
    ASSERT_TRUE(rig.worker->LoadIntoBitmap(path, item, 0, 0, 0));
    ASSERT_EQ(item.BmpInput->Height(), 200);
    const std::vector<uint8_t> pixels = rastertest::PixelBytes(*item.BmpInput), whole = rastertest::PixelBytes(*intact.BmpInput);
    EXPECT_EQ(pixels == whole, c.Whole);
    // The rows the data held are the intact file's.
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + ptrdiff_t(pixels.size() / 10), whole.begin()));
    EXPECT_EQ(rig.Logged("\"" + path + "\" ended early: the file ends before the JPEG data of its last row"),
              !c.Whole);
  }
}

// Bytes this process has read so far (the kernel's count of read calls).
int64_t BytesReadByProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// Ten gigabytes of zeros named .jpg, and a real JPEG followed by ten gigabytes of zeros:
// the header, the quality and the profile are read from the first bytes, and no scan for
// markers runs on through the rest.
TEST_F(FileDecoding, TenGigabytesOfZerosAreNeverReadThrough) {
  constexpr int64_t kTen = int64_t(10) << 30;
  const std::string zeros = dir.File("zeros.jpg");
  testsupport::WriteFileBytes(zeros, {});
  fs::resize_file(zeros, kTen);
  const std::string trailing = MakeTwoColourJpeg(dir, "trailing.jpg", 40, 20);
  fs::resize_file(trailing, fs::file_size(trailing) + kTen);
  auto run = MakeRun({zeros, trailing});
  run->ProfileCopy->KeepQuality = true;
  const int64_t before = BytesReadByProcess();
  ASSERT_GE(before, 0);
  TImageItem empty(*run);
  EXPECT_FALSE(rig.worker->LoadFileInfo(zeros, empty));
  EXPECT_FALSE(rig.worker->LoadIntoBitmap(zeros, empty, 0, 0, 0));
  TImageItem item(*run);
  ASSERT_TRUE(rig.worker->LoadFileInfo(trailing, item));
  EXPECT_EQ(item.OriginalQuality, 95);
  ASSERT_TRUE(rig.worker->LoadIntoBitmap(trailing, item, 0, 0, 0));
  EXPECT_TRUE(IsRed(Pixel(*item.BmpInput, 5, 10)));
  EXPECT_TRUE(IsBlue(Pixel(*item.BmpInput, 35, 10)));
  EXPECT_LT(BytesReadByProcess() - before, int64_t(64) << 20);
}

TEST_F(FileDecoding, AStreamNoReaderKnowsLeavesNoEarlierPictureBehind) {
  raster::TPxBitmap bmp(10, 10, raster::px24RGB);
  const std::vector<uint8_t> junk(300, 0x11);
  raster::TPxMemStream stream(junk);
  EXPECT_FALSE(rig.worker->LoadFromStream(stream, bmp, 0, 0, 0, false));
  EXPECT_TRUE(bmp.IsEmpty());
}

// A memory stream that counts the bytes its readers took.
class TCountingStream : public raster::TPxMemStream {
 public:
  using TPxMemStream::TPxMemStream;
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = TPxMemStream::Read(Buffer, Count);
    Taken += n;
    return n;
  }
  int64_t Taken = 0;
};

// Once the file's work is cancelled (a signal ended the system decoder's child), no other
// decoder of the chain starts on the source: neither our own readers nor the WebP decoder,
// which takes the whole file into memory first, read a byte of it. Without the cancel they do.
TEST_F(FileDecoding, ACancelledDecodeTriesNoFurtherDecoder) {
  const std::vector<uint8_t> junk(size_t(1) << 20, 0x11);
  for (const bool cancelled : {true, false}) {
    std::atomic<bool> cancel{cancelled};
    const raster::TPxReadCancelScope scope(&cancel);
    TCountingStream stream(junk);
    raster::TPxBitmap bmp;
    EXPECT_FALSE(rig.worker->LoadFromStream(stream, bmp, 0, 0, 0, false));
    if (cancelled)
      EXPECT_EQ(stream.Taken, 0);
    else
      EXPECT_GT(stream.Taken, 0);
  }
}

// The system decoder is tried first, in a child. Its child ended here at its start by the
// processor-time limit, as a starved one on a loaded machine may be: a file one of our readers
// knows keeps that reader's reason in the run's log (DICOM pixel data of no rows, a DICOM JPEG
// frame of noise); a file only the system decoder reads (XPM) fails for the child's end.
void EndOverProcessorTime() { raise(SIGXCPU); }

constexpr char kDotXpm[] = "/* XPM */\nstatic char *dot[] = {\n\"1 1 1 1\",\n\"a c #FF0000\",\n\"a\"\n};\n";

TEST_F(FileDecoding, AReadersReasonOutlivesTheSystemDecodersFailure) {
  using dicomtest::TBytes;
  dicomtest::TDicomWriter empty(dicomtest::kExplicitLE);
  empty.Element(0x0008, 0x0060, "CS", dicomtest::Text("OT")).Element(0x7FE0, 0x0010, "OW", TBytes(2, 0));
  dicomtest::TDicomWriter noise("1.2.840.10008.1.2.4.50");
  noise.Image(8, 8, 8).Open(0x7FE0, 0x0010, "OB").Raw(dicomtest::Encapsulated({TBytes(64, 0x5A)}));
  const struct {
    std::string Path;
    TBytes Bytes;
    std::string Why;
  } cases[] = {
      {dir.File("empty.dcm"), empty.Bytes(), "DICOM file holds no picture (pixel data of 0 rows and 0 columns)"},
      {dir.File("noise.dcm"), noise.Bytes(), "DICOM frame's JPEG data does not decode"},
      {dir.File("dot.xpm"), TBytes(std::begin(kDotXpm), std::end(kDotXpm) - 1),
       "the system decoder used more than 10 s of processor time"},
  };
  for (const auto& c : cases) {
    testsupport::WriteFileBytes(c.Path, c.Bytes);
    rig.worker->Files.push_back(c.Path);
  }
  rig.worker->GlobalUseWIC = true;
  platform::SetIsolatedChildStartHook(EndOverProcessorTime);
  rig.worker->Resume();
  const bool finished = rig.WaitFinished();
  platform::SetIsolatedChildStartHook(nullptr);
  ASSERT_TRUE(finished);
  for (const auto& c : cases) EXPECT_TRUE(rig.Logged("Unable to decode \"" + c.Path + "\": " + c.Why)) << c.Path;
  EXPECT_EQ(rig.worker->ErrorCount(), 3);
}

TEST_F(FileDecoding, TheThumbnailFitsItsBoxAndProgressIsQueuedToTheOwnerThread) {
  const std::string path = MakeTwoColourJpeg(dir, "wide.jpg", 40, 20);
  auto run = MakeRun({path, path});
  run->Settings.PreviewEnabled = true;
  run->Settings.PreviewSize = {50, 50};
  std::vector<std::string> progress;
  rig.worker->OnProgress = [&](TPicVorpex&, int32_t current, int32_t max, const std::string& name) {
    progress.push_back(std::to_string(current) + "/" + std::to_string(max) + " " + name);
  };
  TImageItem item(*run);
  ASSERT_TRUE(rig.worker->LoadFileInfo(path, item));
  ASSERT_TRUE(rig.worker->LoadIntoBitmap(path, item, 0, 0, 0));
  EXPECT_EQ(rig.host.ProgressReports(), 1);
  EXPECT_TRUE(progress.empty());  // not called on the task
  rig.host.ProcessPosted();
  EXPECT_EQ(progress, (std::vector<std::string>{"0/2 " + path}));
  const auto thumb = rig.worker->GetPreviewBmp();
  EXPECT_EQ(thumb->Width(), 50);
  EXPECT_EQ(thumb->Height(), 25);
  EXPECT_TRUE(IsRed(Pixel(*thumb, 5, 12)));
  EXPECT_TRUE(IsBlue(Pixel(*thumb, 45, 12)));

  run->Settings.PreviewEnabled = false;
  TImageItem plain(*run);
  ASSERT_TRUE(rig.worker->LoadFileInfo(path, plain));
  ASSERT_TRUE(rig.worker->LoadIntoBitmap(path, plain, 0, 0, 0));
  EXPECT_EQ(rig.host.ProgressReports(), 2);
}

// Without the system's decoders our TIFF reader serves every kind of page, a
// Group 4 page included.
TEST_F(FileDecoding, OurReaderServesTiffsWithoutTheSystemDecoders) {
  // The expected colours are the source's, which a CMYK page gives back by formula only.
  const rastertest::TCMYKFormulas formulas;
  const std::string plain = dir.File("plain.png");
  ASSERT_TRUE(imtest::Convert("-size 24x16 gradient:red-blue " + Quote(plain)));
  struct Case {
    const char* Name;
    const char* Options;
  };
  for (const Case& c : {Case{"lzw.tif", "-compress lzw"}, Case{"grey16.tif", "-colorspace gray -depth 16"},
                        Case{"palette4.tif", "-colors 16 -type palette -depth 4"},
                        Case{"cmyk.tif", "-colorspace cmyk"}, Case{"zip.tif", "-compress zip -alpha set"}}) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.File(c.Name);
    ASSERT_TRUE(imtest::Convert(Quote(plain) + " " + c.Options + " " + Quote(path)));
    auto run = MakeRun({path});
    run->Settings.GlobalUseWIC = false;
    TImageItem item(*run);
    ASSERT_TRUE(rig.worker->LoadFileInfo(path, item));
    EXPECT_EQ(item.SrcFormat, sfTIFF);
    raster::TPxBitmap bmp;
    bool bySystem = true;
    ASSERT_TRUE(rig.worker->LoadFromFile(path, bmp, 0, 0, 0, false, true, &bySystem));
    EXPECT_FALSE(bySystem);
    ASSERT_EQ(bmp.Width(), 24);
    ASSERT_EQ(bmp.Height(), 16);
    ASSERT_TRUE(imtest::Convert(Quote(path) + " -colorspace sRGB " + Quote(path + ".png")));
    const auto expected = imtest::DecodeRGBA(path + ".png");
    for (const auto& [x, y] : {std::pair{12, 0}, {3, 8}, {20, 15}}) {
      const raster::TRGB got = Pixel(bmp, x, y);
      const uint8_t* want = &expected[size_t(4 * (y * 24 + x))];
      EXPECT_NEAR(got.r, want[0], 2) << x << "," << y;
      EXPECT_NEAR(got.g, want[1], 2) << x << "," << y;
      EXPECT_NEAR(got.b, want[2], 2) << x << "," << y;
    }
  }
  const std::string fax = dir.File("fax.tif");
  ASSERT_TRUE(imtest::Convert(Quote(plain) + " -monochrome -compress group4 " + Quote(fax)));
  auto run = MakeRun({fax});
  run->Settings.GlobalUseWIC = false;
  raster::TPxBitmap bmp;
  bool bySystem = true;
  ASSERT_TRUE(rig.worker->LoadFromFile(fax, bmp, 0, 0, 0, false, true, &bySystem));
  EXPECT_FALSE(bySystem);
  ASSERT_EQ(bmp.Width(), 24);
  ASSERT_EQ(bmp.Height(), 16);
  if (bmp.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(bmp, raster::px24RGB);
  const auto expected = imtest::DecodeRGBA(fax);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) EXPECT_EQ(Pixel(bmp, x, y).r, expected[size_t(4 * (y * 24 + x))]) << x << "," << y;
}

}  // namespace
