// IPTC records to and from the Photoshop resource block: layouts, round trips
// (a resource of 7,200 bytes, extended lengths) and malformed buffers.
#include "imageio/params/PxIPTCInfoList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace imageio;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Most significant byte first: 40009 is 0x9C49 and gives 00 00 9C 49.
Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// One image resource: signature, id, Pascal name padded to even, size, data padded to even.
Bytes Resource(uint16_t id, const std::string& name, const Bytes& data) {
  Bytes out = Text("8BIM");
  out.push_back(uint8_t(id >> 8));
  out.push_back(uint8_t(id));
  out.push_back(uint8_t(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  // The length byte counts towards the padding. "res" takes 1 + 3 = 4 bytes and needs none, while
  // an empty name takes 1 byte and gets one zero.
  if ((name.size() + 1) % 2) out.push_back(0);
  // The size field states the unpadded length; the zero that may follow odd data is not counted in
  // it.
  out = Concat({out, BE32(uint32_t(data.size())), data});
  if (data.size() % 2) out.push_back(0);
  return out;
}
Bytes PhotoshopBlock(std::initializer_list<Bytes> resources) {
  // The explicit length of 14 keeps the zero that ends the prefix; a string built from the bare
  // literal would stop before it.
  Bytes out = Text(std::string("Photoshop 3.0\0", 14));
  for (const Bytes& r : resources) out.insert(out.end(), r.begin(), r.end());
  return out;
}

void ExpectSameItems(const TPxIPTCInfoList& a, const TPxIPTCInfoList& b) {
  // A count mismatch ends this helper before the loop can index past the shorter list. It does not
  // end the calling test, which goes on with its next statement.
  ASSERT_EQ(a.Count(), b.Count());
  for (int i = 0; i < a.Count(); ++i) {
    EXPECT_EQ(a.RecordNumber(i), b.RecordNumber(i)) << i;
    EXPECT_EQ(a.DataSet(i), b.DataSet(i)) << i;
    EXPECT_TRUE(std::ranges::equal(a.ItemBytes(i), b.ItemBytes(i))) << i;
  }
}

TEST(PxIPTCInfoList, WritesTheResourceHeaderOrTheRecordVersion) {
  TPxIPTCInfoList list;
  list.AddStringItem(2, 120, "Hello");
  const Bytes withHeader = list.SaveToStandardBuffer(true);
  // 14 bytes of prefix, 4 of signature, 2 of id, 2 of empty padded name and 4 of size make 26; the
  // dataset adds a 5-byte header and 5 bytes of text.
  ASSERT_EQ(withHeader.size(), 36u);
  EXPECT_EQ(Bytes(withHeader.begin(), withHeader.begin() + 26),
            Concat({Text(std::string("Photoshop 3.0\0", 14)), Text("8BIM"), {4, 4, 0, 0}, BE32(10)}));
  EXPECT_EQ(Bytes(withHeader.begin() + 26, withHeader.end()), Concat({{0x1C, 2, 120, 0, 5}, Text("Hello")}));

  const Bytes bare = list.SaveToStandardBuffer(false);
  // Without the resource header the output starts with a 7-byte dataset 2:0 holding the version 2.
  // With the 10 bytes of the caption that makes 17, so a zero pads it to 18.
  EXPECT_EQ(bare, Concat({{0x1C, 2, 0, 0, 2, 0, 2, 0x1C, 2, 120, 0, 5}, Text("Hello"), {0}}));

  TPxIPTCInfoList skipped;
  skipped.AddStringItem(2, 0, "\x04");
  skipped.AddStringItem(2, 25, "");
  // Neither the caller's own dataset 0 nor the empty value is written, which leaves just the 26
  // header bytes. A list with no items at all gives an empty buffer instead.
  EXPECT_EQ(skipped.SaveToStandardBuffer(true).size(), 26u);
  EXPECT_TRUE(TPxIPTCInfoList().SaveToStandardBuffer(true).empty());
}

TEST(PxIPTCInfoList, LongDatasetsUseTheExtendedLength) {
  TPxIPTCInfoList list;
  list.AddStringItem(2, 120, std::string(40000, 'c'));
  const Bytes block = list.SaveToStandardBuffer(true);
  // 40000 does not fit the 15 bits of a plain length. The top bit of 0x8004 marks the extended
  // form, its low bits say that 4 length bytes follow, and those hold 0x9C40 = 40000.
  EXPECT_EQ(Bytes(block.begin() + 26, block.begin() + 35), (Bytes{0x1C, 2, 0x78, 0x80, 0x04, 0, 0, 0x9C, 0x40}));
  // The resource size covers the 9-byte extended header as well as the 40,000 bytes of text.
  EXPECT_EQ(Bytes(block.begin() + 22, block.begin() + 26), BE32(40009));
  TPxIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromStandardBuffer(block.data(), int64_t(block.size())));
  ExpectSameItems(list, back);
}

// A 0x0404 resource whose size lies between 7,168 and 7,423 bytes has 0x1C in
// its size field; the resources are walked, not searched for the tag marker.
TEST(PxIPTCInfoList, RoundTripsAResourceOf7200Bytes) {
  TPxIPTCInfoList list;
  list.AddStringItem(2, 5, "Sunset");                      // 11 bytes
  list.AddStringItem(2, 120, std::string(7184, 'x'));      // 7,189 bytes
  const Bytes block = list.SaveToStandardBuffer(true);
  // 11 + 7,189 = 7,200 = 0x1C20, so the third size byte equals the tag marker. A reader that
  // searched for 0x1C would start inside the size field.
  ASSERT_EQ(Bytes(block.begin() + 22, block.begin() + 26), (Bytes{0, 0, 0x1C, 0x20}));
  TPxIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromStandardBuffer(block.data(), int64_t(block.size())));
  ExpectSameItems(list, back);
  EXPECT_FALSE(back.UserChanged());
  EXPECT_EQ(back.SaveToStandardBuffer(true), block);
}

TEST(PxIPTCInfoList, FindsTheIptcResourceAmongOthers) {
  TPxIPTCInfoList list;
  list.AddStringItem(2, 25, "keyword");
  list.AddBufferItem(2, 202, std::string(33000, 'o').data(), 33000);  // extended length
  list.AddStringItem(2, 116, "(c)");
  const Bytes saved = list.SaveToStandardBuffer(false);
  // Dropping the 7 version bytes keeps the loaded list equal to the saved one, which has no
  // dataset 2:0. The rest is 12 + 33,009 + 8 = 33,029 bytes, an odd size, so Resource also adds a
  // pad byte after it.
  const Bytes datasets(saved.begin() + 7, saved.end());  // without the record version
  const Bytes block = PhotoshopBlock({
      Resource(0x03ED, "res", Bytes(16, 0x1C)),           // tag-marker bytes inside another resource
      Resource(0x0404, "", datasets),
      Resource(0x040C, "thumb", Bytes(9, 0x1C)),
  });
  TPxIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromStandardBuffer(block.data(), int64_t(block.size())));
  ExpectSameItems(list, back);

  const Bytes resourcesOnly(block.begin() + 14, block.end());  // a resource list without the prefix
  // The second load goes into the list that already holds three items. Loading has to replace
  // them, or the count would be six.
  ASSERT_TRUE(back.LoadFromStandardBuffer(resourcesOnly.data(), int64_t(resourcesOnly.size())));
  ExpectSameItems(list, back);
}

TEST(PxIPTCInfoList, DatasetsOfTheIptcResourceAreReadFromItsFirstByte) {
  TPxIPTCInfoList list;
  // The resource data begins 0x1C 0x1C 1. A reader that took the second byte for the marker would
  // be one byte off and misread the record, dataset and length.
  list.AddStringItem(0x1C, 1, "record number equal to the tag marker");
  list.AddStringItem(2, 5, "t");
  const Bytes block = list.SaveToStandardBuffer(true);
  TPxIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromStandardBuffer(block.data(), int64_t(block.size())));
  ExpectSameItems(list, back);
}

TEST(PxIPTCInfoList, ReadsBareDatasetsAndKeepsThoseBeforeATruncatedOne) {
  // Two stray bytes come first. Taking the first 0x1C as a marker would give record 0x1C, dataset
  // 2 and length 0x1900 = 6,400, far past the end, so the reader has to move on to the next one.
  // The last dataset claims 50 bytes but has 5.
  const Bytes bare = Concat({{0, 0x1C, 0x1C, 2, 25, 0, 2}, Text("ab"), {0x1C, 2, 25, 0, 3}, Text("cde"),
                             {0x1C, 2, 120, 0, 50}, Text("short")});
  TPxIPTCInfoList list;
  ASSERT_TRUE(list.LoadFromStandardBuffer(bare.data(), int64_t(bare.size())));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(std::string(list.ItemBytes(1).begin(), list.ItemBytes(1).end()), "cde");
  EXPECT_FALSE(list.UserChanged());
}

TEST(PxIPTCInfoList, MalformedBuffersReadNothingOutsideThemselves) {
  struct Case {
    const char* name;
    Bytes buffer;
    int items;
  };
  const Bytes oneItem = {0x1C, 2, 25, 0, 1, 'k'};
  // A damaged size need not lose everything: with a resource size beyond the block, the dataset
  // behind it is still read. An extended length of 0xFFFFFFFE, -2 as a signed number, also leaves
  // one item, of which the test checks only the presence, while 2^31 leaves none.
  const Case cases[] = {
      {"header without an IPTC resource", PhotoshopBlock({Resource(0x03ED, "", Bytes(16, 1))}), 0},
      {"resource size beyond the block", Concat({PhotoshopBlock({}), Text("8BIM"), {4, 4, 0, 0}, BE32(0xFFFFFFF0),
                                                 oneItem}), 1},
      {"name length beyond the block", Concat({PhotoshopBlock({}), Text("8BIM"), {3, 0xED, 200}}), 0},
      {"extended length of 2^31", {0x1C, 2, 120, 0x80, 4, 0x80, 0, 0, 0, 'x'}, 0},
      {"extended length cut short", {0x1C, 2, 120, 0x80, 4, 0}, 0},
      {"negative extended length", Concat({{0x1C, 2, 120, 0x80, 4, 0xFF, 0xFF, 0xFF, 0xFE}, Text("ok")}), 1},
      {"header only", {0x1C, 2, 120, 0}, 0},
      {"Photoshop prefix alone", Text("Photoshop 3.0"), 0},
  };
  for (const Case& c : cases) {
    TPxIPTCInfoList list;
    // Loading reports success exactly when at least one item was read.
    EXPECT_EQ(list.LoadFromStandardBuffer(c.buffer.data(), int64_t(c.buffer.size())), c.items > 0) << c.name;
    EXPECT_EQ(list.Count(), c.items) << c.name;
  }
}

TEST(PxIPTCInfoList, UserChangedFollowsEditsAndParsing) {
  TPxIPTCInfoList list;
  EXPECT_FALSE(list.UserChanged());
  list.AddStringItem(2, 5, "t");
  EXPECT_TRUE(list.UserChanged());
  const Bytes block = list.SaveToStandardBuffer(true);
  list.LoadFromStandardBuffer(block.data(), int64_t(block.size()));
  EXPECT_FALSE(list.UserChanged());
  // An empty buffer makes the load fail, yet the call still empties the list and marks it as
  // changed, so the item loaded before is gone in the checks below.
  EXPECT_FALSE(list.LoadFromStandardBuffer(block.data(), 0));
  EXPECT_TRUE(list.UserChanged());
  EXPECT_EQ(list.GetItemData(0), nullptr);
  EXPECT_EQ(list.GetItemLength(-1), 0);
  // The length 2^32 would become 0 if it were cut to 32 bits and could then pass as an empty item;
  // it must be refused at its full width.
  EXPECT_EQ(list.AddBufferItem(2, 5, nullptr, int64_t(1) << 32), -1);
}

}  // namespace
