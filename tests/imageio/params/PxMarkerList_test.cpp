// JPEG marker list: the writer's ordering and the refusal of data no segment can hold.
#include "imageio/params/PxMarkerList.h"

#include <gtest/gtest.h>

#include <string>

using namespace imageio;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
// The identifier takes 12 bytes with its zero, so the sequence number sits at offset 12 and the
// chunk count, 2, at offset 13. The rest is filler up to 40 bytes.
std::vector<uint8_t> IccChunk(uint8_t seq) {
  auto b = Bytes(std::string("ICC_PROFILE\0", 12));
  b.push_back(seq);
  b.push_back(2);
  b.resize(40, 0x55);
  return b;
}
std::string DataText(const TPxMarkerList& l, int i) { return std::string(l.Data(i).begin(), l.Data(i).end()); }

TEST(PxMarkerList, SortPutsExifFirstAndIccChunksInSequence) {
  TPxMarkerList list;
  const auto icc2 = IccChunk(2), icc1 = IccChunk(1);
  const auto xmp = Bytes(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34));
  const auto exif = Bytes(std::string("Exif\0\0MM", 8));
  // The entries go in out of order on purpose: ICC chunk 2, XMP, ICC chunk 1, Exif, comment. Exif
  // and XMP share type 0xE1, so Sort has to look at the data to tell them apart.
  list.AddMarker(0xE2, icc2.data(), int64_t(icc2.size()));
  list.AddMarker(0xE1, xmp.data(), int64_t(xmp.size()));
  list.AddMarker(0xE2, icc1.data(), int64_t(icc1.size()));
  list.AddMarker(0xE1, exif.data(), int64_t(exif.size()));
  list.AddMarker(0xFE, "note", 4);
  list.Sort();
  ASSERT_EQ(list.Count(), 5);
  EXPECT_TRUE(list.IsExifMarker(0));
  EXPECT_EQ(list.Data(1)[0], 'h');
  EXPECT_EQ(list.MarkerType(2), 0xE2);
  // Offset 12 holds the sequence number set by IccChunk.
  EXPECT_EQ(list.Data(2)[12], 1);
  EXPECT_EQ(list.Data(3)[12], 2);
  EXPECT_EQ(DataText(list, 4), "note");
}

TEST(PxMarkerList, RefusesDataLongerThanASegmentHolds) {
  TPxMarkerList list;
  const std::vector<uint8_t> fits(TPxMarkerList::kMaxMarkerData, 1), tooLong(TPxMarkerList::kMaxMarkerData + 1, 2);
  EXPECT_EQ(list.AddMarker(0xE1, fits.data(), int64_t(fits.size())), 0);
  EXPECT_EQ(list.AddMarker(0xE1, tooLong.data(), int64_t(tooLong.size())), -1);
  // Cut to 16 bits, 70000 would be 4464 and seem to fit. It also exceeds the vector, so the length
  // must be refused before any data is read.
  EXPECT_EQ(list.AddMarker(0xE1, tooLong.data(), 70000), -1);
  EXPECT_EQ(list.AddMarker(0xE1, fits.data(), -1), -1);
  EXPECT_FALSE(list.SetMarker(0, 0xE2, tooLong.data(), int64_t(tooLong.size())));
  // InsertMarker takes the data before the type, SetMarker the type before the data. A refused
  // call of either kind leaves the stored entry as it was.
  EXPECT_FALSE(list.InsertMarker(0, tooLong.data(), 0xE2, int64_t(tooLong.size())));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.MarkerType(0), 0xE1);
  EXPECT_EQ(list.MarkerLength(0), TPxMarkerList::kMaxMarkerData);
}

TEST(PxMarkerList, EditsCopyAndLookUpEntries) {
  TPxMarkerList list;
  list.AddMarker(0xE0, "JFIF", 5);
  EXPECT_TRUE(list.InsertMarker(0, "A", 0xFE, 1));
  // The insertion at 0 moved the JFIF entry to index 1, so this call overwrites it and type 0xE0
  // is no longer found.
  EXPECT_TRUE(list.SetMarker(1, 0xED, "Photoshop", 9));
  EXPECT_EQ(list.IndexOf(0xED), 1);
  EXPECT_EQ(list.IndexOf(0xE0), -1);
  TPxMarkerList copy;
  copy.Assign(&list);
  list.DeleteMarker(0);
  // An index past the end is ignored, so just one entry goes. The copy still has two, which shows
  // that it does not share its entries with the source.
  list.DeleteMarker(7);
  EXPECT_EQ(list.Count(), 1);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(DataText(copy, 1), "Photoshop");
  EXPECT_EQ(copy.MarkerData(5), nullptr);
  // Assigning null keeps the present contents instead of clearing them.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 2);
}

}  // namespace
