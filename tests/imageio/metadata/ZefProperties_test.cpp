// The published properties of the per-file metadata record: their names in
// persisted order, a full round trip through their texts, and texts that do not parse.
#include "imageio/metadata/ZefProperties.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace imageio;

namespace {

// A record with every published property away from its empty value.
void Fill(TZefMetaData& r) {
  // The size of 2 to the power 40 does not fit in 32 bits, so a setter that narrows it would fail
  // the round trip.
  r.SystemData() = {45000.25, 45001.5, 45002.75, int64_t(1) << 40};
  r.ImageData() = {4000, 3000};
  TExifData& e = r.ExifData();
  e.ImageWidth = 4000, e.ImageHeight = 3000, e.Description = "Beach \xc3\xa9t\xc3\xa9";
  e.Date = 44260.5, e.DateOriginal = 44260.25, e.DateDigitized = 44260.125;
  e.CameraModel = "Cam", e.Software = "Soft", e.Artist = "Ann", e.Copyright = "(c)";
  // 1/250 has no exact binary form, so its text needs enough digits to come back as the same
  // exposure time.
  e.Aperture = 2.8, e.FNumber = 4.0, e.ExposureTime = 1.0 / 250, e.ExposureProgram = 2, e.Flash = true;
  e.IsoSpeed = 400, e.ShutterSpeed = 7.97, e.FocalLength = 35.5, e.SubjectDistanceRange = "Macro";
  e.SubjectDistance = 1.25, e.SceneCapture = "Night Scene", e.Sharpness = "Hard", e.Saturation = "Low";
  e.WhiteBalance = "Manual", e.Orientation = 6, e.OrgOrientation = 8, e.ColorSpace = 1, e.Rating = 4;
  e.MsRating = 75, e.DpiX = 72.5f, e.DpiY = 300, e.LensName = "50mm";
  e.SetGpsLatitudeRef("N");
  e.SetGpsLongitudeRef("W");
  e.SetGpsLatitudeStr("48|51|24.5");
  e.SetGpsLongitudeStr("2|17|40.25");
  r.MetaDataType().Include(mtSystem);
  r.MetaDataType().Include(mtExif);
  r.MetaDataType().Include(mtICC);
  r.SetInterest(3);
  r.SetHasEXIF(true);
  r.SetOrientation(5);
}

std::map<std::string, std::string> Texts(const TZefMetaData& r) {
  std::map<std::string, std::string> texts;
  // Keyed by property name, so that two whole records can be compared with one ==.
  for (const TZefProperty& p : ZefPublishedProperties()) texts[std::string(p.Name)] = p.Get(r);
  return texts;
}

}  // namespace

TEST(ZefProperties, PublishedInTheirPersistedOrder) {
  std::vector<std::string> top;
  for (const TZefProperty& p : ZefPublishedProperties()) {
    const std::string name(p.Name);
    // "SystemData.DateCreated" gives "SystemData"; a name without a dot is kept whole, since
    // substr then runs to the end. Only neighbours are merged, so a group split in two would show
    // up twice and fail.
    const std::string group = name.substr(0, name.find('.'));
    if (top.empty() || top.back() != group) top.push_back(group);
  }
  EXPECT_EQ(top, (std::vector<std::string>{"SystemData", "ImageData", "ExifData", "MetaDataType", "Interest",
                                           "HasEXIF", "Orientation"}));
  const auto props = ZefPublishedProperties();
  EXPECT_EQ(props.front().Name, "SystemData.DateCreated");
  // Equal pointers mean that the lookup ignores case and finds the same entry.
  EXPECT_EQ(FindZefProperty("exifdata.gpslongitudestr"), FindZefProperty("ExifData.GpsLongitudeStr"));
  EXPECT_EQ(FindZefProperty("ExifData.GpsLatitude"), nullptr);  // the arrays go as their texts
  EXPECT_EQ(FindZefProperty("Comment"), nullptr);
}

TEST(ZefProperties, EveryPropertyRoundTripsThroughItsText) {
  TZefMetaData filled;
  Fill(filled);
  const auto texts = Texts(filled);
  EXPECT_EQ(texts.at("MetaDataType"), "[mtSystem,mtExif,mtICC]");
  EXPECT_EQ(texts.at("HasEXIF"), "True");
  EXPECT_EQ(texts.at("ExifData.GpsLatitudeStr"), "48|51|24.5");
  EXPECT_EQ(texts.at("SystemData.Size"), "1099511627776");
  EXPECT_EQ(texts.at("ExifData.DpiX"), "72.5");
  TZefMetaData fresh;
  const auto empty = Texts(fresh);
  for (const TZefProperty& p : ZefPublishedProperties()) {
    // Guards the test itself: if Fill left a property at its empty text, a setter that does
    // nothing would pass unnoticed.
    EXPECT_NE(empty.at(std::string(p.Name)), texts.at(std::string(p.Name))) << p.Name << " is not away from empty";
    EXPECT_TRUE(p.Set(fresh, texts.at(std::string(p.Name)))) << p.Name;
  }
  // Compared after all the setters have run, so one that disturbs another property is caught too.
  EXPECT_EQ(Texts(fresh), texts);
  EXPECT_DOUBLE_EQ(fresh.ExifData().ExposureTime, 1.0 / 250);
  EXPECT_EQ(fresh.ExifData().GpsLongitude[2], 40.25);
}

TEST(ZefProperties, TextsThatDoNotParseLeaveTheProperty) {
  TZefMetaData r;
  Fill(r);
  const auto before = Texts(r);
  // Out of range fails like unreadable text: 4000000000 exceeds a 32-bit Interest and 1e60 exceeds
  // a float, whose limit is about 3.4e38. One unknown name spoils a whole set, and a set needs its
  // brackets.
  const struct {
    const char* Name;
    const char* Text;
  } cases[] = {{"Interest", "abc"},          {"Interest", "4000000000"}, {"Orientation", "-1"},
               {"SystemData.Size", "1.5"},   {"HasEXIF", "yes"},         {"MetaDataType", "[mtSystem,mtNone]"},
               {"MetaDataType", "mtSystem"}, {"ExifData.DpiX", "1e60"},  {"SystemData.DateCreated", "nan"}};
  for (const auto& c : cases) {
    const TZefProperty* p = FindZefProperty(c.Name);
    // Ends the test on an unknown name, because the pointer is used on the next line.
    ASSERT_NE(p, nullptr) << c.Name;
    EXPECT_FALSE(p->Set(r, c.Text)) << c.Name << " " << c.Text;
  }
  EXPECT_EQ(Texts(r), before);
  // Empty brackets are a valid text and clear the set, unlike the refused ones above.
  EXPECT_TRUE(FindZefProperty("MetaDataType")->Set(r, "[]"));
  EXPECT_TRUE(r.MetaDataType().Empty());
  // Booleans are written as "True" but read in lower case as well.
  EXPECT_TRUE(FindZefProperty("HasEXIF")->Set(r, "false"));
  EXPECT_FALSE(r.HasEXIF());
}
