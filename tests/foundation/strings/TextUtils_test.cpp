/*
 * Checks the text helpers: named placeholders, text between two characters, file name suffixes,
 * separators, line splitting and byte sizes. Several helpers work on the caller's variable: the
 * splitters return the piece cut off and leave the rest in the text, and ExtractBetweenChars moves
 * a position forward, so both suit loops. The size tests depend on the shared format settings and
 * unit names, which are saved and put back around them.
 */
#include "foundation/strings/TextUtils.h"

#include <gtest/gtest.h>

#include "foundation/strings/SafeFormat.h"
#include "foundation/strings/Utf8.h"

namespace {

using namespace foundation;

// Needed where a result contains a decimal point, such as 1.50 KB; the other tests here do without
// it.
class PinnedLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    fSaved = FormatSettings();
    SetFormatSettings({".", ",", "$"});
  }
  void TearDown() override { SetFormatSettings(fSaved); }
  TFormatSettings fSaved;
};

TEST(FormatNamedParams, NamesFromTheHeaderAreReplacedByPosition) {
  EXPECT_EQ(FormatNamedParams("{file,count}Loaded {file} ({count} images)", {"a.jpg", "3"}),
            "Loaded a.jpg (3 images)");
  // Text before the header is dropped. Names are parted by spaces or commas, and the quoted c,d is
  // one name, so it takes the third value. The unknown {x} stays as written.
  EXPECT_EQ(FormatNamedParams("skip{a b \"c,d\"}{c,d}-{b}-{a}-{x}", {"1", "2", "3"}), "3-2-1-{x}");
  // A name without a value becomes empty text, whereas an unclosed header, further down, empties
  // the whole result.
  EXPECT_EQ(FormatNamedParams("{a,b}{a}|{b}", {"only"}), "only|");
  EXPECT_EQ(FormatNamedParams("no braces", {"x"}), "no braces");
  EXPECT_EQ(FormatNamedParams("{} empty header", {"x"}), "{} empty header");
  EXPECT_EQ(FormatNamedParams("{unclosed", {"x"}), "");
  // An argument that holds a placeholder is not replaced a second time.
  EXPECT_EQ(FormatNamedParams("{a,b}{a}{b}", {"{b}", "B"}), "{b}B");
}

TEST(ExtractBetweenChars, TakesTheTextBetweenTheCharactersAndAdvances) {
  std::string_view text = "x[one]y[two";
  size_t pos = 0;
  EXPECT_EQ(ExtractBetweenChars(text, pos, '[', ']'), "one");
  // The position ends just behind the closing character: the bracket is at index 5, so the next
  // search starts at 6. Without a closing character the rest of the text is taken.
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(ExtractBetweenChars(text, pos, '[', ']'), "two");
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(ExtractBetweenChars(text, pos, '[', ']'), "");
}

TEST(InsertBeforeExtension, OnlyTheFileNamePartIsSearched) {
  EXPECT_EQ(InsertBeforeExtension("log.txt", "_PID12"), "log_PID12.txt");
  EXPECT_EQ(InsertBeforeExtension("/tmp/a.b.c", "_1"), "/tmp/a.b_1.c");
  // A dot in a folder name is no extension.
  EXPECT_EQ(InsertBeforeExtension("/home/my.dir/log", "_PID12"), "/home/my.dir/log_PID12");
  EXPECT_EQ(InsertBeforeExtension("log", "_2"), "log_2");
}

TEST(AddTrailingBackslash, AppendsTheSeparatorOnce) {
  EXPECT_EQ(AddTrailingBackslash(""), "");
  EXPECT_EQ(AddTrailingBackslash("/tmp"), "/tmp/");
  EXPECT_EQ(AddTrailingBackslash("/tmp/"), "/tmp/");
}

TEST(SplitText, NearPosLooksBackAndForthForABreak) {
  std::string text = "abcdef ghij";
  // The space at the break is dropped from both parts.
  EXPECT_EQ(SplitTextNearPos(text, " ", 4, 10), "abcdef");
  EXPECT_EQ(text, "ghij");
  text = "ab cdefghij";  // the break behind the position comes first at equal distance
  EXPECT_EQ(SplitTextNearPos(text, " ", 3, 10), "ab");
  text = "abcdefghij";  // no break: hyphenated at the position
  EXPECT_EQ(SplitTextNearPos(text, " ", 4, 10), "abcd-");
  EXPECT_EQ(text, "efghij");
  text = "short";
  EXPECT_EQ(SplitTextNearPos(text, " ", 9, 10), "short");
  EXPECT_EQ(text, "");
}

TEST(SplitText, BeforePosTakesTheLastBreakUpToTheWidth) {
  std::string text = "abcdefghij";
  // No break exists, so the word is cut after six characters, between the two given widths 4 and
  // 8, and gets a hyphen.
  EXPECT_EQ(SplitTextBeforePos(text, " ", 4, 8), "abcdef-");
  EXPECT_EQ(text, "ghij");
  text = "ab cd ef gh";
  // Breaks stand at characters 3, 6 and 9; the one at 6 is the last within the width 7, so the
  // earlier one is passed over.
  EXPECT_EQ(SplitTextBeforePos(text, " ", 3, 7), "ab cd");
  EXPECT_EQ(text, "ef gh");
}

TEST(SplitText, EveryCutRemovesAtLeastOneCharacterSoCallersEnd) {
  // Positions of 0 or below once cut nothing and left the caller cutting for ever.
  for (int position : {0, -3}) {
    std::string text = "abcdef";
    int rounds = 0;
    // Six characters need at most six cuts if each removes one. The limit of 100 turns a cut that
    // removes nothing into a failed check instead of an endless loop.
    while (!text.empty() && rounds < 100) {
      SplitTextNearPos(text, " ", position, 10);
      ++rounds;
    }
    EXPECT_LT(rounds, 100) << position;
    text = "abcdef";
    rounds = 0;
    while (!text.empty() && rounds < 100) {
      SplitTextBeforePos(text, " ", position, position);
      ++rounds;
    }
    EXPECT_LT(rounds, 100) << position;
  }
}

TEST(SplitText, CharactersAreCountedNotBytes) {
  std::string text = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // four e-acute
  EXPECT_EQ(SplitTextNearPos(text, " ", 2, 10), "\xC3\xA9\xC3\xA9-");
  EXPECT_EQ(text, "\xC3\xA9\xC3\xA9");
  // Bytes that are not valid UTF-8 come through the trip to UTF-32 and back unchanged.
  EXPECT_EQ(FromUtf32(ToUtf32("ok \xff\xC3 bytes")), "ok \xff\xC3 bytes");
}

TEST_F(PinnedLocale, ByteSizesPickTheirUnitAndKeepTheSign) {
  struct Case {
    int64_t count;
    const char* expected;
  } cases[] = {
      {0, "0 bytes"},
      {512, "512 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1022976, "999.00 KB"},
      {1048575, "1023 KB"},
      {1048576, "1.00 MB"},
      {1536LL << 40, "1536 TB"},
      {-2048, "-2048 bytes"},  // space gained is shown signed, not as a huge number
  };
  // From 1000 of a unit on, the decimals go and the value is cut, not rounded: 1048575 bytes are
  // 1023.999 KB and show as 1023 KB. TB is the largest unit, so 1536 TB stays as it is.
  for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.count), c.expected) << c.count;
}

TEST_F(PinnedLocale, MegaBytesAndTranslatedUnits) {
  EXPECT_EQ(FormatMegaBytes(524288), "0.5 MB");
  EXPECT_EQ(FormatMegaBytes(5 * 1048576 + 1), "5 MB");
  // The unit names are shared by later tests, so they are put back at the end.
  auto saved = ByteSizeUnits();
  SetByteSizeUnits({"octets", "Ko", "Mo", "Go", "To"});
  EXPECT_EQ(FormatByteSize(1536), "1.50 Ko");
  SetByteSizeUnits(saved);
}

}  // namespace
