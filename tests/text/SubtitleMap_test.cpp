// Line layout on measured trees (block size, alignment, breaking and wrapping, clipping) and
// the level-map renderer (colour levels, outline and shadow growth, the subtitle rectangle).
#include "text/SubtitleMap.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "platform/Utf8.h"
#include "tests/imageio/LargestAllocation.h"
#include "tests/text/PlainStyle.h"

namespace {

using namespace stt;
using stttest::PlainStyle;

// The text of each line after text preparation (and measuring and wrapping when a frame is given).
std::vector<std::string> Lines(TSubtitleMap8& map, bool wrap) {
  map.ParseText();
  if (wrap) {
    map.ComputeSize();
    map.WrapLines();
    map.CleanBlanks();
  }
  std::vector<std::string> lines;
  for (const std::u32string& line : CollectLines(map.Block())) lines.push_back(platform::FromUtf32(line));
  return lines;
}

// The lines of a text wrapped at the end of lines to a frame's width, at a font height, in one
// drawing path.
std::vector<std::string> WrappedLines(const std::string& text, int64_t width, bool gdi, int32_t height) {
  TTypeSettingEntry style;
  PlainStyle(style, height, gdi);
  style.SetWrapStyle(WS_EOL_WORDWRAP);
  style.SetRenderResX(uint16_t(width));
  TSubtitleMap8 map(&style);
  map.SetText(text);
  return Lines(map, true);
}

// The lines of a text after text preparation and breaking by character count.
std::vector<std::string> BrokenLines(E_Wrap_Style wrap, int32_t lineBreak, const char* text) {
  TTypeSettingEntry style;
  PlainStyle(style);
  style.SetWrapStyle(wrap);
  style.SetLineBreak(uint16_t(lineBreak));
  TSubtitleMap8 map(&style);
  map.SetText(text);
  return Lines(map, false);
}

TEST(LineLayout, TextPreparationAndCharacterCountBreaking) {
  struct TCase {
    E_Wrap_Style Wrap;
    int32_t LineBreak;
    const char* Text;
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {WS_EOL_WORDWRAP, 10, "aaaa bbbb cccc", {"aaaa bbbb ", "cccc"}},
      {WS_NO_WORDWRAP, 80, "A\\nB", {"A", "B"}},
      {WS_EOL_WORDWRAP, 80, "A\\nB", {"A B"}},
      {WS_EOL_WORDWRAP, 80, "A\\NB", {"A", "B"}},
      {WS_SMART_EVEN, 80, "A\\NB", {"A B"}},
      {WS_BOTTOM_WIDER, 10, "aaaa bbbb cccc\\Ndd", {"aaaa bbbb cccc dd"}},
      {WS_SMART_EVEN, 0, "aaaa bbbb cccc dddd eeee ffff", {"aaaa bbbb cccc dddd eeee ffff"}},
      {WS_SMART_EVEN, 10, "aaaa bbbb cccc dddd", {"aaaa bbbb ", "cccc dddd"}},
      {WS_EOL_WORDWRAP, 10, "<b>aaaa</b> bbbb cccc", {"aaaa bbbb ", "cccc"}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(BrokenLines(c.Wrap, c.LineBreak, c.Text), c.Expected) << c.Text << " wrap " << c.Wrap;
  }
}

// Breaking by character count ends lines where the pixel wrapping may end them: between CJK
// ideographs and around a dash as the Unicode rules allow, after the split set's characters, and
// inside a word only when nothing else is in reach.
TEST(LineLayout, CharacterCountBreaksAtTheWrappingsOpportunities) {
  const struct {
    E_Wrap_Style Wrap;
    int32_t LineBreak;
    std::u32string Text;
    std::vector<std::u32string> Expected;
  } cases[] = {
      {WS_EOL_WORDWRAP, 10, U"aaaa bbbb cccc", {U"aaaa bbbb", U"cccc"}},
      {WS_EOL_WORDWRAP, 4, U"\u4E2D\u6587\u5B57\u4F53\u6392\u7248\u6D4B\u8BD5",
       {U"\u4E2D\u6587\u5B57\u4F53", U"\u6392\u7248\u6D4B\u8BD5"}},
      {WS_EOL_WORDWRAP, 6, U"aaaa\u2014bbbb", {U"aaaa\u2014", U"bbbb"}},
      {WS_EOL_WORDWRAP, 6, U"aaaa,bbbb", {U"aaaa,", U"bbbb"}},
      {WS_EOL_WORDWRAP, 6, U"aaaaaaaaaa", {U"aaaa-", U"aaaaaa"}},
      // Smart-even looks first just after character n div 2 + 1.
      {WS_SMART_EVEN, 8, U"\u4E2D\u6587\u5B57\u4F53\u6392\u7248\u6D4B\u8BD5\u6587\u5B57",
       {U"\u4E2D\u6587\u5B57\u4F53\u6392\u7248\u6D4B", U"\u8BD5\u6587\u5B57"}},
      {WS_EOL_WORDWRAP, 8, U"\u041C\u043E\u0441\u043A\u0432\u0430 \u043A\u0440\u0430\u0441\u0438\u0432\u044B\u0439",
       {U"\u041C\u043E\u0441\u043A\u0432\u0430", U"\u043A\u0440\u0430\u0441\u0438\u0432\u044B\u0439"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BreakLines({c.Text}, c.Wrap, c.LineBreak, DefaultSplitCharset()), c.Expected)
        << platform::FromUtf32(c.Text) << " wrap " << c.Wrap;
}

// The tree's lines after breaking by character count are the broken lines themselves: a line
// that ends after an ideograph or a hyphen keeps nothing of the next one (only a blank the line
// was cut at stays at its end), however many lines follow and whatever tags the text holds.
TEST(LineLayout, CharacterCountBreaksLeaveEachLineItsOwnCharacters) {
  const struct {
    E_Wrap_Style Wrap;
    int32_t LineBreak;
    const char* Text;
    std::vector<std::string> Expected;
  } cases[] = {
      {WS_EOL_WORDWRAP, 4, "\u4E2D\u6587\u5B57\u7B26\u3002\u6392\u7248\u6D4B\u8BD5\u3002\u4E2D\u6587\u5B57\u7B26\u3002",
       {"\u4E2D\u6587\u5B57", "\u7B26\u3002\u6392\u7248", "\u6D4B\u8BD5\u3002\u4E2D", "\u6587\u5B57\u7B26\u3002"}},
      {WS_EOL_WORDWRAP, 6, "well-known well-known", {"well-", "known ", "well-", "known"}},
      {WS_EOL_WORDWRAP, 6, "<b>well-</b>known <i>well-known</i>", {"well-", "known ", "well-", "known"}},
      {WS_EOL_WORDWRAP, 6, "aaaa,bbbb,cccc", {"aaaa,", "bbbb,", "cccc"}},
      {WS_EOL_WORDWRAP, 10, "aaaa bbbb   cccc", {"aaaa bbbb   ", "cccc"}},
      {WS_SMART_EVEN, 8, "\u4E2D\u6587\u5B57\u4F53\u6392\u7248\u6D4B\u8BD5\u6587\u5B57",
       {"\u4E2D\u6587\u5B57\u4F53\u6392\u7248\u6D4B", "\u8BD5\u6587\u5B57"}},
      // A word cut without an opportunity in reach ("four-f" and "-"): the line keeps what it cut.
      {WS_TOP_WIDER, 8, "one-two-three-four-five", {"one-two-", "three-", "four-f", "ive"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BrokenLines(c.Wrap, c.LineBreak, c.Text), c.Expected) << c.Text << " wrap " << c.Wrap;
  }
}

TEST(LineLayout, SplitEscapesByWrapStyle) {
  const auto pieces = [](const char* text, E_Wrap_Style wrap) {
    std::vector<std::string> out;
    for (const auto& piece : SplitEscapes(platform::ToUtf32(text), wrap)) out.push_back(platform::FromUtf32(piece));
    return out;
  };
  EXPECT_EQ(pieces("a\\Nb\\nc\\\\d", WS_EOL_WORDWRAP), (std::vector<std::string>{"a", "b c\\d"}));
  EXPECT_EQ(pieces("a\\Nb\\nc", WS_NO_WORDWRAP), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(pieces("a\\Nb\\x", WS_SMART_EVEN), (std::vector<std::string>{"a b\\x"}));
  EXPECT_EQ(pieces("", WS_SMART_EVEN), (std::vector<std::string>{""}));
}

TEST(LineLayout, AWordWiderThanTheFrameIsCutAtItsLongestFittingPrefix) {
  const platform::TFontDesc font{"DejaVu Sans", -20, 0};
  for (int64_t fit : {int64_t(1), int64_t(4)}) {
    const int64_t width = fit == 1 ? 1 : platform::GdiTextExtent(font, U"abcd", 0).cx;
    TTypeSettingEntry style;
    PlainStyle(style);
    style.SetWrapStyle(WS_EOL_WORDWRAP);
    style.SetRenderResX(uint16_t(width));
    TSubtitleMap8 map(&style);
    map.SetText("abcdefghij");
    const std::vector<std::string> lines = Lines(map, true);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string("abcdefghij").substr(0, size_t(fit))) << width;
  }
}

TEST(LineLayout, WrappingBreaksAtBlanksAndNarrowsInTopWiderMode) {
  const platform::TFontDesc font{"DejaVu Sans", -20, 0};
  TTypeSettingEntry style;
  PlainStyle(style);
  style.SetWrapStyle(WS_SMART_EVEN);
  style.SetRenderResX(uint16_t(platform::GdiTextExtent(font, U"three four", 0).cx + 2));
  TSubtitleMap8 map(&style);
  map.SetText("one two three four");
  EXPECT_EQ(Lines(map, true), (std::vector<std::string>{"one two", "three four"}));
}

// Words each in a tag of its own break at the blanks between the tags, where the same words in
// one run break, on both drawing paths; a word wider than a whole line goes to a line of its own
// and is cut there.
TEST(LineLayout, WordsInTagsOfTheirOwnBreakOnlyBetweenWords) {
  const auto wrap = [](const std::string& text, int64_t width, bool gdi) { return WrappedLines(text, width, gdi, -36); };
  const std::vector<std::string> words = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                                          "golf", "hotel", "india", "juliet", "kilo", "lima"};
  std::string tagged, plain, boldBlanks;
  for (const std::string& word : words) {
    tagged += (tagged.empty() ? "<b>" : " <b>") + word + "</b>";
    boldBlanks += (boldBlanks.empty() ? "<b>" : "<b> </b><b>") + word + "</b>";
    plain += (plain.empty() ? "" : " ") + word;
  }
  for (bool gdi : {true, false})
    for (int64_t width : {500, 330, 240}) {
      // The blanks between the tags are narrower than bold ones: the same lines as the one bold
      // run where that makes no difference (in the frame of 500), and with bold blanks between
      // the tags in every frame (a blank that does not fit hangs past the line's end in a run of
      // its own as in the one run).
      const std::vector<std::string> lines = wrap(tagged, width, gdi);
      EXPECT_GE(lines.size(), 3u) << width;
      const std::vector<std::string> oneRun = wrap("<b>" + plain + "</b>", width, gdi);
      if (width == 500) {
        EXPECT_EQ(lines, oneRun) << "gdi " << gdi;
      }
      EXPECT_EQ(wrap(boldBlanks, width, gdi), oneRun) << "gdi " << gdi << " in " << width;
      std::string joined;
      for (const std::string& line : lines) {
        EXPECT_NE((" " + plain + " ").find(" " + line + " "), std::string::npos) << line << " " << width;
        joined += (joined.empty() ? "" : " ") + line;
      }
      EXPECT_EQ(joined, plain);
    }
  // "supercalifragilistic" is wider than the frame: alone on its lines, cut inside.
  for (bool gdi : {true, false}) {
    const std::vector<std::string> lines = wrap("<b>alpha</b> <b>supercalifragilistic</b> <b>echo</b>", 240, gdi);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "alpha");
    EXPECT_EQ(lines.back(), "echo");
    std::string cut;
    for (size_t i = 1; i + 1 < lines.size(); ++i) cut += lines[i];
    EXPECT_EQ(cut, "supercalifragilistic") << gdi;
  }
}

// A word made of several runs is whole from one break opportunity to the next: when it does not
// fit the rest of a line that held something before it began, it goes whole to the next line,
// on both drawing paths, as the same word in one run does; a word wider than a whole line is cut
// at its longest fitting prefix, not at a run's edge.
TEST(LineLayout, AWordOfSeveralRunsBreaksOnlyWhereTheSameWordInOneRunBreaks) {
  const auto wrap = [](const std::string& text, int64_t width, bool gdi) { return WrappedLines(text, width, gdi, -36); };
  const auto repeated = [](const std::string& piece, int32_t count) {
    std::string text;
    for (int32_t i = 0; i < count; ++i) text += (i ? " " : "") + piece;
    return text;
  };
  const struct {
    std::string Tagged, Plain;
    int64_t Width;
    bool SameLines;  // the runs' fonts are the plain text's: the very same lines
  } cases[] = {
      {repeated("Photo<font color=\"#010101\">graphy</font> is art.", 3), repeated("Photography is art.", 3), 330, true},
      {repeated("<i>al</i><b>pha</b> bravo", 4), repeated("alpha bravo", 4), 330, false},
      {repeated("<b>al</b><i>pha</i> <b>bra</b>vo", 4), repeated("alpha bravo", 4), 240, false},
  };
  for (bool gdi : {true, false})
    for (const auto& c : cases) {
      const std::vector<std::string> lines = wrap(c.Tagged, c.Width, gdi);
      EXPECT_GE(lines.size(), 3u) << c.Tagged;
      if (c.SameLines) {
        EXPECT_EQ(lines, wrap(c.Plain, c.Width, gdi)) << c.Tagged << " gdi " << gdi;
      }
      std::string joined;
      for (const std::string& line : lines) {
        EXPECT_NE((" " + c.Plain + " ").find(" " + line + " "), std::string::npos)
            << "\"" << line << "\" of " << c.Tagged << " gdi " << gdi;
        joined += (joined.empty() ? "" : " ") + line;
      }
      EXPECT_EQ(joined, c.Plain) << "gdi " << gdi;
    }
  // A word of two runs wider than the frame, alone on its line: its first line is the longest
  // prefix that fits, past the edge between the runs.
  for (bool gdi : {true, false}) {
    const std::vector<std::string> lines = wrap("<b>super</b>califragilistic", 240, gdi);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_GT(lines[0].size(), 5u) << lines[0] << " gdi " << gdi;
    std::string cut;
    for (const std::string& line : lines) cut += line;
    EXPECT_EQ(cut, "supercalifragilistic");
  }
}

// A blank that does not fit the rest of a line hangs past its end: it is not drawn and makes no
// line of its own, in a run of its own or inside a run, on both paths. (In the narrowest frames
// "bravo" alone is wider than a line and is cut.)
TEST(LineLayout, ABlankThatDoesNotFitMakesNoEmptyLine) {
  for (bool gdi : {true, false})
    for (const char* text : {"<b>alpha bravo</b>", "<b>alpha</b> <b>bravo</b>", "<b>alpha </b>bravo"})
      for (int64_t width = 114; width <= 122; ++width) {
        const std::vector<std::string> lines = WrappedLines(text, width, gdi, -36);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "alpha") << text << " in " << width << " gdi " << gdi;
        std::string rest;
        for (size_t i = 1; i < lines.size(); ++i) {
          EXPECT_FALSE(lines[i].empty()) << text << " in " << width << " gdi " << gdi << ": line " << i << " empty";
          rest += lines[i];
        }
        EXPECT_EQ(rest, "bravo") << text << " in " << width << " gdi " << gdi;
      }
}

// The width a text takes on one line.
int64_t OneLineWidth(const std::string& text, bool gdi, int32_t height) {
  TTypeSettingEntry style;
  PlainStyle(style, height, gdi);
  style.SetWrapStyle(WS_NO_WORDWRAP);
  style.SetRenderResX(4000);
  TSubtitleMap8 map(&style);
  map.SetText(text);
  map.PrepareText();
  TDrawContext context;
  TRectRecord rect;
  EXPECT_TRUE(map.PrepareLines(context, rect, false));
  return rect.Width;
}

// A text fits a line exactly as wide as itself: at its own width two words make one line, at one
// pixel less two; and the first two of three words fill a line exactly their width.
TEST(LineLayout, ATextFitsALineExactlyItsOwnWidth) {
  for (bool gdi : {true, false}) {
    const int64_t two = OneLineWidth("alpha bravo", gdi, -20);
    ASSERT_GT(two, 0);
    EXPECT_EQ(WrappedLines("alpha bravo", two, gdi, -20), (std::vector<std::string>{"alpha bravo"})) << gdi;
    EXPECT_EQ(WrappedLines("alpha bravo", two - 1, gdi, -20), (std::vector<std::string>{"alpha", "bravo"})) << gdi;
    const std::vector<std::string> three = WrappedLines("alpha bravo charlie", two, gdi, -20);
    ASSERT_FALSE(three.empty());
    EXPECT_EQ(three[0], "alpha bravo") << gdi;
    EXPECT_EQ(WrappedLines("alpha bravo charlie", two - 1, gdi, -20)[0], "alpha") << gdi;
  }
}

// Margins wider than the frame leave no room at all: every line takes one character (a blank
// after it hanging past its end) and wrapping ends. Run in a child whose address space is held
// to a little over what it has: a wrap whose cuts made no progress would grow without end and
// fail there instead of taking the machine's memory.
TEST(LineLayout, WrappingWithNoRoomAtAllTakesACharacterALineAndEnds) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream status("/proc/self/status");
    const std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
    const size_t at = text.find("VmSize:");
    if (at == std::string::npos) ::_exit(2);
    const rlim_t mapped = rlim_t(std::strtoull(text.c_str() + at + 7, nullptr, 10)) * 1024;
    const rlimit held{mapped + (rlim_t(512) << 20), mapped + (rlim_t(512) << 20)};
    if (::setrlimit(RLIMIT_AS, &held) != 0) ::_exit(3);
    for (bool gdi : {true, false})
      for (E_Wrap_Style wrap : {WS_EOL_WORDWRAP, WS_TOP_WIDER}) {
        TTypeSettingEntry style;
        PlainStyle(style, -20, gdi);
        style.SetWrapStyle(wrap);
        style.SetRenderResX(10);
        style.SetLeftMargin(30);
        TSubtitleMap8 map(&style);
        map.SetText("ab cd");
        if (Lines(map, true) != std::vector<std::string>{"a", "b", "c", "d"}) ::_exit(4);
      }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A frame one letter wider than "aaaa<c>": each break character ends the line after itself, as
// an ideograph does by the Unicode rules, where any other character lets the longest fitting
// prefix take a letter of the next word (letters whose low byte is a break character's among
// them: U+043A, U+043B).
TEST(LineLayout, WrappingBreaksAfterEachBreakCharacterAndOnlyThere) {
  const platform::TFontDesc font{"DejaVu Sans", -20, 0};
  const std::string breaking[] = {"\t", " ", ",", "-", ".", ":", ";", "\u4E2D"};
  const std::string other[] = {"_", "x", "\u043A", "\u043B"};
  std::vector<std::pair<std::string, bool>> cases;
  for (const std::string& c : breaking) cases.emplace_back(c, true);
  for (const std::string& c : other) cases.emplace_back(c, false);
  for (const auto& [c, breaks] : cases) {
    const std::string head = "aaaa" + c;
    TTypeSettingEntry style;
    PlainStyle(style);
    style.SetWrapStyle(WS_EOL_WORDWRAP);
    style.SetRenderResX(uint16_t(platform::GdiTextExtent(font, platform::ToUtf32(head + "b"), 0).cx + 1));
    TSubtitleMap8 map(&style);
    map.SetText(head + "bbbb");
    const std::vector<std::string> lines = Lines(map, true);
    ASSERT_EQ(lines.size(), 2u) << c;
    if (breaks) {
      EXPECT_EQ(lines[1], "bbbb") << c;
      EXPECT_EQ(lines[0].find('b'), std::string::npos) << c;
    } else {
      EXPECT_EQ(lines[0], head + "b") << c;
    }
  }
}

// Wrapping in other scripts: Cyrillic at its blanks only, CJK between ideographs so that each
// line but the last is filled to within one ideograph, Thai between its words.
TEST(LineLayout, WrappingFollowsTheBreakRulesOfEachScript) {
  const platform::TFontDesc font{"DejaVu Sans", -20, 0};
  const auto wrap = [](const std::string& text, int64_t width, bool gdi) { return WrappedLines(text, width, gdi, -20); };
  const std::string cyrillic = "\u041C\u043E\u0441\u043A\u0432\u0430 \u043A\u0440\u0430\u0441\u0438\u0432\u044B\u0439 "
                               "\u0433\u043E\u0440\u043E\u0434 \u0447\u0435\u043B\u043E\u0432\u0435\u043A";
  const int64_t longestWord = platform::GdiTextExtent(font, platform::ToUtf32("\u0447\u0435\u043B\u043E\u0432\u0435\u043A "), 0).cx;
  for (bool gdi : {true, false})
    for (const std::string& line : wrap(cyrillic, longestWord + 20, gdi)) {
      const std::u32string text = platform::ToUtf32(line);
      // Every line holds whole words.
      EXPECT_TRUE(cyrillic.find(line) == 0 || cyrillic.find(" " + line) != std::string::npos) << line;
      EXPECT_FALSE(text.empty());
    }
  // Thirty ideographs in a frame a little over seven wide.
  std::string cjk;
  for (int i = 0; i < 30; ++i) cjk += i % 2 ? "\u6587" : "\u4E2D";
  const int64_t ideograph = platform::GdiTextExtent(font, U"\u4E2D", 0).cx;
  ASSERT_GT(ideograph, 10);
  const std::vector<std::string> lines = wrap(cjk, 7 * ideograph + ideograph / 2, true);
  ASSERT_EQ(lines.size(), 5u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(platform::ToUtf32(lines[i]).size(), 7u) << i;
  EXPECT_EQ(platform::ToUtf32(lines.back()).size(), 2u);
  // Thai: two words, a frame that holds the first only.
  const std::string thai = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A";
  const int64_t first = platform::GdiTextExtent(font, platform::ToUtf32(thai.substr(0, 18)), 0).cx;
  EXPECT_EQ(wrap(thai, first + 2, true), (std::vector<std::string>{thai.substr(0, 18), thai.substr(18)}));
}

TEST(LineLayout, TopWiderWrappingNeverWidensALine) {
  TTypeSettingEntry style;
  PlainStyle(style);
  style.SetWrapStyle(WS_TOP_WIDER);
  style.SetLineBreak(0);
  style.SetRenderResX(260);
  TSubtitleMap8 map(&style);
  map.SetText("Wide words first, then ever narrower lines of text follow here until the end");
  const std::vector<std::string> lines = Lines(map, true);
  ASSERT_GT(lines.size(), 2u);
  const platform::TFontDesc font{"DejaVu Sans", -20, 0};
  int64_t previous = 260;
  for (const std::string& line : lines) {
    const int64_t width = platform::GdiTextExtent(font, platform::ToUtf32(line), 0).cx;
    EXPECT_LE(width, previous) << line;
    previous = width;
  }
}

// Top-wider lines narrow no further than a third of the width: in characters after breaking by
// count (each line keeps at least LineBreak div 3 of them) and in pixels when wrapping, so a text
// of words narrower than that third keeps every word whole instead of falling apart letter by
// letter.
TEST(LineLayout, TopWiderLinesNarrowNoFurtherThanAThird) {
  const struct {
    int32_t LineBreak;
    uint16_t Width;
    const char* Text;
  } cases[] = {
      {10, 400, "Our well-known state-of-the-art approach works."},
      {0, 300, "Our well-known state-of-the-art approach works. Our well-known state-of-the-art approach works."},
      {0, 360, "one two three four five six seven eight nine ten eleven twelve thirteen fourteen"},
  };
  for (const auto& c : cases) {
    TTypeSettingEntry style;
    PlainStyle(style);
    style.SetWrapStyle(WS_TOP_WIDER);
    style.SetLineBreak(uint16_t(c.LineBreak));
    style.SetRenderResX(c.Width);
    TSubtitleMap8 map(&style);
    map.SetText(c.Text);
    const std::vector<std::string> lines = Lines(map, true);
    ASSERT_GT(lines.size(), 1u) << c.Text;
    std::string joined;
    for (size_t k = 0; k < lines.size(); ++k) {
      if (k + 1 < lines.size()) {
        EXPECT_GE(int32_t(lines[k].size()), c.LineBreak / 3) << c.Text << " line " << k;
      }
      const bool cut = !joined.empty() && joined.back() != '-' && joined.back() != ' ';
      joined += (cut ? " " : "") + lines[k];
    }
    if (c.LineBreak == 0) {
      EXPECT_EQ(joined, c.Text) << "a word was cut";
    } else {
      EXPECT_LE(lines.size(), 8u) << c.Text;
    }
  }
}

// Measures and places the lines of a text as the renderer does before drawing.
struct TPlaced {
  TRectRecord Rect;
  TRect Final;
  TDrawContext Context;
};

TPlaced Place(TSubtitleMap8& map, bool clip = true) {
  map.PrepareText();
  TPlaced placed;
  map.PrepareLines(placed.Context, placed.Rect, clip);
  placed.Final = map.final_rect();
  return placed;
}

// A text placed top left in the plain style; the map keeps the runs the placement points at.
TPlaced PlaceTopLeft(std::unique_ptr<TSubtitleMap8>& map, const char* text) {
  TTypeSettingEntry style;
  PlainStyle(style);
  style.SetAlign(STTA_TOPLEFT);
  map = std::make_unique<TSubtitleMap8>(&style);
  map->CleanBlankChars = false;
  map->SetText(text);
  return Place(*map);
}

// "<b>shalom</b> olam": the bold first word of the Hebrew line is placed right of the second,
// and the two runs fill the line's width between them.
TEST(LineLayout, RunsOfALineThatMixDirectionsArePlacedInVisualOrder) {
  std::unique_ptr<TSubtitleMap8> map;
  const TPlaced placed = PlaceTopLeft(map, "<b>\u05E9\u05DC\u05D5\u05DD</b> \u05E2\u05D5\u05DC\u05DD");
  ASSERT_TRUE(placed.Context.VisualX);
  std::map<std::string, std::pair<int64_t, int64_t>> at;  // text: x, width
  for (const auto& [bloc, place] : *placed.Context.VisualX) {
    EXPECT_TRUE(place.Pieces.empty());  // each run is of one direction: it moves whole
    at[platform::FromUtf32(bloc->Text())] = {place.X, bloc->width()};
  }
  const auto first = at.find("\u05E9\u05DC\u05D5\u05DD"), second = at.find(" \u05E2\u05D5\u05DC\u05DD");
  ASSERT_TRUE(first != at.end() && second != at.end());
  EXPECT_EQ(second->second.first, 0);
  EXPECT_EQ(first->second.first, second->second.second);
}

// A coloured run that goes on to a second line, where its Hebrew word runs on into the next
// run: the line is ordered as a whole, the two runs come apart and their pieces interleave.
TEST(LineLayout, ARunOfMixedDirectionsOnAWrappedLineIsDrawnInPieces) {
  std::unique_ptr<TSubtitleMap8> map;
  const TPlaced placed = PlaceTopLeft(map, "<font color=\"#FF0000\">first line<br>abc \u05D0\u05D1</font>\u05D2\u05D3 def");
  ASSERT_TRUE(placed.Context.VisualX);
  std::map<std::string, TRunPlace> places;
  for (const auto& [bloc, place] : *placed.Context.VisualX) places[platform::FromUtf32(bloc->Text())] = place;
  ASSERT_EQ(places.size(), 2u);
  const TRunPlace& coloured = places.at("abc \u05D0\u05D1");
  const TRunPlace& plain = places.at("\u05D2\u05D3 def");
  ASSERT_EQ(coloured.Pieces.size(), 2u);
  ASSERT_EQ(plain.Pieces.size(), 2u);
  // Left to right: "abc ", gimel-dalet, alef-bet, " def".
  EXPECT_EQ(coloured.Pieces[0].X, placed.Context.lines[1].X);
  EXPECT_LT(coloured.Pieces[0].X, plain.Pieces[0].X);
  EXPECT_LT(plain.Pieces[0].X, coloured.Pieces[1].X);
  EXPECT_LT(coloured.Pieces[1].X, plain.Pieces[1].X);
  EXPECT_TRUE(plain.Pieces[0].RightToLeft && coloured.Pieces[1].RightToLeft);
  EXPECT_FALSE(coloured.Pieces[0].RightToLeft || plain.Pieces[1].RightToLeft);
  // The pieces fill the line's width between them.
  EXPECT_EQ(plain.Pieces[1].X + platform::GdiTextExtent({"DejaVu Sans", -20, 0}, U" def", 0).cx,
            placed.Context.lines[1].X + placed.Context.lines[1].Width);
}

// Where each stretch of text the visual order places starts, by its text: a run placed whole,
// or each piece of a run the order takes apart.
struct TStretch {
  int64_t X = 0;
  bool RightToLeft = false;
};

std::map<std::string, TStretch> Stretches(const TPlaced& placed) {
  std::map<std::string, TStretch> stretches;
  if (!placed.Context.VisualX) return stretches;
  for (const auto& [bloc, place] : *placed.Context.VisualX) {
    if (place.Pieces.empty()) stretches[platform::FromUtf32(bloc->Text())] = {place.X, place.RightToLeft};
    for (const TRunPiece& piece : place.Pieces)
      stretches[platform::FromUtf32(bloc->Text().substr(piece.Start, piece.End - piece.Start))] = {piece.X, piece.RightToLeft};
  }
  return stretches;
}

TPlaced PlaceWithStyle(std::unique_ptr<TSubtitleMap8>& map, const char* text, bool rtlReadingOrder, int32_t lineBreak) {
  TTypeSettingEntry style;
  PlainStyle(style);
  style.SetAlign(STTA_TOPLEFT);
  style.SetRTLReadingOrder(rtlReadingOrder);
  style.SetWrapStyle(WS_EOL_WORDWRAP);
  style.SetLineBreak(uint16_t(lineBreak));
  map = std::make_unique<TSubtitleMap8>(&style);
  map->CleanBlankChars = false;
  map->SetText(text);
  return Place(*map);
}

// A paragraph reads in the direction of its first strong letter (digits are not strong); the
// style's right-to-left reading order, which only follows its code page, does not turn it.
TEST(LineLayout, AParagraphTakesTheDirectionOfItsFirstStrongLetter) {
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";
  const struct {
    std::string Text;
    bool RtlReadingOrder;
    std::string Left, Right;  // the Latin stretch, shown left of the other
  } cases[] = {
      {arabic + " abc", false, "abc", arabic + " "},
      {arabic + " abc", true, "abc", arabic + " "},
      {"123 " + arabic + " abc", false, "abc", "123"},
      {"abc " + arabic, true, "abc ", arabic},
      {"abc " + arabic, false, "abc ", arabic},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TSubtitleMap8> map;
    const std::map<std::string, TStretch> at = Stretches(PlaceWithStyle(map, c.Text.c_str(), c.RtlReadingOrder, 0));
    ASSERT_TRUE(at.count(c.Left) && at.count(c.Right)) << c.Text << " " << at.size();
    EXPECT_LT(at.at(c.Left).X, at.at(c.Right).X) << c.Text << " reading order " << c.RtlReadingOrder;
    EXPECT_FALSE(at.at(c.Left).RightToLeft) << c.Text;
  }
}

// A line wrapped out of a left-to-right paragraph keeps the paragraph's order: the digits after
// an Arabic word belong to it (they stand right of the next Arabic word, as they would
// unwrapped) and the Latin word after them stays at the line's right end.
TEST(LineLayout, AWrappedLineIsOrderedAsPartOfItsParagraph) {
  const std::string word1 = "\u0645\u0631\u062D\u0628\u0627", word2 = "\u0639\u0627\u0644\u0645";
  const std::string text = "abc " + word1 + " 12 " + word2 + " xyz";
  std::unique_ptr<TSubtitleMap8> map;
  const TPlaced placed = PlaceWithStyle(map, text.c_str(), false, 12);
  ASSERT_EQ(placed.Context.lines.size(), 2u);
  const std::map<std::string, TStretch> at = Stretches(placed);
  ASSERT_TRUE(at.count("12") && at.count(" " + word2) && at.count(" xyz")) << at.size();
  EXPECT_EQ(at.at(" " + word2).X, placed.Context.lines[1].X);
  EXPECT_LT(at.at(" " + word2).X, at.at("12").X);
  EXPECT_LT(at.at("12").X, at.at(" xyz").X);
  EXPECT_TRUE(at.at(" " + word2).RightToLeft);
  EXPECT_FALSE(at.at("12").RightToLeft || at.at(" xyz").RightToLeft);
}

TEST(LineLayout, BlockSizeAndAlignment) {
  TTypeSettingEntry style;
  PlainStyle(style);
  style.SetLineSpacing(4);
  style.SetOutlineSize(2);
  {
    TSubtitleMap8 map(&style);
    map.SetText("a<br>b");
    const TPlaced placed = Place(map);
    EXPECT_EQ(placed.Context.lines.size(), 2u);
    // Two lines as high as the glyph cell, the spacing between them and the outline around.
    const int64_t cell = platform::GdiTextExtent({"DejaVu Sans", -20, 0}, U"a", 0).cy;
    EXPECT_EQ(placed.Context.lines[0].Height, cell);
    EXPECT_EQ(placed.Rect.Height, 2 * cell + 4 + 2 * 2);
  }
  style.SetLineSpacing(0);
  style.SetOutlineSize(0);
  style.SetAlign(STTA_TOPLEFT);
  {
    TSubtitleMap8 map(&style);
    map.SetText("Top left");
    const TPlaced placed = Place(map);
    const TLine& line = placed.Context.lines[0];
    EXPECT_EQ(line.X, 0);
    EXPECT_EQ(line.Y, line.Height - line.FullHeight);
    EXPECT_EQ(placed.Context.X, 0);
    EXPECT_EQ(placed.Context.line, 0);
  }
  {
    TSubtitleMap8 map(&style);
    map.SetText("{\\an8}centred");
    const TPlaced placed = Place(map);
    EXPECT_EQ(placed.Rect.Left, (720 - placed.Rect.Width) / 2);
    EXPECT_EQ(placed.Context.lines[0].Y, placed.Context.lines[0].Height - placed.Context.lines[0].FullHeight);
  }
}

TEST(LineLayout, ShadowGrowsTheFinalRectangleExceptFromTheMiddleAndClippingKeepsItInTheFrame) {
  TTypeSettingEntry style;
  PlainStyle(style);
  style.SetAlign(STTA_MIDDLE_CENTER);
  TRect without;
  for (int32_t shadow : {0, 3}) {
    style.SetShadowOffset(uint16_t(shadow));
    style.SetShadowAlign(STTA_MIDDLE_CENTER);
    TSubtitleMap8 map(&style);
    map.SetText("Shadow");
    const TRect final = Place(map).Final;
    if (shadow == 0) without = final;
    else EXPECT_EQ(final, without);
  }
  style.SetShadowAlign(STTA_BOTTOM_RIGHT);
  {
    TSubtitleMap8 map(&style);
    map.SetText("Shadow");
    const TRect final = Place(map).Final;
    EXPECT_EQ(final.Right, without.Right + 3);
    EXPECT_EQ(final.Bottom, without.Bottom + 3);
  }
  PlainStyle(style, -200);
  style.SetRenderResX(100);
  style.SetRenderResY(50);
  style.SetWrapStyle(WS_NO_WORDWRAP);
  TSubtitleMap8 map(&style);
  map.SetText("Much too large");
  const TRect clipped = Place(map, true).Final;
  EXPECT_GE(clipped.Left, 0);
  EXPECT_GE(clipped.Top, 0);
  EXPECT_LE(clipped.Right, 100);
  EXPECT_LE(clipped.Bottom, 50);
  const TRect open = Place(map, false).Final;
  EXPECT_GT(open.Right - open.Left, 100);
}

TEST(LineLayout, MeasuringForAHugeFrameAllocatesNoSurface) {
  TTypeSettingEntry style;
  PlainStyle(style);
  style.SetRenderResX(20000);
  style.SetRenderResY(20000);
  testsupport::TLargestAllocation largest;
  TSubtitleMap8 map(&style);
  map.SetText("A watermark <b>text</b> for a large frame");
  const TPlaced placed = Place(map);
  EXPECT_GT(placed.Rect.Width, 0);
  EXPECT_TRUE(map.Bitmap().Empty());
  if (largest.Measured()) {
    EXPECT_LT(largest.Bytes(), size_t(4) << 20);
  }
}

// ---- level map ----

std::vector<uint8_t> OnePixelMap(int64_t size) {
  std::vector<uint8_t> map(size_t(size * size), 0);
  map[size_t((size / 2) * size + size / 2)] = 1;
  return map;
}

TEST(LevelMap, OutlineGrowsASquareWithFullConnexityAndADiamondWithout) {
  constexpr int64_t kSize = 9;
  for (bool full : {true, false}) {
    std::vector<uint8_t> map = OnePixelMap(kSize), work(map.size(), 0);
    for (int pass = 0; pass < 2; ++pass) GrowOutline(map, work, kSize, kSize, {0, 0, kSize, kSize}, full);
    for (int64_t y = 0; y < kSize; ++y)
      for (int64_t x = 0; x < kSize; ++x) {
        const int64_t dx = std::abs(x - 4), dy = std::abs(y - 4);
        const bool inside = full ? std::max(dx, dy) <= 2 : dx + dy <= 2;
        const uint8_t expected = dx == 0 && dy == 0 ? 1 : inside ? 2 : 0;
        ASSERT_EQ(map[size_t(y * kSize + x)], expected) << x << "," << y << (full ? " full" : " four");
      }
  }
}

TEST(LevelMap, ShadowFollowsItsDirectionAndTheMiddleGivesNone) {
  constexpr int64_t kSize = 9;
  std::vector<uint8_t> map = OnePixelMap(kSize), work(map.size(), 0);
  GrowShadow(map, work, kSize, kSize, {0, 0, kSize, kSize}, STTA_MIDDLE_CENTER, 2);
  EXPECT_EQ(map, OnePixelMap(kSize));
  GrowShadow(map, work, kSize, kSize, {0, 0, kSize, kSize}, STTA_BOTTOM_RIGHT, 2);
  EXPECT_EQ(map[size_t(6 * kSize + 6)], 3);
  EXPECT_EQ(std::count(map.begin(), map.end(), 3), 1);
  GrowShadow(map, work, kSize, kSize, {0, 0, kSize, kSize}, STTA_TOPLEFT, 1);
  EXPECT_EQ(map[size_t(3 * kSize + 3)], 3);
}

std::set<uint32_t> Levels(TBitmap32& bitmap) {
  std::set<uint32_t> levels;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) levels.insert(bitmap.Pixel(x, y));
  return levels;
}

TEST(LevelMap, OneColourTextGetsOutlineAndShadow) {
  for (bool gdi : {true, false}) {
    TTypeSettingEntry style;
    PlainStyle(style, -24, gdi);
    style.SetRenderResX(200);
    style.SetRenderResY(60);
    style.SetOutlineSize(1);
    style.SetShadowOffset(2);
    TSubtitleMap8 map(&style);
    map.SetText("Hello");
    map.Render(true);
    EXPECT_FALSE(map.Updating());
    EXPECT_EQ(map.NumberOfColors(), 1);
    EXPECT_EQ(Levels(map.Bitmap()), (std::set<uint32_t>{0, 1, 2, 3})) << gdi;
    const TAVSubtitleRect& rect = map.SubtitleRect();
    EXPECT_EQ(rect.y, 2);
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.w, 200);
    EXPECT_EQ(rect.h, 60);
    EXPECT_EQ(rect.linesize[0], 200);
    EXPECT_EQ(rect.nb_colors, 4);
    ASSERT_NE(rect.data[0], nullptr);
    // The palette in level order, red and blue exchanged.
    const auto* palette = reinterpret_cast<const uint32_t*>(rect.data[1]);
    EXPECT_EQ(palette[1], 0xFFFFFFFFu);
    EXPECT_EQ(palette[3], 0x7F000000u);
  }
}

TEST(LevelMap, TwoFontColoursBesidesTheStylesTakeTheShadowAndOutlineSlots) {
  TTypeSettingEntry style;
  PlainStyle(style, -24);
  style.SetRenderResX(300);
  style.SetRenderResY(60);
  style.SetOutlineSize(2);
  style.SetShadowOffset(3);
  const char* text = "ab<font color=\"#FF0000\">cd</font><font color=\"#0000FF\">ef</font>";
  TSubtitleMap8 map(&style);
  map.SetText(text);
  map.Render(true);
  EXPECT_EQ(map.NumberOfColors(), 3);
  EXPECT_EQ(map.TypeSettingEntry().TextColor(), 0xFFFFFFFFu);
  EXPECT_EQ(map.TypeSettingEntry().ShadowColor(), 0xFFFF0000u);
  EXPECT_EQ(map.TypeSettingEntry().OutlineColor(), 0xFF0000FFu);
  // Neither outline nor shadow grows: the map is the glyphs alone.
  style.SetOutlineSize(0);
  style.SetShadowOffset(0);
  TSubtitleMap8 bare(&style);
  bare.SetText(text);
  bare.Render(true);
  // The block moves with the outline size; the glyphs' levels are counted where they are.
  const auto histogram = [](TBitmap32& b) {
    std::map<uint32_t, int64_t> counts;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) ++counts[b.Pixel(x, y)];
    return counts;
  };
  EXPECT_EQ(Levels(map.Bitmap()), (std::set<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(histogram(map.Bitmap()), histogram(bare.Bitmap()));
}

TEST(LevelMap, FitComparesTheTextWithTheFrameLessItsMargins) {
  TTypeSettingEntry style;
  PlainStyle(style, -20);
  style.SetRenderResX(400);
  style.SetRenderResY(100);
  style.SetWrapStyle(WS_NO_WORDWRAP);
  TSubtitleMap8 small(&style);
  small.SetText("fits");
  EXPECT_TRUE(small.Fit());
  TSubtitleMap8 large(&style);
  large.SetText("this line is far too long for a frame of four hundred pixels");
  EXPECT_FALSE(large.Fit());
}

// The level map measures a text in the style's font with its character spacing after each
// character, and draws a tag colour in the window colour of its level.
TEST(LevelMap, MeasureTextAndLevelColours) {
  TTypeSettingEntry style;
  PlainStyle(style, -20);
  style.SetCharSpacing(3);
  style.SetShadowColor(0xFF00FF00);
  const TSubtitleMap8 map(&style);
  const platform::TTextExtent plain = platform::GdiTextExtent({"DejaVu Sans", -20, 0}, U"abc", 0);
  const platform::TTextExtent measured = map.MeasureText(U"abc");
  EXPECT_EQ(measured.cx, plain.cx + 3 * 3);
  EXPECT_EQ(measured.cy, plain.cy);
  EXPECT_EQ(map.MeasureText(U"").cx, 0);
  EXPECT_EQ(map.LevelColor(0xFF00FF00), foundation::TColor(0x30000));
  EXPECT_EQ(map.LevelColor(style.BackGroundColor()), foundation::TColor(0));
  EXPECT_EQ(map.LevelColor(0xFF123456), foundation::TColor(0x10000));
}

TEST(LevelMap, RotatedTextIsDrawnAroundTheRotationCentre) {
  TTypeSettingEntry style;
  PlainStyle(style, -30);
  style.SetRenderResX(200);
  style.SetRenderResY(200);
  style.SetAlign(STTA_MIDDLE_CENTER);
  TSubtitleMap8 upright(&style), turned(&style);
  upright.SetText("IIIIII");
  upright.Render(true);
  style.SetAngle(900);
  turned.SetTypeSettingEntry(style);
  turned.SetText("IIIIII");
  turned.Render(true);
  const auto extent = [](TBitmap32& b) {
    int32_t w0 = 1 << 30, w1 = -1, h0 = 1 << 30, h1 = -1;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x)
        if (b.Pixel(x, y) == 1) w0 = std::min(w0, x), w1 = std::max(w1, x), h0 = std::min(h0, y), h1 = std::max(h1, y);
    return std::make_pair(w1 - w0, h1 - h0);
  };
  const auto [uw, uh] = extent(upright.Bitmap());
  const auto [tw, th] = extent(turned.Bitmap());
  EXPECT_GT(uw, uh);
  EXPECT_GT(th, tw);
}

}  // namespace
