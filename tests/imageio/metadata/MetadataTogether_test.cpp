// Every container written into one file that an editor (exiftool) filled already: each
// block is replaced, none doubled, and other programs read what was written.
#include <filesystem>

#include <gtest/gtest.h>

#include "imageio/metadata/ZefMetaData.h"
#include "raster/core/PxStream.h"
#include "tests/imageio/metadata/ImageryTestSupport.h"
#include "tests/support/TestSupport.h"

namespace imageio {
namespace {

using namespace imagerytest;

// Takes one real JPEG through a full edit: exiftool and ImageMagick fill it, the library reads it,
// changes the rating, caption and colour profile and writes them back, and exiftool reads the
// result. The two profiles differ in size, so replacing the large one must also remove its extra
// chunks. Steps build on the same file on disk, which makes their order matter.
constexpr const char* kLargeProfile = "/usr/share/color/icc/ITULab.icc";
constexpr const char* kSmallProfile = "/usr/share/color/icc/LStar-RGB.icc";

// Segments of a marker before the scan, counted with exiftool's own walk.
int SegmentCount(const std::string& path, const std::string& name) {
  // The verbose listing names each segment as "JPEG APPn (". The space and bracket in the search
  // text keep APP1 from matching APP13 as well.
  const std::string listing = Shell(std::string(kExiftool) + " -v2 '" + path + "'");
  int n = 0;
  for (size_t at = 0; (at = listing.find("JPEG " + name + " (", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(MetadataTogether, AnEditedFileGetsEachBlockReplacedAndOtherProgramsReadThem) {
  if (!HaveTool(kConvert) || !HaveTool(kExiftool) || !std::filesystem::exists(kLargeProfile) ||
      !std::filesystem::exists(kSmallProfile))
    TW_SKIP_MISSING("needs ImageMagick, exiftool and icc-profiles-free");
  testsupport::ScratchDir dir;
  const std::string path = dir.File("edited.jpg");
  ASSERT_TRUE(MakeJpeg(path, std::string("-profile ") + kLargeProfile));
  // The title and the two keywords are not touched by the later edits, so they show whether
  // unrelated values survive.
  Shell(std::string(kExiftool) + " -q -overwrite_original -EXIF:Rating=1 -EXIF:RatingPercent=1 -XMP-xmp:Rating=1 "
        "-XMP-microsoft:RatingPercent=1 -XMP-dc:Title=Harbour -IPTC:Caption-Abstract=old -IPTC:Keywords=a "
        "-IPTC:Keywords=b '" + path + "'");
  // Makes sure that the profile really is split, since otherwise the later count of one chunk
  // would prove nothing.
  ASSERT_EQ(SegmentCount(path, "APP2"), 7) << "the large profile takes seven chunks";

  // What the file list reads of the file.
  TZefMetaData record;
  ASSERT_TRUE(record.XmpData.LoadXmpForFile(path));
  EXPECT_EQ(record.XmpData.XmpRating(), 1);
  ASSERT_TRUE(record.IptcData.ReadIPTC(path));
  EXPECT_EQ(record.IptcData.Get(TIptcField::Description), "old");
  ASSERT_TRUE(record.IccProfile.ReadIcc(path));
  // Equality with the profile on disk requires the seven chunks to be joined completely and in
  // order.
  EXPECT_EQ(record.IccProfile.IccData(), testsupport::ReadFileBytes(kLargeProfile));

  // New values in every container, written back the way the program writes them.
  const std::string caption = "Hafen bei Nacht — 港の夜景";
  record.SetRating(4);
  // UpdateRatings changes the file on disk. The stream below must therefore be loaded after it, or
  // writing the stream back would undo the new ratings.
  ASSERT_TRUE(record.XmpData.UpdateRatings(path));
  record.IptcData.Set(TIptcField::Description, caption);
  TIccProfile smaller;
  smaller.LoadFromFile(kSmallProfile);
  record.IccProfile.Assign(smaller);
  raster::TPxMemoryStream stream;
  stream.Bytes() = testsupport::ReadFileBytes(path);
  // Both containers are written through the same stream, so the profile step has to cope with
  // positions already shifted by the IPTC step.
  ASSERT_TRUE(record.IptcData.AddJpegITPC(stream));
  ASSERT_TRUE(record.IccProfile.AddJpegICC(stream));
  testsupport::WriteFileBytes(path, stream.Bytes());

  // Four stars correspond to 75 percent, in XMP and Exif alike. exiftool joins the two keywords on
  // one line as "a, b".
  EXPECT_EQ(Shell(std::string(kExiftool) + " -charset iptc=utf8 -s3 -XMP-xmp:Rating -XMP-microsoft:RatingPercent "
                  "-EXIF:Rating -EXIF:RatingPercent -XMP-dc:Title -IPTC:Caption-Abstract -IPTC:Keywords '" + path + "'"),
            "4\n75\n4\n75\nHarbour\n" + caption + "\na, b\n");
  Shell(std::string(kExiftool) + " -b -ICC_Profile '" + path + "' > '" + dir.File("out.icc") + "'");
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("out.icc")), testsupport::ReadFileBytes(kSmallProfile));
  EXPECT_EQ(SegmentCount(path, "APP2"), 1) << "the old chunks are gone";
  EXPECT_EQ(SegmentCount(path, "APP13"), 1);
  EXPECT_EQ(SegmentCount(path, "APP1"), 2) << "one Exif and one XMP segment";
  const std::string warnings = Shell(std::string(kExiftool) + " -validate -warning -a '" + path + "'", true);
  // Leaving off the first letter lets "ength" and "rror" match capitalised words too.
  for (const char* word : {"ength", "IPTC", "ICC", "XMP", "rror"})
    EXPECT_EQ(warnings.find(word), std::string::npos) << word << ": " << warnings;
  // Decoding the file shows that the picture data came through the edits.
  EXPECT_EQ(Shell(std::string(kConvert) + " '" + path + "' -format %wx%h info:"), "16x16");
}

}  // namespace
}  // namespace imageio
