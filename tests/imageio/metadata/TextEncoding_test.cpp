// UTF-16 sidecar text and single-byte Exif text become valid UTF-8.
#include "imageio/metadata/TextEncoding.h"

#include <gtest/gtest.h>

using namespace imageio;

// Checks the conversions between UTF-8, UTF-16 and single-byte text with short literal byte
// sequences, covering both byte orders, surrogate pairs and malformed input.
TEST(TextEncoding, ConvertsUtf16BothWaysWithSurrogatePairs) {
  const std::string text = "a\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80";  // a, é, 東, 😀
  const std::vector<uint8_t> le = Utf8ToUtf16LE(text);
  // U+1F600 lies beyond 16 bits and becomes the pair D83D DE00, stored low byte first.
  EXPECT_EQ(le, (std::vector<uint8_t>{'a', 0, 0xE9, 0, 0x71, 0x67, 0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(Utf16ToUtf8(le, false), text);
  std::vector<uint8_t> be(le.size());
  // Swapping each byte pair yields the big-endian form.
  for (size_t i = 0; i < le.size(); i += 2) be[i] = le[i + 1], be[i + 1] = le[i];
  EXPECT_EQ(Utf16ToUtf8(be, true), text);
}

TEST(TextEncoding, ReplacesWhatIsNotText) {
  EXPECT_EQ(Utf16ToUtf8(std::vector<uint8_t>{0x3D, 0xD8, 'b', 0}, false), "\xEF\xBF\xBD" "b");  // lone high surrogate
  EXPECT_EQ(Utf16ToUtf8(std::vector<uint8_t>{0x00, 0xDE, 'c'}, false), "\xEF\xBF\xBD");       // lone low, odd byte dropped
  EXPECT_EQ(Utf8ToUtf16LE("\xFF"), (std::vector<uint8_t>{0xFD, 0xFF}));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));  // overlong
  EXPECT_TRUE(IsValidUtf8("\xE6\x9D\xB1"));
  // The explicit length keeps the NUL inside the string; the conversion stops there.
  EXPECT_EQ(SingleByteToUtf8(std::string("Jos\xE9\0junk", 9)), "Jos\xC3\xA9");
  // Text that is already valid UTF-8 is not converted again.
  EXPECT_EQ(SingleByteToUtf8("\xE6\x9D\xB1"), "\xE6\x9D\xB1");
}
