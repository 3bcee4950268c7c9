// The metadata adapter over files that ImageMagick and exiftool make: tags by number, dates,
// XMP properties removed by namespace, blocks written into another JPEG, broken inputs.
#include "platform/MetadataLib.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;

// Judges the metadata adapter by independent tools instead of by its own output. The fixture has
// ImageMagick draw a small JPEG and exiftool tag it; the tests load files through TExifData and
// TIPTCData, change what was loaded, write it into JPEG bytes held in memory, save those and let
// exiftool read the result. Each test gets its own scratch folder and tagged picture, so none
// depends on what another one wrote.
bool HaveExifTool() { return std::filesystem::exists("/usr/bin/exiftool"); }

std::string Quote(const std::string& path) { return "'" + path + "'"; }

bool ExifTool(const std::string& args) {
  // The arguments reach the shell as they are, so callers quote paths and values themselves.
  // Without -overwrite_original exiftool would leave a backup copy beside the picture. Only exit
  // status 0 counts as success.
  return std::system(("/usr/bin/exiftool -q -q -overwrite_original " + args + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ExifToolValue(const std::string& tag, const std::string& path) {
  // -s3 prints the bare value and -n keeps it numeric, so Orientation reads as 1 and not as a
  // phrase. An absent tag prints nothing, which is why the tests check for a removed tag by
  // comparing with empty text.
  const auto out = imtest::CommandOutput("/usr/bin/exiftool -s3 -n -" + tag + " " + Quote(path) + " 2>/dev/null");
  std::string text(out.begin(), out.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class MetadataLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imtest::HaveImageMagick() || !HaveExifTool()) TW_SKIP_MISSING("ImageMagick or exiftool missing");
    InitMetadataLib();
    tagged = dir.File("tagged.jpg");
    ASSERT_TRUE(imtest::Convert("-size 16x8 xc:red " + Quote(tagged)));
    // -n lets Orientation be given as the number 6. Later checks rely on the counts here: two
    // XMP-crs properties, and two Keywords assignments, which exiftool stores as two list entries.
    ASSERT_TRUE(ExifTool("-Orientation=6 -n -Model='Cam/X' -Artist=Ann -Copyright=C -Software=S "
                         "-ImageDescription=D -DateTimeOriginal='2021:03:05 10:11:12' -FNumber=2.8 -ISO=200 "
                         "-XMP-crs:Exposure2012=0.5 -XMP-crs:Contrast2012=10 -XMP-xmp:CreatorTool=Tool "
                         "-XMP-photoshop:City=Here -IPTC:Keywords=one -IPTC:Keywords=two -IPTC:City=Town " +
                         Quote(tagged)));
  }
  ScratchDir dir;
  std::string tagged;
};

TEST_F(MetadataLibTest, ReadsTagsByNumberAsTextNumbersAndDates) {
  TExifData exif;
  ASSERT_TRUE(exif.LoadFromFile(tagged)) << exif.LastError();
  EXPECT_FALSE(exif.Empty());
  EXPECT_EQ(exif.TagText(etModel), "Cam/X");
  EXPECT_EQ(exif.Author(), "Ann");
  EXPECT_EQ(exif.TagText(etCopyright), "C");
  EXPECT_EQ(exif.TagText(etSoftware), "S");
  EXPECT_EQ(exif.TagText(etImageDescription), "D");
  EXPECT_EQ(exif.Orientation(), 6);
  EXPECT_DOUBLE_EQ(exif.TagFloat(etFNumber).value_or(0), 2.8);
  EXPECT_EQ(exif.TagInteger(etISOSpeedRatings), 200);
  EXPECT_EQ(exif.TagDateTime(etDateTimeOriginal), (TExifDateTime{2021, 3, 5, 10, 11, 12}));
  EXPECT_FALSE(exif.HasTag(etLensModel));
  EXPECT_EQ(exif.TagText(etLensModel), "");
  EXPECT_FALSE(exif.TagDateTime(etDateTimeDigitized));
  // The second argument is no fallback value, or this would yield 5. The same tag read without it
  // gives 200, yet here the result must be empty.
  EXPECT_FALSE(exif.TagInteger(etISOSpeedRatings, 5));
  EXPECT_NE(exif.XmpPacket().find("CreatorTool"), std::string::npos);

  TIPTCData iptc;
  ASSERT_TRUE(iptc.LoadFromFile(tagged)) << iptc.LastError();
  // Keywords repeat under one record and dataset number, so both come back, in the order they were
  // written.
  EXPECT_EQ(iptc.Datasets(2, 25), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(iptc.Dataset(2, 90), "Town");
  EXPECT_EQ(iptc.Dataset(2, 105), "");
}

TEST_F(MetadataLibTest, WritesChangedBlocksIntoAnotherJpegKeepingItsPixels) {
  TExifData exif;
  TIPTCData iptc;
  ASSERT_TRUE(exif.LoadFromFile(tagged));
  ASSERT_TRUE(iptc.LoadFromFile(tagged));
  exif.SetOrientation(1);
  exif.SetResolution(300, 150);
  EXPECT_EQ(exif.RemoveXmpProperty(kXmpNsBasic, "CreatorTool"), 1);
  // The result counts removed properties: Exposure2012 and Contrast2012 make 2, and the repeated
  // call finds none left and gives 0.
  EXPECT_EQ(exif.RemoveXmpNamespace(kXmpNsCameraRaw), 2);
  EXPECT_EQ(exif.RemoveXmpNamespace(kXmpNsCameraRaw), 0);

  const std::string out = dir.File("out.jpg");
  // -strip leaves this target without metadata, so the tags checked below come from the two
  // writes. Its 20x10 size differs from the 16x8 source, so the ImageSize check tells whose
  // picture was kept.
  ASSERT_TRUE(imtest::Convert("-size 20x10 xc:blue -strip " + Quote(out)));
  std::vector<uint8_t> jpeg = ReadFileBytes(out);
  ASSERT_TRUE(exif.WriteToJpeg(jpeg)) << exif.LastError();
  // Changes the bytes the Exif write has just produced, and must leave those blocks in place.
  ASSERT_TRUE(iptc.WriteToJpeg(jpeg)) << iptc.LastError();
  testsupport::WriteFileBytes(out, jpeg);

  EXPECT_EQ(ExifToolValue("Orientation", out), "1");
  EXPECT_EQ(ExifToolValue("Model", out), "Cam/X");
  // Unequal resolutions, 300 and 150, would reveal swapped axes.
  EXPECT_EQ(ExifToolValue("XResolution", out), "300");
  EXPECT_EQ(ExifToolValue("YResolution", out), "150");
  EXPECT_EQ(ExifToolValue("XMP-photoshop:City", out), "Here");
  EXPECT_EQ(ExifToolValue("XMP-xmp:CreatorTool", out), "");
  EXPECT_EQ(ExifToolValue("XMP-crs:Exposure2012", out), "");
  EXPECT_EQ(ExifToolValue("IPTC:Keywords", out), "one, two");
  EXPECT_EQ(ExifToolValue("ImageSize", out), "20 10");
}

TEST_F(MetadataLibTest, EmptyPacketAndClearedExifLeaveNoBlocks) {
  TExifData exif;
  ASSERT_TRUE(exif.LoadFromFile(tagged));
  exif.ClearExif();
  exif.SetXmpPacket("");
  // These bytes still carry the original Exif and XMP, so the write has to take existing blocks
  // out, not merely add none.
  std::vector<uint8_t> jpeg = ReadFileBytes(tagged);
  ASSERT_TRUE(exif.WriteToJpeg(jpeg)) << exif.LastError();
  const std::string out = dir.File("cleared.jpg");
  testsupport::WriteFileBytes(out, jpeg);
  EXPECT_EQ(ExifToolValue("Model", out), "");
  EXPECT_EQ(ExifToolValue("XMP-photoshop:City", out), "");
  EXPECT_EQ(ExifToolValue("IPTC:City", out), "Town");  // the untouched block stays
}

TEST_F(MetadataLibTest, FilesWithoutMetadataLoadEmptyAndBrokenOrSpecialFilesFail) {
  const std::string plain = dir.File("plain.png");
  ASSERT_TRUE(imtest::Convert("-size 4x4 xc:white " + Quote(plain)));
  TExifData exif;
  EXPECT_TRUE(exif.LoadFromFile(plain));
  EXPECT_TRUE(exif.Empty());

  const std::string text = dir.File("notes.jpg");
  testsupport::WriteFileBytes(text, {'h', 'e', 'l', 'l', 'o'});
  // The name ends in .jpg, so the refusal has to come from the content.
  EXPECT_FALSE(exif.LoadFromFile(text));
  EXPECT_FALSE(exif.LastError().empty());
  EXPECT_FALSE(exif.LoadFromFile(dir.File("missing.jpg")));

  const std::string fifo = dir.File("pipe.jpg");
  // Nobody opens the writing end, so an ordinary blocking open for reading would hang the test
  // here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TIPTCData iptc;
  EXPECT_FALSE(iptc.LoadFromFile(fifo));  // refused at once, never blocks on the pipe

  // A JPEG cut inside its Exif block: whatever the library makes of it, no crash.
  std::vector<uint8_t> bytes = ReadFileBytes(tagged);
  bytes.resize(200);
  (void)exif.LoadFromBuffer(bytes);
  std::vector<uint8_t> notJpeg = {1, 2, 3};
  EXPECT_FALSE(exif.WriteToJpeg(notJpeg));
  // A refused write leaves the caller's buffer as it was.
  EXPECT_EQ(notJpeg, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
