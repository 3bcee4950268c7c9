// The per-file metadata record: combined rating, the Exif summary of single
// tags, its XML in a backup-stream layout and in a file's extended attribute.
#include "imageio/metadata/ZefMetaData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/ExtendedAttributes.h"
#include "tests/imageio/metadata/ImageryTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using namespace imagerytest;

namespace {

// Length is passed in rather than derived from the value, so a case can claim 24 bytes while its
// value holds a single pair.
TExifTag Tag(int32_t id, TExifTagType type, int32_t length, TExifValue value) {
  TExifTag tag;
  tag.TagId = id;
  tag.TagType = type;
  tag.Length = length;
  tag.Value = std::move(value);
  return tag;
}

// The body goes in as it stands, so a case must escape its own special characters, as in "a &amp;
// b".
std::string Xml(std::string_view body) { return "<?xml version=\"1.0\"?>" + std::string(body); }

// Feeds bare XML from its first byte. WriteToStream puts a binary header and a stream name in
// front of the XML, so its output is not what this helper expects.
void ReadXml(TZefMetaData& record, const std::string& text) {
  raster::TPxMemStream stream(text.data(), int64_t(text.size()));
  record.ReadFromStream(stream);
}

}  // namespace

TEST(ZefMetaData, CombinesTheRatingSources) {
  TZefMetaData record;
  EXPECT_EQ(record.Rating(), 0);
  record.SetInterest(3);
  EXPECT_EQ(record.Rating(), 3);
  // Interest goes back to 0 so that the next two results can come only from the Exif fields.
  record.SetInterest(0);
  record.SetHasEXIF(true);
  record.ExifData().Rating = 2;
  // 75 percent counts as 4 stars and beats the plain Rating of 2, so the higher source wins.
  record.ExifData().MsRating = 75;
  EXPECT_EQ(record.Rating(), 4);
  record.ExifData().MsRating = 99;
  EXPECT_EQ(record.Rating(), 5);
  // The Exif fields still hold 2 and 99 here, but with HasEXIF off they no longer count. What is
  // left is XMP: 30 percent gives 2 stars, which beats the -1.
  record.SetHasEXIF(false);
  record.XmpData.SetMSPhotoRating(30);
  record.XmpData.SetXmpRating(-1);
  EXPECT_EQ(record.Rating(), 2);

  // The pairs 24/25, 49/50 and 74/75 sit on both sides of a step. -1 passes through unchanged,
  // while -2 and 100 lie outside the scale and give 0. The step from 4 to 5 stars is only pinned
  // to somewhere between 89 and 95.
  struct Case {
    int percent, stars;
  } cases[] = {{-2, 0}, {-1, -1}, {0, 0}, {1, 1}, {24, 1}, {25, 2}, {49, 2}, {50, 3}, {74, 3},
               {75, 4}, {89, 4}, {95, 5}, {99, 5}, {100, 0}};
  for (const Case& c : cases) EXPECT_EQ(MsRatingToStars(c.percent), c.stars) << c.percent;
  // The index is the number of stars. Each percentage is one that the table above, or the 0 case,
  // turns back into the same number of stars, so a rating survives the way there and back.
  const int percents[] = {0, 1, 25, 50, 75, 99};
  for (int stars = 0; stars <= 5; ++stars) EXPECT_EQ(StarsToMsRating(stars), percents[stars]);
  EXPECT_EQ(StarsToMsRating(-1), -1);
  EXPECT_EQ(StarsToMsRating(6), 0);
}

TEST(ZefMetaData, SettingTheRatingSetsEverySource) {
  TZefMetaData record;
  record.SetRating(4);
  EXPECT_EQ(record.Interest(), 4);
  EXPECT_EQ(record.ExifData().Rating, 4);
  EXPECT_EQ(record.ExifData().MsRating, 75);
  EXPECT_EQ(record.XmpData.XmpRating(), 4);
  EXPECT_EQ(record.XmpData.MSPhotoRating(), 75);
  // A value changed by hand makes a second write visible: had SetRating(4) stored its sources
  // again, Rating would be back at 4.
  record.ExifData().Rating = 1;
  record.SetRating(4);  // unchanged interest: nothing is touched
  EXPECT_EQ(record.ExifData().Rating, 1);
}

TEST(ZefMetaData, ResetAndAssignKeepTheirOwnOrientationAndOwners) {
  TZefMetaData target;
  // Differs from the source's 6, so the later checks for 3 show that neither Assign nor
  // ResetValues touches the orientation.
  target.SetOrientation(3);
  {
    // The source lives only in this block. Whatever Assign left pointing into it would dangle in
    // the checks that follow.
    TZefMetaData source;
    source.SetOrientation(6);
    source.SetInterest(2);
    source.Comment = "note";
    source.ExifData().CameraModel = "Cam";
    source.ExifData().SetGpsLatitudeRef("N");
    // Set as numbers here and read back below as the text "1|2|3": whole parts are written without
    // decimals.
    source.ExifData().GpsLatitude = {1, 2, 3};
    source.ExifList.Add().TagId = 272;
    source.XmpData.SetXmpRating(2);
    source.IptcData.Set(TIptcField::City, "Oslo");
    source.IccProfile.SetIccData(TBytes{1, 2, 3});
    source.MetaDataType().Include(mtXMP);
    target.Assign(source);
  }
  EXPECT_EQ(target.Orientation(), 3u);
  EXPECT_EQ(target.Interest(), 2);
  EXPECT_EQ(target.Comment, "note");
  EXPECT_EQ(target.ExifData().CameraModel, "Cam");
  EXPECT_EQ(target.ExifData().GpsLatitudeRef(), "N");
  EXPECT_EQ(target.ExifData().GpsLatitudeStr(), "1|2|3");
  ASSERT_NE(target.ExifList.GetTagById(272), nullptr);
  EXPECT_EQ(target.IptcData.Get(TIptcField::City), "Oslo");
  EXPECT_EQ(target.IccProfile.IccData(), (TBytes{1, 2, 3}));
  EXPECT_TRUE(target.MetaDataType().Contains(mtXMP));
  // The source is gone: the copied XMP still builds with this record's data.
  EXPECT_EQ(target.XmpData.Owner(), &target);
  EXPECT_FALSE(target.XmpData.BuildPacketText().empty());

  // Set after Assign so that the reset has something to spare: the width of 640 must still be
  // there afterwards, like the orientation.
  target.ImageData() = {640, 480};
  target.ResetValues();
  EXPECT_EQ(target.Interest(), 0);
  // The empty value of both Exif ratings is -1, whereas Interest goes back to 0.
  EXPECT_EQ(target.ExifData().Rating, -1);
  EXPECT_EQ(target.ExifData().MsRating, -1);
  EXPECT_EQ(target.ExifData().CameraModel, "");
  EXPECT_EQ(target.ExifList.Count(), 0u);
  EXPECT_FALSE(target.XmpData.HasXmp() || target.IptcData.HasIptc() || target.IccProfile.HasIcc());
  EXPECT_TRUE(target.MetaDataType().Empty());
  // A reset counts as a change of the GPS data, so the flag is on after it.
  EXPECT_TRUE(target.GpsModified());
  EXPECT_EQ(target.Orientation(), 3u);
  EXPECT_EQ(target.ImageData().Width, 640);
  EXPECT_EQ(target.NTFSStreamName(), TZefMetaData::kDefaultStreamName);
}

TEST(ZefMetaData, GpsTextsNeedThreeParts) {
  TZefMetaData record;
  TExifData& exif = record.ExifData();
  // Filling from an empty tag leaves the flag off, which gives the setter check below a known
  // start.
  record.FillExifData(TExifTag{});
  EXPECT_FALSE(record.GpsModified());
  // With two parts the whole text is refused and the position becomes zero, but the call still
  // marks the GPS data as modified.
  exif.SetGpsLatitudeStr("48|51");
  EXPECT_TRUE(record.GpsModified());
  EXPECT_EQ(exif.GpsLatitudeStr(), "0|0|0");
  exif.SetGpsLatitudeStr("48|51|24.5");
  EXPECT_EQ(exif.GpsLatitudeStr(), "48|51|24.5");
  // With three parts only the unreadable one becomes 0; its neighbours keep their values.
  exif.SetGpsLongitudeStr("2|x|0.125");
  EXPECT_EQ(exif.GpsLongitudeStr(), "2|0|0.125");
}

TEST(ZefMetaData, TagListFindsTheLastTagOfANumber) {
  TExifList list;
  list.Add().TagId = 5;
  // Both tags carry number 5, so the lookup is checked by address: it must return this later one.
  TExifTag& second = list.Add();
  second.TagId = 5;
  second.Value = int64_t(2);
  EXPECT_EQ(list.GetTagById(5), &second);
  EXPECT_EQ(list.GetTagById(6), nullptr);
  TExifTag copy;
  second.AssignTo(copy);
  EXPECT_EQ(std::get<int64_t>(copy.Value), 2);
  // Removal goes by address, not by content. The copy holds the same value 2 as the removed tag,
  // yet removing it fails and the first tag stays in the list.
  EXPECT_TRUE(list.Remove(&second));
  EXPECT_FALSE(list.Remove(&copy));
  EXPECT_EQ(list.Count(), 1u);
}

TEST(ZefMetaData, FillsTheSummaryFromSingleTags) {
  using TCheck = std::function<void(const TExifData&)>;
  // Rational values are flat lists of numerator and denominator: {48, 1, 51, 1, 245, 10} reads as
  // 48, 51 and 24.5. A zero denominator gives 0 instead of a division. Unsigned rationals share
  // the signed 32-bit storage, so 3000000000 over 1000000 must come out as 3000, while the signed
  // type keeps -3/2 as -1.5.
  struct Case {
    const char* what;
    TExifTag tag;
    // Dates are day numbers with the time as a fraction: 13:45:10 is 49510 of 86400 seconds. A day
    // that does not exist, such as 29 February 2023, gives 0, as does a blank date. Coded values
    // outside their list fall back to a default text, so scene 9 reads "Standard".
    TCheck check;
  } cases[] = {
      {"description", Tag(270, ettASCII, 6, std::string("Beach\0", 6)), [](auto& e) { EXPECT_EQ(e.Description, "Beach"); }},
      {"latin-1 artist", Tag(315, ettASCII, 5, std::string("Jos\xE9")), [](auto& e) { EXPECT_EQ(e.Artist, "José"); }},
      {"utf-8 copyright", Tag(33432, ettASCII, 7, std::string("© Ann")), [](auto& e) { EXPECT_EQ(e.Copyright, "© Ann"); }},
      {"width", Tag(256, ettLong, 4, int64_t(4000)), [](auto& e) { EXPECT_EQ(e.ImageWidth, 4000); }},
      {"iso", Tag(34855, ettShort, 2, int64_t(800)), [](auto& e) { EXPECT_EQ(e.IsoSpeed, 800); }},
      {"orientation", Tag(274, ettShort, 2, int64_t(6)),
       [](auto& e) { EXPECT_EQ(e.Orientation, 6); EXPECT_EQ(e.OrgOrientation, 6); }},
      {"exposure", Tag(33434, ettRational, 8, TRational{1, 250}), [](auto& e) { EXPECT_DOUBLE_EQ(e.ExposureTime, 0.004); }},
      {"exposure over zero", Tag(33434, ettRational, 8, TRational{1, 0}), [](auto& e) { EXPECT_EQ(e.ExposureTime, 0); }},
      {"shutter, signed", Tag(37377, ettSRational, 8, TRational{-3, 2}), [](auto& e) { EXPECT_EQ(e.ShutterSpeed, -1.5); }},
      {"shutter over zero", Tag(37377, ettSRational, 8, TRational{5, 0}), [](auto& e) { EXPECT_EQ(e.ShutterSpeed, 0); }},
      {"focal length, large unsigned", Tag(37386, ettRational, 8, TRational{int32_t(3000000000u), 1000000}),
       [](auto& e) { EXPECT_EQ(e.FocalLength, 3000); }},
      {"rational without a pair", Tag(33437, ettRational, 8, TRational{28}), [](auto& e) { EXPECT_EQ(e.FNumber, 0); }},
      {"dpi", Tag(282, ettRational, 8, TRational{300, 1}), [](auto& e) { EXPECT_EQ(e.DpiX, 300.0f); }},
      {"dpi over zero", Tag(283, ettRational, 8, TRational{300, 0}), [](auto& e) { EXPECT_EQ(e.DpiY, 0.0f); }},
      {"latitude", Tag(2, ettRational, 24, TRational{48, 1, 51, 1, 245, 10}),
       [](auto& e) { EXPECT_EQ(e.GpsLatitudeStr(), "48|51|24.5"); }},
      {"latitude, 8 bytes only", Tag(2, ettRational, 8, TRational{48, 1}), [](auto& e) { EXPECT_EQ(e.GpsLatitudeStr(), "0|0|0"); }},
      {"latitude, length claims more than the pairs", Tag(2, ettRational, 24, TRational{48, 1}),
       [](auto& e) { EXPECT_EQ(e.GpsLatitudeStr(), "0|0|0"); }},
      {"longitude, seconds over zero", Tag(4, ettRational, 24, TRational{2, 1, 20, 1, 0, 0}),
       [](auto& e) { EXPECT_EQ(e.GpsLongitudeStr(), "2|20|0"); }},
      {"latitude reference", Tag(1, ettASCII, 2, std::string("N")), [](auto& e) { EXPECT_EQ(e.GpsLatitudeRef(), "N"); }},
      {"date", Tag(36867, ettASCII, 20, std::string("2024:02:29 13:45:10")),
       [](auto& e) { EXPECT_DOUBLE_EQ(e.DateOriginal, 45351 + (13 * 3600 + 45 * 60 + 10) / 86400.0); }},
      {"no such date", Tag(306, ettASCII, 20, std::string("2023:02:29 13:45:10")), [](auto& e) { EXPECT_EQ(e.Date, 0); }},
      {"blank date", Tag(36868, ettASCII, 20, std::string("    :  :     :  :  ")), [](auto& e) { EXPECT_EQ(e.DateDigitized, 0); }},
      {"flash bit 0", Tag(37385, ettShort, 2, int64_t(0x19)), [](auto& e) { EXPECT_TRUE(e.Flash); }},
      {"no flash", Tag(37385, ettShort, 2, int64_t(0x10)), [](auto& e) { EXPECT_FALSE(e.Flash); }},
      {"white balance", Tag(41987, ettShort, 2, int64_t(1)), [](auto& e) { EXPECT_EQ(e.WhiteBalance, "Manual"); }},
      {"scene", Tag(41990, ettShort, 2, int64_t(3)), [](auto& e) { EXPECT_EQ(e.SceneCapture, "Night Scene"); }},
      {"scene, unknown", Tag(41990, ettShort, 2, int64_t(9)), [](auto& e) { EXPECT_EQ(e.SceneCapture, "Standard"); }},
      {"sharpness", Tag(41994, ettShort, 2, int64_t(2)), [](auto& e) { EXPECT_EQ(e.Sharpness, "Hard"); }},
      {"distance range", Tag(41996, ettShort, 2, int64_t(3)), [](auto& e) { EXPECT_EQ(e.SubjectDistanceRange, "Distant"); }},
      {"saturation, unknown", Tag(41993, ettShort, 2, int64_t(7)), [](auto& e) { EXPECT_EQ(e.Saturation, "Normal"); }},
      {"rating", Tag(18246, ettShort, 2, int64_t(3)), [](auto& e) { EXPECT_EQ(e.Rating, 3); }},
      {"number given as text", Tag(256, ettASCII, 4, std::string("123")), [](auto& e) { EXPECT_EQ(e.ImageWidth, 0); }},
  };
  for (const Case& c : cases) {
    // A new record for each case, so that no field filled by an earlier tag can satisfy a later
    // check.
    TZefMetaData record;
    // A GPS setter runs before the fill, so the last check covers a record whose GPS data was
    // already touched: loading a tag must not look like an edit.
    record.ExifData().SetGpsLatitudeRef("");
    record.FillExifData(c.tag);
    // The checks are lambdas that do not know their case; the trace adds its name to failures
    // raised inside them.
    SCOPED_TRACE(c.what);
    c.check(record.ExifData());
    EXPECT_FALSE(record.GpsModified());
  }
}

TEST(ZefMetaData, WritesTheBackupStreamLayout) {
  TZefMetaData record;
  record.SetInterest(3);
  raster::TPxMemoryStream stream;
  // Leftover bytes in the stream. The header is expected at offset 0 and the sizes must add up to
  // the whole stream, so the old content has to be replaced, not appended to.
  stream.Bytes() = TBytes(5, 0xAA);
  record.WriteToStream(stream);
  const TBytes& out = stream.Bytes();
  // Reads n bytes at an offset as a little-endian number, starting from the highest: 04 00 00 00
  // gives 4.
  auto le = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | out[at + size_t(i)];
    return v;
  };
  const std::string name(TZefMetaData::kDefaultStreamName);
  // Stops the test on a short stream, because the header reads below index up to byte 19 without a
  // check.
  ASSERT_GE(out.size(), 20u);
  EXPECT_EQ(le(0, 4), 4u);
  EXPECT_EQ(le(4, 4), 0u);
  // The name size is in bytes, with two bytes for each character of the name.
  EXPECT_EQ(le(16, 4), 2 * name.size());
  // The data size covers the XML alone, without the 20 header bytes and the name.
  EXPECT_EQ(le(8, 8), out.size() - 20 - 2 * name.size());
  EXPECT_EQ(out[20], ':');
  // The second character of the name has the numeric code 5; it is not the digit '5'.
  EXPECT_EQ(out[22], 5);
  const std::string xml(out.begin() + 20 + std::ptrdiff_t(2 * name.size()), out.end());
  EXPECT_EQ(xml, record.ToXml());
  EXPECT_NE(xml.find("<ZefMetaData Interest=\"3\" Comment=\"\""), std::string::npos) << xml;
}

// Any 32-bit Interest is read; an Interest that is no such number stays as it
// was, and never costs the comment.
TEST(ZefMetaData, ReadsInterestAndCommentOrKeepsWhatItHad) {
  struct Case {
    const char* what;
    std::string text;
    int interest;
    std::string comment;
  } cases[] = {
      {"both", Xml("<ZefMetaData Interest=\"4\" Comment=\"a &amp; b\"/>"), 4, "a & b"},
      {"no interest", Xml("<ZefMetaData Comment=\"c\"/>"), 0, "c"},
      {"interest above five", Xml("<ZefMetaData Interest=\"7\" Comment=\"holiday\"/>"), 7, "holiday"},
      {"negative interest", Xml("<ZefMetaData Interest=\"-2\" Comment=\"c\"/>"), -2, "c"},
      {"interest not a number", Xml("<ZefMetaData Interest=\"abc\" Comment=\"c\"/>"), 1, "c"},
      {"interest beyond 32 bits", Xml("<ZefMetaData Interest=\"4000000000\" Comment=\"c\"/>"), 1, "c"},
      {"other element", Xml("<Other Interest=\"2\"/>"), 1, "old"},
      {"no XML", "Interest=2", 1, "old"},
      {"empty", "", 1, "old"},
  };
  for (const Case& c : cases) {
    TZefMetaData record;
    // Starting values that differ from the defaults tell the outcomes apart: a missing Interest
    // gives 0, an unreadable one leaves 1, and text without the expected element leaves both
    // fields alone. 4000000000 counts as unreadable because it exceeds 2147483647.
    record.SetInterest(1);
    record.Comment = "old";
    ReadXml(record, c.text);
    EXPECT_EQ(record.Interest(), c.interest) << c.what;
    EXPECT_EQ(record.Comment, c.comment) << c.what;
  }
  TZefMetaData record;
  // Little-endian UTF-16 with its byte order mark and no XML declaration, so the encoding has to
  // be found from the bytes. 0x71, 0x67 is U+6771, the character expected below.
  const TBytes utf16{0xFF, 0xFE, '<', 0, 'Z', 0, 'e', 0, 'f', 0, 'M', 0, 'e', 0, 't', 0, 'a', 0, 'D', 0, 'a', 0, 't', 0, 'a', 0,
                     ' ', 0, 'C', 0, 'o', 0, 'm', 0, 'm', 0, 'e', 0, 'n', 0, 't', 0, '=', 0, '"', 0, 0x71, 0x67, '"', 0, '/', 0, '>', 0};
  raster::TPxMemStream stream(utf16);
  record.ReadFromStream(stream);
  EXPECT_EQ(record.Comment, "東");
}

// A record the program wrote itself reads back whole, whatever rating it holds.
TEST(ZefMetaData, ARatingAboveFiveRoundTripsWithItsComment) {
  TZefMetaData record;
  record.SetRating(7);
  record.Comment = "holiday";
  const std::string xml = record.ToXml();
  TZefMetaData back;
  ReadXml(back, xml);
  EXPECT_EQ(back.Interest(), 7);
  EXPECT_EQ(back.Comment, "holiday");
}

TEST(ZefMetaData, KeepsTheRecordInTheFilesExtendedAttribute) {
  testsupport::ScratchDir dir;
  const std::string path = dir.File("photo.jpg");
  testsupport::WriteFileBytes(path, TBytes{1, 2, 3});
  TZefMetaData record;
  record.SetInterest(5);
  // Mixes characters that XML has to escape with text outside ASCII, so both escaping and encoding
  // must survive the round trip.
  record.Comment = "Ünïcode <&> \"quoted\" 東京";
  if (!record.WriteSummaryAttribute(path)) GTEST_SKIP() << "the scratch folder keeps no user attributes";
  std::string raw;
  ASSERT_TRUE(platform::GetExtendedAttribute(path, std::string(TZefMetaData::kSummaryAttribute), raw));
  // The attribute holds the bare XML, without the header that WriteToStream adds.
  EXPECT_EQ(raw, record.ToXml());
  TZefMetaData back;
  ASSERT_TRUE(back.ReadSummaryAttribute(path));
  EXPECT_EQ(back.Interest(), 5);
  EXPECT_EQ(back.Comment, record.Comment);
  EXPECT_EQ(testsupport::ReadFileBytes(path), (TBytes{1, 2, 3}));
}

// Writing the ratings into the JPEG replaces the file; its record goes with it.
TEST(ZefMetaData, TheAttributeOutlivesRatingUpdatesOfTheFile) {
  testsupport::ScratchDir dir;
  const std::string path = dir.File("kept.jpg");
  // A JPEG without any XMP, so the single identifier counted below proves that the update added
  // one packet.
  testsupport::WriteFileBytes(path, Jpeg({Segment(0xE0, Bytes("JFIF"))}));
  TZefMetaData record;
  // SetRating also fills the XMP ratings, which UpdateRatings then writes into the file.
  record.SetRating(3);
  record.Comment = "keep me";
  if (!record.WriteSummaryAttribute(path)) GTEST_SKIP() << "the scratch folder keeps no user attributes";
  ASSERT_TRUE(record.XmpData.UpdateRatings(path));
  EXPECT_EQ(CountOf(testsupport::ReadFileBytes(path), Bytes(kXmpIdentifier)), 1u);
  TZefMetaData back;
  ASSERT_TRUE(back.ReadSummaryAttribute(path));
  EXPECT_EQ(back.Comment, "keep me");
  EXPECT_EQ(back.Interest(), 3);
  EXPECT_TRUE(testsupport::FilesStartingWith(dir.Path().string(), "kept.jpg.").empty()) << "no temporary file left";
}

TEST(ZefMetaData, NothingFailsWhereNoAttributesCanBeKept) {
  TZefMetaData record;
  record.SetInterest(2);
  // The first path exists but takes no user attributes, the second does not exist. Both must end
  // in a plain false, with the record unchanged.
  for (const std::string path : {"/proc/self/status", "/nonexistent/folder/photo.jpg"}) {
    EXPECT_FALSE(record.WriteSummaryAttribute(path)) << path;
    EXPECT_FALSE(record.ReadSummaryAttribute(path)) << path;
    EXPECT_EQ(record.Interest(), 2);
  }
  testsupport::ScratchDir dir;
  const std::string plain = dir.File("plain.jpg");
  testsupport::WriteFileBytes(plain, TBytes{1});
  EXPECT_FALSE(record.ReadSummaryAttribute(plain));
  // A failed read must leave the caller's string as it was.
  std::string value = "kept";
  EXPECT_FALSE(platform::GetExtendedAttribute(plain, "user.absent", value));
  EXPECT_EQ(value, "kept");
}
