// DICOM element list: value representations, terminated copies and ranges.
#include "imageio/params/PxDICOMTags.h"

#include <gtest/gtest.h>

using namespace imageio;

TEST(PxDICOMTags, KeepsTwoLetterTypesAndTerminatedCopies) {
  TPxDICOMTags tags;
  EXPECT_EQ(tags.AddTag(0x0010, 0x0010, "PN", "Doe^John", 8), 0);
  // The three-letter type OBX is stored as two zero bytes, while the element itself is still
  // added. Its data gets one extra zero byte, so the two bytes passed in are kept as {1, 2, 0}.
  EXPECT_EQ(tags.AddTag(0x7FE0, 0x0010, "OBX", "\1\2", 2), 1);
  EXPECT_EQ(tags.AddTag(0x0008, 0x0060, "CS", "MR", -1), 2);
  EXPECT_EQ(std::string(tags.GetTag(0)->DataType, 2), "PN");
  EXPECT_EQ(std::string(tags.GetTag(1)->DataType, 2), std::string("\0\0", 2));
  EXPECT_EQ(tags.GetTag(1)->Data, (std::vector<uint8_t>{1, 2, 0}));
  EXPECT_EQ(tags.GetTag(2)->DataLen, 0);
  EXPECT_EQ(tags.GetTagString(0), "Doe^John");
  EXPECT_EQ(tags.GetTagString(2), "");
  EXPECT_EQ(tags.GetTagString(3), "");
  EXPECT_EQ(tags.GetTag(-1), nullptr);
  EXPECT_EQ(tags.IndexOf(0x7FE0, 0x0010), 1);
  EXPECT_EQ(tags.IndexOf(0x7FE0, 0x0011), -1);

  TPxDICOMTags copy;
  copy.Assign(&tags);
  // Changing the source after Assign shows that the copy holds its own elements. Index 9 is out of
  // range and must leave the count at 2.
  tags.DeleteTag(0);
  tags.DeleteTag(9);
  EXPECT_EQ(tags.Count(), 2);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.GetTagString(0), "Doe^John");
}
