// The tags of a watermark text: a table of file tags, sequence numbers and environment
// variables, and the one pass that never scans an inserted value again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/WatermarkTags.h"
#include "platform/MetadataLib.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using engine::ExpandWatermarkTags;
using engine::TWatermarkTagValues;

// The expected strings of the tables below rest on these values. The creation date, Exif, Iptc and
// Warn are left as the struct makes them, which is why %CreationDate% is expected as N/A.
TWatermarkTagValues FileValues(int64_t fileNum) {
  TWatermarkTagValues v;
  v.SourcePath = "/photos/trip/beach.jpg";
  v.OutputPath = "/out/beach small.png";
  v.Modified = engine::TDateTimeParts{2021, 7, 4, 9, 5, 3, 0};
  v.ImageCount = 12;
  v.FileNum = fileNum;
  return v;
}

TEST(WatermarkTags, TagsExpandInAnyCase) {
  ::setenv("TW_WATERMARK_USER", "ada", 1);
  // A sequence number is start + fileNum * step, with a step of 1 when none is typed, padded with
  // zeros to the width of the start as typed. [001,5] for file 2 gives 1 + 2 * 5 = 11, so "011";
  // [-1] for file 3 gives -1 + 3 = 2, and its two characters make that "02". Unknown tags and
  // arguments that are no number stay as typed.
  struct {
    const char* text;
    int64_t fileNum;
    const char* expected;
  } cases[] = {
      {"%SeqNum[001,5]%", 0, "001"},
      {"%SeqNum[001,5]%", 1, "006"},
      {"%SeqNum[001,5]%", 2, "011"},
      {"%SeqNum[-1]%", 3, "02"},
      {"%seqnum[7]% of %ImageCount%", 2, "9 of 12"},
      {"%SeqNum[1,-1]%", 3, "-2"},
      {"%SeqNum[99999999999999999999]%", 0, "0000000000000001"},  // not a 64-bit number: 1, 16 wide
      {"%OriginalName% %originaltitle% %OutputName% %OutputTitle%", 0, "beach.jpg beach beach small.png beach small"},
      {"%FullPath% in %FolderName%", 0, "/photos/trip/beach.jpg in trip"},
      {"%ModificationDate% / %CreationDate%", 0, "2021-07-04 09:05:03 / N/A"},
      {"by %EnvVar[TW_WATERMARK_USER]%", 0, "by ada"},
      {"line\r\nnext", 0, "linenext"},
      {"100% sure, %Unknown% and %SeqNum[x]%", 0, "100% sure, %Unknown% and %SeqNum[x]%"},
      {"<b>%OriginalTitle%</b>", 0, "<b>beach</b>"},  // markup typed into the text stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpandWatermarkTags(c.text, FileValues(c.fileNum)), c.expected);
  }
}

// An inserted value has its "<" turned into U+2039 and its braces into parentheses, so it cannot
// open markup; ">" and "%" pass unchanged.
TEST(WatermarkTags, InsertedValuesAreNeitherScannedAgainNorMarkup) {
  TWatermarkTagValues v = FileValues(0);
  v.SourcePath = "/photos/%EnvVar[HOME]%.jpg";
  EXPECT_EQ(ExpandWatermarkTags("%OriginalName%", v), "%EnvVar[HOME]%.jpg");
  v.SourcePath = "/photos/<font size=\"9999\">x{y}.jpg";
  // The literal is split after \xB9 because a hex escape takes every hex digit that follows, and
  // the "f" of "font" would become part of it.
  EXPECT_EQ(ExpandWatermarkTags("%OriginalTitle%", v), "\xE2\x80\xB9" "font size=\"9999\">x(y)");
  ::setenv("TW_WATERMARK_MARKUP", "%SeqNum[5]%<i>", 1);
  // The variable holds both a tag and markup: the tag must come out as its own characters, not as
  // 5, and only the "<" is replaced.
  EXPECT_EQ(ExpandWatermarkTags("%EnvVar[TW_WATERMARK_MARKUP]%", v), "%SeqNum[5]%\xE2\x80\xB9i>");
}

TEST(WatermarkTags, ASequenceNumberThatOverflowsStaysAsTypedWithAWarning) {
  // File number 3 makes the offset 3 * 9223372036854775807, which no 64-bit integer holds.
  TWatermarkTagValues v = FileValues(3);
  std::vector<std::string> warnings;
  // The callback gets a view, so the text is copied into a string that can be checked after the
  // call.
  v.Warn = [&](std::string_view w) { warnings.emplace_back(w); };
  EXPECT_EQ(ExpandWatermarkTags("%SeqNum[1,9223372036854775807]%", v), "%SeqNum[1,9223372036854775807]%");
  // This has to be an ASSERT: with no warning recorded, the next line would read past the end of
  // the vector.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Exception in DrawWatermarkText (HandleTags -> SeqNum)");
}

TEST(WatermarkTags, ExifTagsComeFromTheBlockAndMissingOnesPrintNA) {
  if (!enginetest::HaveTools()) TW_SKIP_MISSING("ImageMagick or exiftool is missing");
  testsupport::ScratchDir dir;
  const std::string file = enginetest::MakeTwoColourJpeg(dir, "a.jpg", 16, 8);
  // The "#" after ExposureProgram makes exiftool take 3 as the raw stored value instead of a
  // printed name. No digitised date, modification date, focal length, shutter speed value or
  // camera is written, and the N/A rows depend on that.
  ASSERT_TRUE(enginetest::ExifTool("'-DateTimeOriginal=2021:03:04 05:06:07' '-Artist=<font size=\"9999\">x{y}' "
                                   "-FNumber=2.8 -ExposureTime=0.004 -ExposureProgram#=3 -ISO=200 " +
                                   enginetest::Quote(file)));
  platform::TExifData exif;
  ASSERT_TRUE(exif.LoadFromFile(file)) << exif.LastError();
  TWatermarkTagValues v = FileValues(0);
  // The tag values only point at the block, so exif must outlive each expansion that uses v.
  v.Exif = &exif;
  // An exposure time of 0.004 s prints as 1/250 s and, times 1000, as 4.000000 ms.
  // %Exif.ShutterSpeed% stays N/A beside it, so it is not derived from the exposure time.
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%Exif.DateRec[yyyy]%", "2021"},
      {"%exif.daterec%", "2021-03-04 05:06:07"},
      {"%Exif.DateDgt[yyyy]% %Exif.DateMod%", "N/A N/A"},
      {"%Exif.Artist%", "\xE2\x80\xB9" "font size=\"9999\">x(y)"},
      {"%Exif.FNumber% %Exif.ExposureTime% %Exif.ShutterSpeedMs%", "f/2.8 1/250 s 4.000000 ms"},
      {"%Exif.ExposureProgram% %Exif.IsoSpeedRatings% %Exif.FocalLength% %Exif.ShutterSpeed%",
       "Aperture Priority ISO-200 N/A N/A"},
      {"%Exif.Camera%", "N/A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpandWatermarkTags(c.text, v), c.expected);
  }
  v.Exif = nullptr;  // the block was not read
  EXPECT_EQ(ExpandWatermarkTags("%Exif.DateRec[yyyy]%/%Exif.Artist%", v), "N/A/N/A");
}

// The shutter value (APEX) as a fraction of a second, and a long exposure as its seconds.
TEST(WatermarkTags, TheShutterSpeedPrintsShortAndLongExposures) {
  if (!enginetest::HaveTools()) TW_SKIP_MISSING("ImageMagick or exiftool is missing");
  testsupport::ScratchDir dir;
  const std::string file = enginetest::MakeTwoColourJpeg(dir, "a.jpg", 16, 8);
  // exiftool takes the exposure in seconds and stores its APEX value.
  struct {
    const char* seconds;
    // APEX is the negative base-2 logarithm of the seconds: 4 s is stored as -2 and comes back as
    // 2^2 = 4. Exactly one second still prints as a fraction, 1/1; 1.4 s is already printed as
    // seconds.
    const char* expected;
  } cases[] = {{"1/250", "1/250 s"}, {"1", "1/1 s"}, {"1.4", "1.4 s"}, {"4", "4 s"}, {"30", "30 s"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    ASSERT_TRUE(enginetest::ExifTool(std::string("-ShutterSpeedValue=") + c.seconds + " " + enginetest::Quote(file)));
    // Each pass rewrites the tag in the same file, so the block is read anew into a fresh object.
    platform::TExifData exif;
    ASSERT_TRUE(exif.LoadFromFile(file)) << exif.LastError();
    TWatermarkTagValues v = FileValues(0);
    v.Exif = &exif;
    EXPECT_EQ(ExpandWatermarkTags("%Exif.ShutterSpeed%", v), c.expected);
  }
}

TEST(WatermarkTags, IptcTagsComeFromTheRecordsAndListsJoinWithSemicolons) {
  if (!enginetest::HaveTools()) TW_SKIP_MISSING("ImageMagick or exiftool is missing");
  testsupport::ScratchDir dir;
  const std::string file = enginetest::MakeTwoColourJpeg(dir, "a.jpg", 16, 8);
  // Repeating an option adds a further entry to the list. There are two by-lines but only one
  // title, so the details row shows a name without a title.
  ASSERT_TRUE(enginetest::ExifTool(
      "-IPTC:Keywords=sea -IPTC:Keywords=sand -IPTC:By-line=Ada -IPTC:By-line=Bob -IPTC:By-lineTitle=Editor "
      "-IPTC:Urgency=5 -IPTC:DateCreated=2021:03:04 -IPTC:TimeCreated=05:06:07+00:00 -IPTC:ObjectName=Beach "
      "'-IPTC:Headline=<b>{big}' -IPTC:ImageOrientation=P -IPTC:City=Oslo -EXIF:Rating=4 " +
      enginetest::Quote(file)));
  platform::TIPTCData iptc;
  ASSERT_TRUE(iptc.LoadFromFile(file)) << iptc.LastError();
  platform::TExifData exif;
  ASSERT_TRUE(exif.LoadFromFile(file)) << exif.LastError();
  TWatermarkTagValues v = FileValues(0);
  v.Iptc = &iptc;
  v.Exif = &exif;
  // Details pair names and titles by position: "Ada, Editor", then "Bob" alone. %Iptc.DateCreated%
  // joins the separate date and time records and prints no zone offset.
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%Iptc.Keywords%", "sea; sand"},
      {"%iptc.bylines% / %Iptc.BylineDetails%", "Ada; Bob / Ada, Editor; Bob"},
      {"%Iptc.Urgency% %Iptc.ImageOrientation% %Iptc.ObjectName% %Iptc.City%", "Normal High Portrait Beach Oslo"},
      {"%Iptc.DateCreated%", "2021-03-04 05:06:07"},
      {"%Iptc.DateCreated[yyyy]% %Iptc.DigitalCreationDate[yyyy]%", "2021 N/A"},
      {"%Iptc.Headline%", "\xE2\x80\xB9" "b>(big)"},
      {"%Iptc.Credit% %Iptc.Contacts%", "N/A N/A"},
      {"%Exif.Rating%", "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpandWatermarkTags(c.text, v), c.expected);
  }
  // Without records, a list tag and a date tag with a format both give N/A, just as a missing
  // record does.
  v.Iptc = nullptr;  // the records were not read
  EXPECT_EQ(ExpandWatermarkTags("%Iptc.Keywords%/%Iptc.DateCreated[yyyy]%", v), "N/A/N/A");
}

}  // namespace
