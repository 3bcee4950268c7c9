// IPTC records in the Photoshop APP13 segment: read past every resource,
// written in place of the old IPTC block with the other resources kept.
#include "imageio/metadata/IptcData.h"

#include <gtest/gtest.h>

#include "imageio/metadata/JpegSegments.h"
#include "tests/imageio/metadata/ImageryTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using namespace imagerytest;

namespace {

// Builds APP13 segments byte by byte and runs TIptcData against them, first in memory and at the
// end through a file on disk. The builders nest: Record makes the data of a Resource, Photoshop
// joins resources behind one identifier, and Jpeg wraps the result into a file. Read and Write put
// a stream around the byte vectors, so a test can compare whole files instead of single fields.
// The last test also asks exiftool for its view when the tools are installed.
TBytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Lays out the tag byte 1C, record number, data set number, a big-endian 16-bit length and the
// value. Record(2, 25, "one") gives 1C 02 19 00 03 and the three letters. A length of 0x8000 or
// more would be taken for the extended form, so values passed here must stay shorter.
TBytes Record(uint8_t record, uint8_t dataset, const std::string& value) {
  return Concat({TBytes{0x1C, record, dataset, uint8_t(value.size() >> 8), uint8_t(value.size())}, Bytes(value)});
}

// An image resource: signature, number, Pascal name padded to even, size, data padded to even.
TBytes Resource(uint16_t id, const TBytes& data, const std::string& name = "", int size = -1) {
  // The length byte belongs to the padded field: "abc" takes 1 + 3 = 4 bytes and needs no filler,
  // while an empty name takes 1 byte and gets one zero.
  TBytes nameField = Concat({TBytes{uint8_t(name.size())}, Bytes(name)});
  if (nameField.size() & 1) nameField.push_back(0);
  // The size argument changes only the number in the header, never the data, so a case can
  // announce 100000 bytes that are not there.
  TBytes out = Concat({Bytes("8BIM"), TBytes{uint8_t(id >> 8), uint8_t(id)}, nameField,
                       BE32(size < 0 ? uint32_t(data.size()) : uint32_t(size)), data});
  // The filler is not counted in the size field: the 15-byte resource announces 15 and occupies
  // 16. A reader that skips only 15 would miss the next signature.
  if (data.size() & 1) out.push_back(0);
  return out;
}

// The segment length is worked out from all the bytes, so a false size inside a resource still
// sits in a well-formed segment.
TBytes Photoshop(std::initializer_list<TBytes> resources) {
  TBytes data = Bytes(kPhotoshopIdentifier);
  for (const TBytes& r : resources) data.insert(data.end(), r.begin(), r.end());
  return Segment(0xED, data);
}

// Flattens the records to pairs in list order, so that duplicates and order take part in the
// comparison. The return value goes out separately through found, because a segment can be found
// and still give no records.
std::vector<std::pair<int, std::string>> Read(const TBytes& file, bool* found = nullptr) {
  raster::TPxMemStream stream(file);
  TIptcData iptc;
  const bool hit = iptc.ReadIPTCFromStream(stream);
  if (found) *found = hit;
  std::vector<std::pair<int, std::string>> out;
  for (const TIptcSegment& s : iptc.IptcSegments()) out.emplace_back(s.IptcType, s.Value);
  return out;
}

// The bytes are copied back even when AddJpegITPC refuses, which lets a caller check that a
// refused write changed nothing.
bool Write(const TIptcData& iptc, TBytes& jpeg) {
  raster::TPxMemoryStream stream;
  stream.Bytes() = jpeg;
  const bool ok = iptc.AddJpegITPC(stream);
  jpeg = stream.Bytes();
  return ok;
}

using TRecords = std::vector<std::pair<int, std::string>>;

}  // namespace

TEST(IptcData, NamedFieldsUseTheLastRecordOfTheirDataSet) {
  TIptcData iptc;
  EXPECT_FALSE(iptc.HasIptc());
  // Two records of data set 25 now exist. Get answers the later one, and Set changes that one
  // while the earlier keeps its text.
  iptc.IptcSegments().SetTypeValue(25, "first");
  iptc.IptcSegments().Add() = {25, "second"};
  EXPECT_EQ(iptc.Get(TIptcField::Keywords), "second");
  iptc.Set(TIptcField::Keywords, "changed");
  ASSERT_EQ(iptc.IptcSegments().Count(), 2u);
  EXPECT_EQ(iptc.IptcSegments()[0].Value, "first");
  EXPECT_EQ(iptc.IptcSegments()[1].Value, "changed");
  // No record of type 90 exists yet, so Set appends one, which lands at index 2.
  iptc.Set(TIptcField::City, "Kraków");
  EXPECT_EQ(iptc.IptcSegments()[2].IptcType, 90);
  EXPECT_EQ(iptc.Get(TIptcField::Title), "");
  EXPECT_EQ(std::size(kIptcFields), 17u);
  TIptcData copy;
  // Assign carries the records over but no owner: the copy was made without one and stays that
  // way.
  copy.Assign(iptc);
  EXPECT_EQ(copy.Get(TIptcField::City), "Kraków");
  EXPECT_EQ(copy.Owner(), nullptr);
}

TEST(IptcData, ReadsRecordsPastOtherResourcesAndRecords) {
  // Record 1 data set 90 shares its number with City, which is data set 90 of record 2, so a
  // reader has to look at the record number as well. Neither it nor data set 0 appears in the
  // expected list.
  const TBytes records = Concat({Record(1, 90, "\x1B%G"), Record(2, 0, "\0\4"), Record(2, 120, "caption"),
                                 Record(2, 25, "one"), Record(2, 25, "two")});
  const TRecords all{{120, "caption"}, {25, "one"}, {25, "two"}};
  // found follows the Photoshop segment, not the records: a lone resolution resource or a size
  // past the end still answers true with an empty list. The broken record announces 0x1000 = 4096
  // bytes, and the "ok" before it is kept. In the extended case the top bit of 0x8004 says that
  // the next four bytes hold the length, and that record is left out.
  struct Case {
    const char* what;
    TBytes file;
    TRecords expected;
    bool found;
  } cases[] = {
      {"plain", Jpeg({Photoshop({Resource(0x0404, records)})}), all, true},
      {"after an odd-sized resource", Jpeg({Photoshop({Resource(0x03ED, TBytes(15, 9)), Resource(0x0404, records)})}), all, true},
      {"after a named resource", Jpeg({Photoshop({Resource(0x0421, TBytes(4, 1), "abc"), Resource(0x0404, records)})}), all, true},
      {"only a resolution resource", Jpeg({Photoshop({Resource(0x03ED, TBytes(16, 0))})}), {}, true},
      {"resource size past the segment", Jpeg({Photoshop({Resource(0x0404, records, "", 100000)})}), {}, true},
      {"record length past the resource",
       Jpeg({Photoshop({Resource(0x0404, Concat({Record(2, 5, "ok"), TBytes{0x1C, 2, 120, 0x10, 0}}))})}), {{5, "ok"}}, true},
      {"extended record length", Jpeg({Photoshop({Resource(0x0404, Concat({TBytes{0x1C, 2, 120, 0x80, 4}, BE32(1)}))})}), {}, true},
      {"no Photoshop segment", Jpeg({Segment(0xED, Bytes("Adobe_CM"))}), {}, false},
  };
  for (const Case& c : cases) {
    bool found = false;
    EXPECT_EQ(Read(c.file, &found), c.expected) << c.what;
    EXPECT_EQ(found, c.found) << c.what;
  }
}

TEST(IptcData, ReplacesTheIptcResourceAndKeepsTheOthers) {
  TIptcData iptc;
  iptc.Set(TIptcField::Headline, "odd");  // an odd number of record bytes
  const TBytes resolution = Resource(0x03ED, TBytes(16, 3));
  const TBytes app0 = Segment(0xE0, Bytes("JFIF"));
  const TBytes fresh = Resource(0x0404, Record(2, 105, "odd"));
  // The new resource goes behind the ones that are kept, even where the old one stood first.
  // Without an APP13 the segment lands after APP0 and before the DQT. In the last case nothing but
  // a scan follows APP0, so there is no place to insert and the bytes must stay as they were.
  struct Case {
    const char* what;
    TBytes before, after;
    bool ok;
  } cases[] = {
      {"replaces", Jpeg({app0, Photoshop({Resource(0x0404, Record(2, 5, "old")), resolution})}),
       Jpeg({app0, Photoshop({resolution, fresh})}), true},
      {"joins a segment without IPTC", Jpeg({app0, Photoshop({resolution})}), Jpeg({app0, Photoshop({resolution, fresh})}), true},
      {"before the tables", Jpeg({app0}), Jpeg({app0, Photoshop({fresh})}), true},
      {"nowhere", Concat({kSOI, app0, Segment(0xDA, {})}), Concat({kSOI, app0, Segment(0xDA, {})}), false},
  };
  for (const Case& c : cases) {
    TBytes jpeg = c.before;
    EXPECT_EQ(Write(iptc, jpeg), c.ok) << c.what;
    EXPECT_EQ(jpeg, c.after) << c.what;
    // 8BIM followed by 04 04 is the signature and number of the IPTC resource, so this count
    // catches an old block left beside the new one.
    EXPECT_EQ(CountOf(jpeg, Bytes("8BIM\4\4")), c.ok ? 1u : 0u) << c.what;
  }
  // With no records to write and no old block to remove, the call succeeds and the file stays
  // identical.
  TBytes jpeg = Jpeg({app0});
  EXPECT_TRUE(Write(TIptcData(), jpeg));
  EXPECT_EQ(jpeg, Jpeg({app0}));
}

TEST(IptcData, RefusesRecordsThatDoNotFitOneSegment) {
  const TBytes before = Jpeg({});
  TIptcData iptc;
  // One byte over the limit for a single value is enough for a refusal.
  iptc.Set(TIptcField::Description, std::string(kMaxIptcValue + 1, 'x'));
  TBytes jpeg = before;
  EXPECT_FALSE(Write(iptc, jpeg));
  // Each value now keeps its own limit, but the three together exceed the 65533 data bytes that
  // one segment can hold.
  iptc.Set(TIptcField::Description, std::string(kMaxIptcValue, 'x'));
  iptc.Set(TIptcField::Headline, std::string(kMaxIptcValue, 'y'));
  iptc.Set(TIptcField::Title, std::string(100, 'z'));
  EXPECT_FALSE(Write(iptc, jpeg));
  // Both refused writes worked on the same buffer, so this one comparison covers them both.
  EXPECT_EQ(jpeg, before);
}

TEST(IptcData, Utf8CaptionsSurviveARoundTripThroughAFile) {
  testsupport::ScratchDir dir;
  const std::string path = dir.File("iptc.jpg");
  // Without the tools a synthetic file takes the place of the real picture, and the checks made in
  // process still run.
  const bool tools = HaveTool(kConvert) && HaveTool(kExiftool);
  if (tools)
    ASSERT_TRUE(MakeJpeg(path));
  else
    testsupport::WriteFileBytes(path, Jpeg({}));
  const std::string caption = "Zażółć gęślą jaźń — 東京の夜景 — Ελληνικά";
  TIptcData iptc;
  iptc.Set(TIptcField::Description, caption);
  iptc.Set(TIptcField::Headline, "見出し");
  // Keywords are added directly because Set would overwrite the last record of the data set
  // instead of adding another.
  iptc.IptcSegments().Add() = {25, "キーワード"};
  iptc.IptcSegments().Add() = {25, "second"};
  // The second pass meets the block written by the first and has to replace it; appending would
  // give eight records instead of the four expected below.
  for (int pass = 0; pass < 2; ++pass) {
    TBytes jpeg = testsupport::ReadFileBytes(path);
    ASSERT_TRUE(Write(iptc, jpeg));
    testsupport::WriteFileBytes(path, jpeg);
  }
  TIptcData back;
  ASSERT_TRUE(back.ReadIPTC(path));
  ASSERT_EQ(back.IptcSegments().Count(), 4u);
  EXPECT_EQ(back.Get(TIptcField::Description), caption);
  EXPECT_EQ(back.Get(TIptcField::Headline), "見出し");
  EXPECT_EQ(back.IptcSegments()[2].Value, "キーワード");
  if (!tools) TW_SKIP_MISSING("needs ImageMagick and exiftool");
  // The charset option makes exiftool take the stored IPTC bytes as UTF-8, and -s3 prints bare
  // values, one per line.
  EXPECT_EQ(Shell(std::string(kExiftool) + " -charset iptc=utf8 -s3 -IPTC:Caption-Abstract -IPTC:Headline '" + path + "'"),
            caption + "\n見出し\n");
  // Standard error is joined so that no complaint gets lost. The fragment "ength" matches both
  // "Length" and "length".
  const std::string warnings = Shell(std::string(kExiftool) + " -validate -warning -a '" + path + "'", true);
  EXPECT_EQ(warnings.find("ength"), std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("IPTC"), std::string::npos) << warnings;
}
