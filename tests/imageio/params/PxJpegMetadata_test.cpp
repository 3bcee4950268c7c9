// Metadata of JPEG markers: the Photoshop resolution walk, the IPTC, Exif and
// XMP segments rebuilt before saving (and dropped with a log line when they
// cannot fit), and what decoding reads from Exif blocks written by exiftool.
#include "imageio/params/PxJpegMetadata.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "imageio/params/ImageParams.h"
#include "imageio/params/PxExif.h"
#include "imageio/drivers/PxJpeg.h"
#include "imageio/formats/NativeCodecs.h"
#include "imageio/params/PxXMPSegment.h"
#include "raster/edit/PxEdit.h"
#include "tests/imageio/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// The Exif helpers reach the TIFF directory reader and writer through the
// slots the TIFF codec's registration fills (the module start-up does it).
const bool kTIFFCodecRegistered = (codecs::RegisterTIFFCodec(), true);

using namespace imageio;
using namespace jpegtest;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;

std::vector<std::string> gLog;
void Remember(const std::string& line) { gLog.push_back(line); }

class JpegMarkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    SetJpegLogHook(Remember);
  }
  void TearDown() override { SetJpegLogHook(nullptr); }
  TImageParams fParams;
};

void Append(TBytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void AppendBE(TBytes& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
// One image resource: signature, id, Pascal name padded to even, size, data padded to even.
void Resource(TBytes& out, uint16_t id, std::string_view name, const TBytes& data) {
  Append(out, "8BIM");
  AppendBE(out, id, 2);
  out.push_back(uint8_t(name.size()));
  Append(out, name);
  if ((name.size() + 1) % 2 != 0) out.push_back(0);
  AppendBE(out, uint32_t(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) out.push_back(0);
}

// The resolution resource is found by walking the resources: a named
// resource before it, whose data happens to hold the same bytes, is not touched.
TEST_F(JpegMarkersTest, PhotoshopResolutionIsFoundByWalkingTheResources) {
  TBytes block;
  Append(block, std::string_view("Photoshop 3.0\0", 14));
  TBytes bait;
  Append(bait, std::string_view("8BIM\x03\xED\x00\x00\x00\x00\x00\x10", 12));
  bait.resize(40, 0xAA);
  Resource(block, 0x0404, "ab", bait);
  Resource(block, 0x03ED, "", TBytes(16, 0));
  const TBytes original = block;
  fParams.JPEG_MarkerList().AddMarker(0xED, block.data(), int64_t(block.size()));
  fParams.IPTC_Info().SetUserChanged(false);  // as a load leaves it
  fParams.SetDpiX(300);
  fParams.SetDpiY(150);
  PrepareJpegMarkers(fParams);
  const std::span<const uint8_t> result = fParams.JPEG_MarkerList().Data(0);
  ASSERT_EQ(result.size(), original.size());
  const size_t at = original.size() - 16;
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + ptrdiff_t(at), result.begin()));
  const uint8_t expected[16] = {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0x00, 0x96, 0, 0, 0, 1, 0, 1};
  EXPECT_EQ(std::memcmp(result.data() + at, expected, 16), 0);

  TBytes small;
  Resource(small, 0x03ED, "", TBytes(8, 7));
  TBytes copy = small;
  EXPECT_FALSE(SetPhotoshopResolution(copy, 72, 72));
  EXPECT_EQ(copy, small);
  TBytes broken = small;
  broken[11] = 0x7F;  // a size running past the block
  EXPECT_FALSE(SetPhotoshopResolution(broken, 72, 72));
}

TEST_F(JpegMarkersTest, IptcBlockReplacesOrRemovesTheApp13) {
  fParams.JPEG_MarkerList().AddMarker(0xED, "old", 3);
  fParams.IPTC_Info().AddStringItem(2, 120, "A caption");
  PrepareJpegMarkers(fParams);
  const TPxMarkerList& list = fParams.JPEG_MarkerList();
  ASSERT_EQ(list.Count(), 1);
  TPxIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromStandardBuffer(list.MarkerData(0), list.MarkerLength(0)));
  EXPECT_EQ(back.Count(), 1);
  fParams.IPTC_Info().Clear();
  PrepareJpegMarkers(fParams);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(gLog.empty());
}

// Noise compresses badly: a large thumbnail makes the Exif block too big for
// one segment. The thumbnail is left out of the file (not out of the record).
TEST_F(JpegMarkersTest, OversizedExifLosesItsThumbnailFirst) {
  fParams.SetEXIF_HasEXIFData(true);
  fParams.SetEXIF_Make("Pemberlake");
  auto thumbnail = std::make_unique<raster::TPxBitmap>(400, 400, raster::px24RGB);
  uint32_t seed = 1;
  for (int y = 0; y < 400; ++y) {
    uint8_t* row = thumbnail->GetScanline(y);
    for (int x = 0; x < 1200; ++x) row[x] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  }
  fParams.SetEXIF_Bitmap(std::move(thumbnail));
  ASSERT_GT(BuildEXIFBlock(fParams, true).size(), 65533u);
  PrepareJpegMarkers(fParams);
  const TPxMarkerList& list = fParams.JPEG_MarkerList();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.IsExifMarker(0));
  TImageParams back;
  ASSERT_TRUE(LoadEXIFFromBlock(list.Data(0), back));
  EXPECT_EQ(back.EXIF_Make(), "Pemberlake");
  EXPECT_TRUE(back.EXIF_Bitmap() == nullptr || back.EXIF_Bitmap()->IsEmpty());
  ASSERT_NE(fParams.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(fParams.EXIF_Bitmap()->Width(), 400);
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_NE(gLog[0].find("thumbnail"), std::string::npos);
}

TEST_F(JpegMarkersTest, XmpReplacesTheOldPacketOrIsDroppedWhenTooLarge) {
  const std::string old = std::string(kXMPNamespace) + '\0' + "<old/>";
  fParams.JPEG_MarkerList().AddMarker(0xE1, old.data(), int64_t(old.size()));
  fParams.SetXMP_Info("<new/>");
  PrepareJpegMarkers(fParams);
  TPxMarkerList& list = fParams.JPEG_MarkerList();
  ASSERT_EQ(list.Count(), 1);
  TImageParams back;
  ASSERT_TRUE(LoadXMPFromAPP1(list.Data(0), back));
  EXPECT_EQ(back.XMP_Info(), "<new/>");

  fParams.SetXMP_Info(std::string(70000, 'x'));
  PrepareJpegMarkers(fParams);
  EXPECT_EQ(list.Count(), 0);
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_NE(gLog[0].find("XMP"), std::string::npos);
}

// ---- what decoding reads from Exif

struct TExifFile {
  ScratchDir Dir;
  std::string Path;
  explicit TExifFile(const std::string& exiftoolArgs, int width = 40, int height = 20) {
    Path = Dir.File("e.jpg");
    WritePattern(Dir.File("e.ppm"), width, height);
    EXPECT_TRUE(RunTool("/usr/bin/cjpeg -outfile " + Quote(Path) + " " + Quote(Dir.File("e.ppm"))));
    EXPECT_TRUE(RunTool("/usr/bin/exiftool -q -overwrite_original " + exiftoolArgs + " " + Quote(Path)));
  }
};

int32_t Decode(const TBytes& jpeg, TImageParams& params, raster::TPxBitmap& bitmap, bool headerOnly = false) {
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  TJpegDecodeFlags flags;
  flags.HeaderOnly = headerOnly;
  raster::TPxMemStream stream(jpeg);
  const int32_t rows = DecodeJpegStream(stream, nullptr, &bitmap, flags, progress, params);
  EXPECT_FALSE(aborting);
  return rows;
}

TEST(JpegExifDecode, ResolutionAndOrientation) {
  TExifFile file("-EXIF:XResolution=72 -EXIF:YResolution=72 -EXIF:ResolutionUnit=inches -Orientation=6 -n");
  TImageParams params;
  raster::TPxBitmap bitmap;
  Decode(ReadFileBytes(file.Path), params, bitmap);
  EXPECT_TRUE(params.EXIF_HasEXIFData());
  EXPECT_EQ(params.DpiX(), 72);  // the JFIF header says 1 x 1 without a unit
  EXPECT_EQ(params.EXIF_Orientation(), 6);
  EXPECT_EQ(bitmap.Width(), 40);

  TImageParams turned;
  turned.SetJPEG_EnableAdjustOrientation(true);
  Decode(ReadFileBytes(file.Path), turned, bitmap);
  EXPECT_EQ(bitmap.Width(), 20);
  EXPECT_EQ(bitmap.Height(), 40);
  EXPECT_EQ(turned.EXIF_Orientation(), 1);

  TExifFile cm("-EXIF:XResolution=100 -EXIF:YResolution=100 -EXIF:ResolutionUnit=cm");
  TImageParams centimetres;
  Decode(ReadFileBytes(cm.Path), centimetres, bitmap, true);
  EXPECT_EQ(centimetres.DpiX(), 254);
}

// A first Exif directory that states no resolution (only Make and Model, as some phones write
// it) leaves the JFIF header's density, as a file without Exif has it; one that states a
// resolution gives it, axis by axis.
TEST(JpegExifDecode, AResolutionTheExifBlockDoesNotStateIsTheJfifHeaders) {
  const std::string noExifResolution = "-Make=Phone -Model=X1 -IFD0:XResolution= -IFD0:YResolution= "
                                       "-IFD0:ResolutionUnit= ";
  const struct {
    std::string Args;
    int32_t DpiX, DpiY;
  } cases[] = {
      {noExifResolution + "-JFIF:XResolution=72 -JFIF:YResolution=72 -JFIF:ResolutionUnit=inches", 72, 72},
      {noExifResolution + "-JFIF:XResolution=118 -JFIF:YResolution=59 -JFIF:ResolutionUnit=cm", 299, 149},
      {noExifResolution, 1, 1},  // no density in the JFIF header either: 1 x 1, as without Exif
      {"-Make=Phone -IFD0:XResolution=300 -IFD0:YResolution=200 -IFD0:ResolutionUnit=inches "
       "-JFIF:XResolution=72 -JFIF:YResolution=72 -JFIF:ResolutionUnit=inches",
       300, 200},
      {"-Make=Phone -IFD0:XResolution=150 -IFD0:YResolution= -IFD0:ResolutionUnit=inches "
       "-JFIF:XResolution=72 -JFIF:YResolution=96 -JFIF:ResolutionUnit=inches",
       150, 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    TExifFile file(c.Args);
    for (const bool headerOnly : {true, false}) {
      TImageParams params;
      raster::TPxBitmap bitmap;
      Decode(ReadFileBytes(file.Path), params, bitmap, headerOnly);
      EXPECT_TRUE(params.EXIF_HasEXIFData());
      EXPECT_EQ(params.DpiX(), c.DpiX);
      EXPECT_EQ(params.DpiY(), c.DpiY);
    }
  }
}

TEST(JpegExifDecode, ExifThumbnailInsteadOfThePicture) {
  ScratchDir dir;
  WritePattern(dir.File("t.ppm"), 16, 12);
  ASSERT_TRUE(RunTool("/usr/bin/cjpeg -outfile " + Quote(dir.File("t.jpg")) + " " + Quote(dir.File("t.ppm"))));
  TExifFile file("-Make=Cam '-ThumbnailImage<=" + dir.File("t.jpg") + "'", 200, 150);
  TImageParams params;
  params.SetJPEG_GetExifThumbnail(true);
  raster::TPxBitmap bitmap;
  EXPECT_EQ(Decode(ReadFileBytes(file.Path), params, bitmap), 0);
  EXPECT_EQ(bitmap.Width(), 16);
  EXPECT_EQ(bitmap.Height(), 12);

  TExifFile plain("-Make=Cam", 30, 10);
  TImageParams none;
  none.SetJPEG_GetExifThumbnail(true);
  EXPECT_EQ(Decode(ReadFileBytes(plain.Path), none, bitmap), 10);
  EXPECT_EQ(bitmap.Width(), 30);
}

// An Exif block whose directory points back at itself and whose entries claim
// billions of values: the picture still loads, quickly.
TEST(JpegExifDecode, HostileExifBlock) {
  TBytes tiff;
  Append(tiff, std::string_view("II*\0\x08\0\0\0", 8));
  const uint16_t entries = 3;
  tiff.push_back(entries);
  tiff.push_back(0);
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    for (uint32_t v : {uint32_t(tag), uint32_t(type)}) tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)});
    for (uint32_t v : {count, value}) tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  entry(0x010F, 2, 0xFFFFFFF0u, 8);      // Make: a huge text
  entry(0x8769, 4, 1, 8);                // Exif directory: this same directory
  entry(0x0111, 4, 0x40000000u, 8);      // strip offsets: a billion of them
  tiff.insert(tiff.end(), {8, 0, 0, 0});  // next directory: itself
  TBytes exif;
  Append(exif, std::string_view("Exif\0\0", 6));
  exif.insert(exif.end(), tiff.begin(), tiff.end());
  ScratchDir dir;
  WritePattern(dir.File("h.ppm"), 24, 16);
  ASSERT_TRUE(RunTool("/usr/bin/cjpeg -outfile " + Quote(dir.File("h.jpg")) + " " + Quote(dir.File("h.ppm"))));
  TBytes jpeg = ReadFileBytes(dir.File("h.jpg"));
  TBytes segment{0xFF, 0xE1, uint8_t((exif.size() + 2) >> 8), uint8_t(exif.size() + 2)};
  segment.insert(segment.end(), exif.begin(), exif.end());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  TImageParams params;
  raster::TPxBitmap bitmap;
  EXPECT_EQ(Decode(jpeg, params, bitmap), 16);
  EXPECT_EQ(bitmap.Width(), 24);
}

}  // namespace
