// The JPEG segment finder walks only inside the data and stops on broken lengths.
#include "imageio/metadata/JpegSegments.h"

#include <gtest/gtest.h>

#include "tests/imageio/metadata/ImageryTestSupport.h"

using namespace imageio;
using namespace imagerytest;

namespace {

// Checks the segment finder, the splicer, the segment maker and the frame header reader on small
// files built in memory. Find gives each call a new stream over the bytes and hands out the
// segment found, for tests that need only the answer. Tests that depend on the stream position, or
// search the same data again, make their own stream. Most expected positions are written as sums
// of the parts in front of them.
bool Find(const TBytes& file, uint8_t marker, std::string_view ident, TJpegSegment* found = nullptr) {
  raster::TPxMemStream stream(file);
  TJpegSegment segment;
  const bool hit = FindJpegSegment(stream, marker, ident, segment);
  if (found) *found = segment;
  return hit;
}

}  // namespace

TEST(JpegSegments, FindsTheFirstSegmentWithTheIdentifierAndStandsAfterIt) {
  const TBytes file = Jpeg({Segment(0xE1, Bytes("Other")), Segment(0xE1, Bytes("ExifAB")), Segment(0xE1, Bytes("ExifCD"))});
  raster::TPxMemStream stream(file);
  TJpegSegment segment;
  ASSERT_TRUE(FindJpegSegment(stream, 0xE1, "Exif", segment));
  // SOI takes 2 bytes, the "Other" segment 4 + 5 = 9 and the marker 2, so the length field sits at
  // offset 13. Its value 8 counts itself and the six bytes of "ExifAB".
  EXPECT_EQ(segment.LengthPos, 2 + 9 + 2);
  EXPECT_EQ(segment.Length, 8);
  // After a hit the stream stands behind the identifier, so a caller can read the payload straight
  // away.
  uint8_t next[2];
  stream.ReadBuffer(next, 2);
  EXPECT_EQ(std::string(next, next + 2), "AB");
  // The stream has already moved past the first Exif segment, yet both are counted, so the search
  // does not depend on where the stream stands. An empty identifier matches on the marker alone.
  EXPECT_EQ(FindJpegSegments(stream, 0xE1, "Exif").size(), 2u);
  EXPECT_EQ(FindJpegSegments(stream, 0xE1, {}).size(), 3u);
}

TEST(JpegSegments, AnswersNotFoundForBrokenOrForeignData) {
  const TBytes app2 = Segment(0xE2, Bytes("ICC_PROFILE"));
  // Most cases put the wanted APP2 behind an obstacle, so a walk that jumps over the obstacle
  // would find it and fail the test. A length counts its own two bytes, which makes 2 the smallest
  // valid value. The others damage the wanted segment itself or leave it out.
  struct Case {
    const char* what;
    TBytes file;
  } cases[] = {
      {"no start of image", Concat({TBytes{0xFF, 0xD9}, app2})},
      {"empty", {}},
      {"only SOI", kSOI},
      {"length 0 would step back", Concat({kSOI, Segment(0xE0, {}, 0), app2})},
      {"length 1 would step back", Concat({kSOI, Segment(0xE0, {}, 1), app2})},
      {"length past the data", Concat({kSOI, Segment(0xE0, TBytes(4, 0), 4000), app2})},
      {"wanted segment past the data", Concat({kSOI, Segment(0xE2, Bytes("ICC_PROFILE"), 900)})},
      {"after the start of scan", Concat({kSOI, Segment(0xDA, TBytes(4, 0)), app2})},
      {"after the end of image", Concat({kSOI, TBytes{0xFF, 0xD9}, app2})},
      {"garbage instead of a marker", Concat({kSOI, TBytes{0x12, 0x34}, app2})},
      {"identifier longer than the segment", Concat({kSOI, Segment(0xE2, Bytes("ICC"))})},
      {"truncated length", Concat({kSOI, TBytes{0xFF, 0xE0, 0x00}})},
  };
  for (const Case& c : cases) EXPECT_FALSE(Find(c.file, 0xE2, "ICC_PROFILE")) << c.what;
}

TEST(JpegSegments, PassesFillBytesAndStandAloneMarkers) {
  // Three extra FF bytes precede APP0, and FF 01 and FF D3 are markers without a length field.
  // Reading a length after them would lose the walk before APP13.
  const TBytes file = Concat({kSOI, TBytes{0xFF, 0xFF, 0xFF}, Segment(0xE0, Bytes("JFIF")), TBytes{0xFF, 0x01},
                              TBytes{0xFF, 0xD3}, Segment(0xED, Bytes("Photoshop"))});
  TJpegSegment segment;
  ASSERT_TRUE(Find(file, 0xED, "Photo", &segment));
  // SOI 2, fill bytes 3, the APP0 segment 4 + 4 and two bare markers of 2 bytes each put APP13 at
  // offset 17.
  EXPECT_EQ(segment.Start(), 2 + 3 + 8 + 4);
}

TEST(JpegSegments, SpliceRemovesSegmentsAndInsertsAtTheirPlace) {
  const TBytes a = Segment(0xE2, Bytes("A")), b = Segment(0xE1, Bytes("B")), c = Segment(0xE2, Bytes("C"));
  const TBytes file = Jpeg({a, b, c});
  raster::TPxMemStream stream(file);
  const std::vector<TJpegSegment> removed = FindJpegSegments(stream, 0xE2, {});
  ASSERT_EQ(removed.size(), 2u);
  const TBytes inserted = Segment(0xE2, Bytes("NEW"));
  // The insert position counts in the original file, before anything is removed. Here it is 2, the
  // place of the first removed segment, so the new one comes before B.
  EXPECT_EQ(SpliceJpeg(file, removed, removed[0].Start(), inserted), Jpeg({inserted, b}));
  // With nothing to remove, offset 2 inserts directly behind SOI.
  EXPECT_EQ(SpliceJpeg(file, {}, 2, inserted), Jpeg({inserted, a, b, c}));

  // Fill bytes go with the segment they lead to: left behind, they would turn
  // the stray bytes after it into a marker.
  const TBytes filled = Concat({kSOI, a, TBytes{0xFF, 0xFF}, c, TBytes{0x41, 0xFF, 0xE2, 0x00, 0x02}});
  raster::TPxMemStream filledStream(filled);
  const std::vector<TJpegSegment> both = FindJpegSegments(filledStream, 0xE2, {});
  ASSERT_EQ(both.size(), 2u);
  // The first segment is 4 + 1 = 5 bytes long, so the second starts at 7, on its first fill byte,
  // and not at its own marker at 9.
  EXPECT_EQ(both[1].Start(), int64_t(2 + a.size()));
  EXPECT_EQ(SpliceJpeg(filled, both, both[0].Start(), inserted), Concat({kSOI, inserted, TBytes{0x41, 0xFF, 0xE2, 0x00, 0x02}}));
}

TEST(JpegSegments, RefusesDataLargerThanOneSegment) {
  // 65533 data bytes and the two length bytes make 65535, the largest value a 16-bit length can
  // state. The marker brings the whole segment to 65537 bytes, and one more data byte has to
  // throw.
  EXPECT_EQ(MakeJpegSegment(0xE1, TBytes(65533, 0)).size(), 65537u);
  EXPECT_THROW(MakeJpegSegment(0xE1, TBytes(65534, 0)), EImageryError);
}

TEST(JpegSegments, CountsTheComponentsOfTheFrameHeader) {
  // Precision, height, width, the count, and three bytes per component.
  const auto frame = [](uint8_t count) {
    // The count is the sixth byte. For three components the header data is 6 + 3 * 3 = 15 bytes
    // long.
    TBytes data{8, 0, 16, 0, 16, count};
    data.resize(data.size() + size_t(count) * 3, 1);
    return data;
  };
  // 0 stands for "no usable frame". C4 lies among the frame markers C0 to CF but carries Huffman
  // tables, so a plain range test would take its data for a frame. The frame announcing 4000 bytes
  // answers 0 although its count byte is present.
  struct Case {
    const char* what;
    TBytes file;
    int32_t components;
  } cases[] = {
      {"baseline colour", Jpeg({Segment(0xE0, Bytes("JFIF")), Segment(0xC0, frame(3))}), 3},
      {"progressive grey", Jpeg({Segment(0xC2, frame(1))}), 1},
      {"CMYK after Huffman tables, which are no frame",
       Jpeg({Segment(0xC4, TBytes(8, 4)), Segment(0xC0, frame(4))}), 4},
      {"no frame before the scan", Concat({kSOI, Segment(0xDA, TBytes(10, 0)), Segment(0xC0, frame(3))}), 0},
      {"frame cut before its count", Jpeg({Segment(0xC0, TBytes{8, 0, 16, 0, 16})}), 0},
      {"frame running past the data", Concat({kSOI, Segment(0xC0, frame(3), 4000)}), 0},
      {"not a JPEG", Concat({TBytes{0x89, 0x50}, Segment(0xC0, frame(3))}), 0},
  };
  for (const Case& c : cases) {
    raster::TPxMemStream stream(c.file);
    EXPECT_EQ(JpegFrameComponents(stream), c.components) << c.what;
  }
}
