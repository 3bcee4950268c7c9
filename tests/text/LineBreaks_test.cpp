// Where lines may end: the Unicode line-breaking opportunities of each script, with the split
// set's characters breaking on top, and the character boundaries a cut word keeps to.
#include "text/LineBreaks.h"

#include <gtest/gtest.h>

#include "text/SubtitleMap.h"
#include "platform/Utf8.h"

namespace {

std::vector<size_t> Positions(const std::vector<uint8_t>& flags) {
  std::vector<size_t> at;
  for (size_t e = 0; e < flags.size(); ++e)
    if (flags[e]) at.push_back(e);
  return at;
}

TEST(LineBreaks, OpportunitiesInEachScript) {
  struct TCase {
    const char* Name;
    const char* Text;
    std::vector<size_t> Expected;  // line ends, in characters
  };
  const TCase cases[] = {
      // Hyphens and commas of the split set break on top of the Unicode rules ("1,000" would not).
      {"latin", "well-known, 1,000 x", {5, 11, 12, 14, 18}},
      {"latin without breaks", "word", {}},
      // Letters whose low byte is a split character's (U+043A, U+043B) break nothing.
      {"cyrillic", "Москва красивый город", {7, 16}},
      {"cjk", "中文字符", {1, 2, 3}},
      {"cjk closing punctuation stays", "中文。字", {1, 3}},
      {"thai words", "สวัสดีครับ", {6}},
      {"arabic", "مرحبا بالعالم", {6}},
      {"hebrew", "שלום עולם", {5}},
  };
  for (const TCase& c : cases) {
    const std::u32string text = platform::ToUtf32(c.Text);
    EXPECT_EQ(Positions(stt::LineBreakOpportunities(text, stt::DefaultSplitCharset())), c.Expected) << c.Name;
  }
  EXPECT_TRUE(stt::LineBreakOpportunities(U"", stt::DefaultSplitCharset()) == std::vector<uint8_t>{0});
}

TEST(LineBreaks, CharacterBoundariesKeepMarksAndVowelSignsWithTheirBase) {
  const struct {
    const char* Text;
    std::vector<size_t> Expected;
  } cases[] = {
      {"e\u0301a", {0, 2, 3}},  // e with a combining acute, then a
      {"\u0915\u093F\u0916", {0, 2, 3}},  // Devanagari ka with the vowel sign i, then kha
      {"\U0001F600x", {0, 1, 2}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Positions(stt::CharacterBoundaries(platform::ToUtf32(c.Text))), c.Expected) << c.Text;
}

// The runs of a line (each marked up on its own) shown left to right: the line is ordered as one
// text, so a run whose text changes direction comes apart where the order needs it.
TEST(LineBreaks, PiecesOfALineFollowTheBidirectionalOrder) {
  const std::u32string shalom = U"\u05E9\u05DC\u05D5\u05DD ", olam = U"\u05E2\u05D5\u05DC\u05DD";
  using P = stt::TVisualPiece;
  const struct {
    const char* Name;
    std::vector<std::u32string_view> Runs;
    bool RightToLeft;
    std::vector<P> Expected;  // empty: the logical order stands
  } cases[] = {
      {"latin", {U"one ", U"two"}, false, {}},
      {"latin in a right-to-left paragraph", {U"one ", U"two"}, true, {P{0, 0, 4, false}, P{1, 0, 3, false}}},
      {"hebrew words after latin", {U"abc ", shalom, olam}, false, {P{0, 0, 4, false}, P{2, 0, 4, true}, P{1, 0, 5, true}}},
      {"hebrew words in a right-to-left paragraph", {shalom, olam}, true, {P{1, 0, 4, true}, P{0, 0, 5, true}}},
      {"latin after hebrew in a right-to-left paragraph", {shalom, U"abc"}, true, {P{1, 0, 3, false}, P{0, 0, 5, true}}},
      // "abc alef-bet" + "gimel-dalet def": the Hebrew letters of both runs read as one word.
      {"a hebrew word across two runs",
       {U"abc \u05D0\u05D1", U"\u05D2\u05D3 def"},
       false,
       {P{0, 0, 4, false}, P{1, 0, 2, true}, P{0, 4, 6, true}, P{1, 2, 6, false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(stt::VisualPieces(c.Runs, c.RightToLeft), c.Expected) << c.Name;
}

}  // namespace
