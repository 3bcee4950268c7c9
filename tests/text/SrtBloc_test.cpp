// Markup parsed into bloc trees, tag attributes and SSA codes, blank cleaning, navigation,
// measuring in both drawing paths, bounded sizes, and parses on two threads at once.
#include "text/SrtBloc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/Utf8.h"
#include "tests/imageio/LargestAllocation.h"

namespace {

using namespace stt;

// Turns a kind into the short label the expected trees use. The labels are indexed by the enum's
// numeric value, so the table must keep the enum's order. Plain has an empty label, which is why a
// plain bloc shows only its text or its parentheses.
const char* KindName(E_BlocKind kind) {
  static const char* const kNames[] = {"", "BR", "B", "I", "U", "S", "NB", "NI", "NU", "NS", "Font", "Ssa"};
  return kNames[static_cast<int>(kind)];
}

// A bloc as its kind, its own text in quotes and its children in parentheses; with sizes
// "width/height/fullheight" after each bloc.
std::string Dump(const TSrtBloc& bloc, bool sizes = false) {
  // Recurses once per level of the tree, a bloc before its children, so the string pins down both
  // nesting and order.
  std::string out = KindName(bloc.Kind());
  // A plain bloc with neither text nor children still prints '' so that it can be seen, as after
  // blank cleaning. A tag without text prints only its label: "<b></b>" gives B.
  if (!bloc.Text().empty() || (bloc.Kind() == E_BlocKind::Plain && bloc.Blocs().Empty()))
    out += "'" + platform::FromUtf32(bloc.Text()) + "'";
  if (sizes)
    out += "[" + std::to_string(bloc.width()) + "/" + std::to_string(bloc.height()) + "/" +
           std::to_string(bloc.fullheight()) + "]";
  if (!bloc.Blocs().Empty()) {
    out += "(";
    for (int32_t i = 0; i < bloc.Blocs().Count(); ++i) out += (i ? " " : "") + Dump(bloc.Blocs()[i], sizes);
    out += ")";
  }
  return out;
}

// Constructing the root only takes the text; the tree exists after parse(). The caller owns the
// root and must keep it for as long as it holds references to blocs below it.
std::unique_ptr<TSrtBloc> Parse(std::string_view text) {
  auto root = std::make_unique<TSrtBloc>(platform::ToUtf32(text));
  root->parse();
  return root;
}

template <typename T>
const T& Child(const TSrtBloc& bloc, int32_t index) {
  // The cast to a reference throws std::bad_cast when the child is of another type, so a wrong
  // tree fails the test before any field is read. The result refers into the tree and ends with
  // it.
  return dynamic_cast<const T&>(bloc.Blocs()[index]);
}

TEST(MarkupParse, TextsBecomeTheseTrees) {
  struct TCase {
    const char* Text;
    const char* Tree;
  };
  // Text after an unclosed tag, with no further tag behind it, is held by the tag's own bloc:
  // "<b>abc" gives B'abc', while "<b>def</b>" gives B('def'). A closing tag that does not match
  // the innermost open one starts a nested bloc of its kind, as </b> does inside <i>. Override
  // braces with nothing after them stay literal text.
  const TCase cases[] = {
      {"abc<b>def</b>ghi", "('abc' B('def') 'ghi')"},
      {"<b>abc", "(B'abc')"},
      {"a<br>b", "('a' BR 'b')"},
      {"a</br>b", "('a' BR 'b')"},
      {"<B>x</B>y<I>z", "(B('x') 'y' I'z')"},
      {"<b >x", "'<b >x'"},
      {"<b>bold <i>both</b> more</i>", "(B('bold ' I('both' B(' more' I))))"},
      {"<u>u<s>s</s></u><!b>n</!b>", "(U('u' S('s')) NB('n'))"},
      {"Price {approx} only", "('Price ' Ssa' only')"},
      {"{\\b1}x", "(Ssa'x')"},
      {"x{\\b1}", "'x{\\b1}'"},
      {"x{/\\b1}y", "('x' Ssa'y')"},
      {"a<", "'a<'"},
      {"a{", "'a{'"},
      {"<font color=\"#GG0000\">x</font>", "('<font color=\"#GG0000\">x' Font)"},
      {"<b></b>x", "(B 'x')"},
      {"<font size=\"30\">a</font></font>b", "(Font('a') Font'b')"},
      // A tag runs to the first ">": the font name may stand anywhere after its last line feed,
      // and a font tag whose colour fails leaves its text to the tags within it.
      {"<a\n<font>x", "(Font'x')"},
      {"<font\n<b>x", "('<font\n' B'x')"},
      {"<font color=\"#G\" <font size=\"4\">x", "('<font color=\"#G\" ' Font'x')"},
      {"{a{b}c}d", "(Ssa'c}d')"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Dump(*Parse(c.Text)), c.Tree) << c.Text;
}

// LineCount counts breaks, not lines: "a<br>b" gives 1 and a text without a break 0. Breaks inside
// tags count too, and so does one at the very end.
TEST(MarkupParse, LineCountsAndColouredText) {
  EXPECT_EQ(Parse("a<br>b")->LineCount(), 1);
  EXPECT_EQ(Parse("a<br>b<BR>c")->LineCount(), 2);
  EXPECT_EQ(Parse("<b>a<br>b</b><br>")->LineCount(), 2);
  EXPECT_EQ(Parse("plain")->LineCount(), 0);
  // The result is true when some text lies outside every font tag that sets a colour, so plain
  // text gives true and wholly red text false. A font tag with only a size does not count as
  // coloured, and a break is not text.
  EXPECT_TRUE(Parse("plain")->HasColoredText());
  EXPECT_FALSE(Parse("<font color=\"#FF0000\">red</font>")->HasColoredText());
  EXPECT_TRUE(Parse("<font size=\"9\">big</font>")->HasColoredText());
  EXPECT_TRUE(Parse("a<font color=\"#FF0000\">red</font>")->HasColoredText());
  EXPECT_FALSE(Parse("<br>")->HasColoredText());
}

TEST(MarkupParse, FontTagAttributes) {
  struct TCase {
    const char* Text;
    bool Size;
    int32_t SizeValue;
    const char* Face;
    bool Colour;
    TColor32 ColourValue;
  };
  // Each attribute has a flag for being present and a value that stays 0 or empty without it. Six
  // colour digits give an opaque colour. With eight, the first two count as transparency and are
  // inverted: 80 becomes 255 - 128 = 127, or 7F. A size that is no number still sets its flag,
  // with the value 0.
  const TCase cases[] = {
      {"<font color=\"#FF0000\">x", false, 0, nullptr, true, 0xFFFF0000u},
      {"<FONT COLOR=\"#80ff0000\">x", false, 0, nullptr, true, 0x7FFF0000u},
      {"<font size=\"30\" face=\"DejaVu Serif\">x", true, 30, "DejaVu Serif", false, 0},
      {"<font size = \"12\" color=\"#00ff00\">x", true, 12, nullptr, true, 0xFF00FF00u},
      // One character after each value is skipped as its separator.
      {"<font size=\"12\"color=\"#00ff00\">x", true, 12, nullptr, false, 0},
      // So after a later value: the colour's first letter goes, and the colour with it; any
      // one character serves.
      {"<font size=\"12\" face=\"Serif\"color=\"#00ff00\">x", true, 12, "Serif", false, 0},
      {"<font size=\"12\" face=\"Serif\" color=\"#00ff00\">x", true, 12, "Serif", true, 0xFF00FF00u},
      {"<font size=\"12\" face=\"Serif\"_color=\"#00ff00\">x", true, 12, "Serif", true, 0xFF00FF00u},
      {"<font face=\"Serif\" color=\"#00ff00\"size=\"12\">x", false, 0, "Serif", true, 0xFF00FF00u},
      {"<font size=\"big\">x", true, 0, nullptr, false, 0},
      {"<font weight=\"9\" size=\"7\">x", true, 7, nullptr, false, 0},
  };
  for (const TCase& c : cases) {
    const auto root = Parse(c.Text);
    // Stops this test before Child indexes a bloc that may not be there.
    ASSERT_EQ(root->Blocs().Count(), 1) << c.Text;
    const auto& tag = Child<TSrtFontTag>(*root, 0);
    EXPECT_EQ(tag.FFontSize, c.Size) << c.Text;
    EXPECT_EQ(tag.FFontSizeValue, c.SizeValue) << c.Text;
    EXPECT_EQ(tag.FFontFace, c.Face != nullptr) << c.Text;
    EXPECT_EQ(tag.FFontFaceValue, c.Face ? c.Face : "") << c.Text;
    EXPECT_EQ(tag.FFont_Color_Defined, c.Colour) << c.Text;
    EXPECT_EQ(tag.FFontColorValue, c.ColourValue) << c.Text;
  }
}

TEST(MarkupParse, FontSizeWithoutANumberKeepsTheValueOfThisTextOnly) {
  // The second size is not a number, so that tag keeps the 30 read from the tag before it. The
  // three children are the two closed font tags and the one the stray </font> opens around "c".
  const auto within = Parse("<font size=\"30\">a</font><font size=\"x\">b</font></font>c");
  ASSERT_EQ(within->Blocs().Count(), 3);
  EXPECT_EQ(Child<TSrtFontTag>(*within, 1).FFontSizeValue, 30);
  // A stray closing tag carries the font tag parsed last within the same text...
  EXPECT_TRUE(Child<TSrtFontTag>(*within, 2).FFontSize);
  // ...but nothing carries over into the next text.
  const auto next = Parse("<font size=\"x\">b</font></font>c");
  EXPECT_EQ(Child<TSrtFontTag>(*next, 0).FFontSizeValue, 0);
  // With no font tag before it in the text, the stray closing tag has nothing to carry and its
  // size flag stays off.
  const auto stray = Parse("</font>c");
  EXPECT_FALSE(Child<TSrtFontTag>(*stray, 0).FFontSize);
}

TEST(MarkupParse, SsaOverrideCodes) {
  const auto root = Parse("{ \\fs40\\b1\\i0\\u1\\s1\\fscx150\\fscy50,5\\fsp3\\frz-45\\fnDejaVu Serif\\pos(10.5,-20)}x");
  // The flag of each code tells that the code was given, its value what it asked for. So \i0 sets
  // Italic with a false value, which differs from having no \i at all.
  const auto& ssa = Child<TSsaTag>(*root, 0);
  EXPECT_TRUE(ssa.FontSize && ssa.FontSizeValue == 40);
  EXPECT_TRUE(ssa.Bold && ssa.BoldValue);
  EXPECT_TRUE(ssa.Italic && !ssa.ItalicValue);
  EXPECT_TRUE(ssa.Underline && ssa.UnderlineValue);
  EXPECT_TRUE(ssa.Strikeout && ssa.StrikeoutValue);
  EXPECT_TRUE(ssa.ScaleX && ssa.ScaleXValue == 150);
  EXPECT_TRUE(ssa.ScaleY && ssa.ScaleYValue == 50);  // 50.5 rounds to even
  EXPECT_TRUE(ssa.Spacing && ssa.SpacingValue == 3);
  EXPECT_TRUE(ssa.Rotation && ssa.RotationValue == -45);
  // The font name may hold blanks: it runs on to the next backslash.
  EXPECT_TRUE(ssa.FontName && ssa.FontNameValue == "DejaVu Serif");
  EXPECT_TRUE(ssa.PosX && ssa.PosXValue == 10);
  // The sign is dropped: -20 is read as 20.
  EXPECT_TRUE(ssa.PosY && ssa.PosYValue == 20);
  EXPECT_FALSE(ssa.Align);

  struct TAlignCase {
    const char* Text;
    bool Align;
    int32_t Legacy;
  };
  // \an counts like a numeric keypad and is translated to the older numbering that \a uses
  // directly: \an8 and \a6 both end as 6, and \an4 ends as 9. A zero or missing number leaves the
  // alignment unset.
  for (const TAlignCase& c : {TAlignCase{"{\\an8}x", true, 6}, TAlignCase{"{\\a6}x", true, 6},
                              TAlignCase{"{\\an4}x", true, 9}, TAlignCase{"{\\an0}x", false, 0},
                              TAlignCase{"{\\a}x", false, 0}}) {
    const auto root = Parse(c.Text);
    const auto& tag = Child<TSsaTag>(*root, 0);
    EXPECT_EQ(tag.Align, c.Align) << c.Text;
    EXPECT_EQ(tag.AlignValue, c.Legacy) << c.Text;
  }
  EXPECT_EQ(SsaLegacyAlign(6), STTA_TOPCENTER);
  EXPECT_EQ(SsaLegacyAlign(9), STTA_MIDDLE_LEFT);
  // Not every number in the older scheme names a position, hence the optional result.
  EXPECT_FALSE(SsaLegacyAlign(4).has_value());

  // An unknown code ends the reading; a bad number withdraws its code alone.
  const auto stoppedRoot = Parse("{\\b1\\xyz\\i1}x");
  const auto& stopped = Child<TSsaTag>(*stoppedRoot, 0);
  EXPECT_TRUE(stopped.Bold);
  EXPECT_FALSE(stopped.Italic);
  const auto badRoot = Parse("{\\pos(1.5,abc)\\fsx\\fscx\\u1}x");
  const auto& bad = Child<TSsaTag>(*badRoot, 0);
  // One bad coordinate withdraws both, though 1.5 alone could be read.
  EXPECT_FALSE(bad.PosX);
  EXPECT_FALSE(bad.PosY);
  EXPECT_FALSE(bad.FontSize);
  // A scale code without a number is not withdrawn as \fs is: it counts as given, at 100 percent.
  EXPECT_TRUE(bad.ScaleX && bad.ScaleXValue == 100);
  EXPECT_TRUE(bad.Underline);
}

TEST(MarkupParse, BlankCleaningAndNavigation) {
  auto root = Parse("a  <br>  b <b> </b><br> <i> c  </i>");
  // Blanks at the start and end of each line go, even when they are spread over several blocs: "
  // b " loses its last blank because only the blank in <b> stands between it and the break.
  // Emptied blocs stay in the tree, so indexes do not shift.
  TSrtBloc::CleanBlankCharacters(*root);
  EXPECT_EQ(Dump(*root), "('a' BR 'b' B('') BR '' I('c'))");
  TSrtBloc* last = root->Last();
  EXPECT_EQ(platform::FromUtf32(last->Text()), "c");
  EXPECT_EQ(root->Next(last), nullptr);
  // Next and Prev follow document order, a parent before its children, so the bloc before the
  // first child of <i> is <i> itself.
  EXPECT_EQ(root->Prev(last)->Kind(), E_BlocKind::I);
  EXPECT_EQ(root->Prev(root.get()), nullptr);
  EXPECT_EQ(root->Next(root.get()), &root->Blocs()[0]);
  // Parsing alone leaves blanks as they are; only the cleaning call removes them.
  EXPECT_EQ(Dump(*Parse("x<br>y  ")), "('x' BR 'y  ')");
  auto trailing = Parse("x <br> y <b>  </b>");
  TSrtBloc::CleanBlankCharacters(*trailing);
  // At the end of the text, unlike before a break, only the last bloc's blanks go: "y " keeps its
  // blank although <b> behind it is emptied.
  EXPECT_EQ(Dump(*trailing), "('x' BR 'y ' B(''))");
  TSrtBloc& bold = root->Blocs()[3];
  EXPECT_EQ(root->Next(&bold), &bold.Blocs()[0]);
  // The search stays within the bloc it is called on: the root has more blocs after this one, but
  // the bold bloc has none.
  EXPECT_EQ(bold.Next(&bold.Blocs()[0]), nullptr);
}

TEST(MarkupParse, DeepNestingStaysLiteralBeyondTheDepthLimit) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "<b>";
  text += "x";
  auto root = Parse(text);
  int32_t depth = 0;
  // Every tag is the first child of the one before it, so following first children counts the
  // nesting. The tags beyond the limit remain as text in the deepest bloc.
  for (const TSrtBloc* bloc = root.get(); !bloc->Blocs().Empty(); bloc = &bloc->Blocs()[0]) ++depth;
  EXPECT_EQ(depth, kMaxTagDepth);
  TDrawContext context;
  context.Font.Name = "DejaVu Sans";
  // Measuring must also get through the deepest tree the parser can build.
  root->ComputeSize(context);
  EXPECT_GT(root->Last()->width(), 0);
}

// Bytes allocated while a text is parsed (nothing where allocations are not measured).
std::optional<size_t> ParseAllocations(const std::string& text) {
  // Converted before counting starts, so that only the bloc tree's own allocations are measured.
  const std::u32string wide = platform::ToUtf32(text);
  testsupport::TLargestAllocation allocations;
  TSrtBloc root(wide);
  root.parse();
  if (!allocations.Measured()) return std::nullopt;
  return allocations.TotalBytes();
}

std::string Repeated(std::string_view piece, int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count; ++i) text += piece;
  return text;
}

std::string BoldRuns(int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count; ++i) text += "<b>w" + std::to_string(i) + "</b> ";
  return text;
}

// A parse that copied the rest of the text at each tag took time and memory in the square of the
// tags (and in the depth times the text): four times the tags may cost about four times the
// bytes, and a deep nesting little more than a shallow one. (Time, line breaks included: the
// markup benchmark.)
TEST(MarkupParse, AllocatesInStepWithTheTextHoweverManyOrDeepItsTags) {
  struct TCase {
    const char* What;
    std::string Small, Large;
    double MaxRatio;
  };
  const std::string text(20000, 'x');
  // For four times the runs, linear cost gives a ratio near 4 and quadratic cost one near 16, so 6
  // tells them apart. In the depth case the 20000 letters outweigh the tags, and a copy of them at
  // each level would far exceed 1.5.
  const TCase cases[] = {
      {"bold runs", BoldRuns(1000), BoldRuns(4000), 6},
      {"depth", "<b>" + text, Repeated("<b>", kMaxTagDepth - 1) + text, 1.5},
  };
  for (const TCase& c : cases) {
    const std::optional<size_t> small = ParseAllocations(c.Small), large = ParseAllocations(c.Large);
    if (!small || !large) continue;
    EXPECT_LE(double(*large), c.MaxRatio * double(*small)) << c.What << ": " << *small << " then " << *large << " bytes";
  }
}

// Sets up a measuring context for either drawing path. A negative height is the em height in
// pixels, as in GDI, where a positive one would mean the cell height.
TDrawContext Context(bool gdi, int32_t height = -30) {
  TDrawContext context;
  context.Bitmap32Mode = gdi;
  context.Font.Name = "DejaVu Sans";
  context.Font.SetHeight(height);
  return context;
}

TEST(MarkupMeasure, GdiPathUsesTheExtentScalesAndSpacing) {
  auto root = Parse("ab<b>cd</b>");
  TDrawContext context = Context(true);
  context.ScaleX = 200;
  context.Spacing = 2;
  root->ComputeSize(context);
  const platform::TTextExtent ab = platform::GdiTextExtent({"DejaVu Sans", -30, 0}, U"ab", 2);
  const platform::TTextExtent cd = platform::GdiTextExtent({"DejaVu Sans", -30, fsBold}, U"cd", 2);
  const TSrtBloc& first = root->Blocs()[0];
  // The scale of 200 percent doubles the whole extent, the added spacing included.
  EXPECT_EQ(first.width(), 2 * ab.cx);
  // A line is as high as the glyph cell (accents and marks reach past the em height of 30).
  EXPECT_GT(ab.cy, 30);
  EXPECT_EQ(first.height(), ab.cy);
  EXPECT_EQ(first.fullheight(), ab.cy);
  EXPECT_EQ(root->Blocs()[1].Blocs()[0].width(), 2 * cd.cx);
  // A bloc without text has no width and the heights of a blank.
  EXPECT_EQ(root->width(), 0);
  EXPECT_EQ(root->fullheight(), ab.cy);
}

TEST(MarkupMeasure, GdipPathGivesARunInsideAnItalicRunAThirdOfABlank) {
  const platform::TGdipFont plain = ToGdipFont(Context(false).Font);
  for (const char* text : {"<i>abc</i>", "<u>abc</u>"}) {
    auto root = Parse(text);
    root->ComputeSize(Context(false));
    const bool italic = text[1] == 'i';
    platform::TGdipFont font = plain;
    font.Style = italic ? fsItalic : fsUnderline;
    // The run and the third of a blank are rounded separately and then added; rounding their sum
    // could differ by a pixel.
    int64_t expected = RoundHalfEven(platform::GdipMeasureString(font, U"abc").Width);
    if (italic) expected += RoundHalfEven(platform::GdipMeasureString(font, U" ").Width / 3);
    const TSrtBloc& run = root->Blocs()[0].Blocs()[0];
    EXPECT_EQ(run.width(), expected) << text;
    EXPECT_EQ(run.height(), RoundHalfEven(platform::GdipFontHeight(font))) << text;
  }
}

TEST(MarkupMeasure, TagsChangeTheFontOfTheirScope) {
  TDrawContext context = Context(false);
  context.OnGetColor = [](TColor32 c) { return foundation::TColor(c & 0xFFFFFF); };
  auto root = Parse("<font face=\"DejaVu Serif\" size=\"20\">x</font>{\\fs30\\fscy50}y");
  root->ComputeSize(context);
  // A face switches its scope to the GDI path.
  EXPECT_EQ(root->Blocs()[0].Blocs()[0].width(), platform::GdiTextExtent({"DejaVu Serif", -20, 0}, U"x", 0).cx);
  EXPECT_EQ(root->Blocs()[0].Blocs()[0].height(), platform::GdiTextExtent({"DejaVu Serif", -20, 0}, U"x", 0).cy);
  // The override bloc holds "y" itself, as nothing closes it, whereas "x" is a child of its closed
  // font tag.
  const TSrtBloc& y = root->Blocs()[1];
  TFont thirty = context.Font;
  thirty.SetSize(30);
  // The vertical scale of 50 percent halves the font's height before rounding.
  EXPECT_EQ(y.height(), RoundHalfEven(platform::GdipFontHeight(ToGdipFont(thirty)) / 2));

  TDrawContext colours = Context(true);
  colours.OnGetColor = [](TColor32 c) { return foundation::TColor(c & 0xFF); };
  const auto coloured = Parse("<font color=\"#123456\">x");
  const auto& tag = Child<TSrtFontTag>(*coloured, 0);
  // Transform changes the given context in place and passes the colour through the callback, whose
  // mask keeps only the last byte: 123456 becomes 56.
  tag.Transform(colours);
  EXPECT_EQ(colours.Font.Color, 0x56);
}

TEST(MarkupMeasure, HugeSizesAreHeldAndNeedNoLargeAllocation) {
  struct TCase {
    const char* Text;
    int64_t AtLeast;  // a negative point size is held at one point
  };
  for (const TCase& c : {TCase{"<font size=\"99999\">x", 4000}, TCase{"{\\fs2147483647}x", 4000},
                         TCase{"{\\fs-2147483648\\fscx99999999}x", 1}}) {
    for (bool gdi : {true, false}) {
      // Created before the parse, so that parsing and measuring are both watched, afresh for each
      // path.
      testsupport::TLargestAllocation largest;
      auto root = Parse(c.Text);
      root->ComputeSize(Context(gdi));
      const TSrtBloc& run = root->Blocs()[0];
      EXPECT_LE(run.height(), platform::kMaxFontPixels) << c.Text;
      EXPECT_LE(run.fullheight(), platform::kMaxFontPixels) << c.Text;
      EXPECT_GE(run.height(), c.AtLeast) << c.Text;
      // The bound allows one letter two maximum heights of width, stretched by the largest scale.
      // Widening to 64 bits first keeps the product from overflowing.
      EXPECT_LE(run.width(), int64_t(platform::kMaxFontPixels) * 2 * kMaxScalePercent / 100) << c.Text;
      if (largest.Measured()) {
        // The limit is 4 MiB.
        EXPECT_LT(largest.Bytes(), size_t(4) << 20) << c.Text;
      }
    }
  }
}

TEST(MarkupMeasure, TwoThreadsParsingAndMeasuringAtOnceGetWhatEachGetsAlone) {
  // The first text includes a size that falls back on the last one read, so parser state shared
  // between the threads would show up in the dumps.
  const std::string texts[2] = {
      "<font size=\"12\">a</font><font size=\"x\">b</font></font> {\\b1\\fscx150}wide<br><i>lean</i>",
      "<b>bold <i>both</b> more</i> <font face=\"DejaVu Serif\" color=\"#80FF0000\">serif</font>"};
  // Each call builds, cleans and measures a tree of its own. Text 0 takes the GDI path and text 1
  // the GDI+ path, so the threads run both at once.
  const auto run = [&](int i) {
    auto root = Parse(texts[i]);
    TSrtBloc::CleanBlankCharacters(*root);
    root->ComputeSize(Context(i == 0));
    return Dump(*root, true);
  };
  // Taken before any thread starts, as the reference for the runs side by side.
  const std::string alone[2] = {run(0), run(1)};
  bool same[2] = {true, true};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own element, and both are read after the joins, so no lock is
      // needed. After a first mismatch the && skips the remaining runs.
      for (int k = 0; k < 40; ++k) same[i] = same[i] && run(i) == alone[i];
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(same[0]) << alone[0];
  EXPECT_TRUE(same[1]) << alone[1];
}

}  // namespace
