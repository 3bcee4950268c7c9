// The watermark editor's markup over a text, a caret and a selection: tag pairs around the
// caret, wrapping and unwrapping, the font tag's attributes, colour texts, line breaks; the
// pickers' parameters and samples; and what the editor writes read back by the engine's tag
// expansion and the renderer's markup parser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "text/SrtBloc.h"
#include "dialogs/TagPickerRules.h"
#include "dialogs/WatermarkMarkup.h"
#include "engine/WatermarkTags.h"
#include "platform/Utf8.h"

namespace {

using namespace dialogs;

std::string U8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
  return out;
}

TEST(WatermarkMarkup, TheCaretIsInsideAPairOnlyBetweenAnOpenAndItsClose) {
  struct TCase {
    std::u16string_view Text;
    size_t Caret;
    std::u16string_view Open, Close;
    bool Inside;
  };
  const TCase cases[] = {
      {u"<b>ab</b>", 4, u"<b>", u"</b>", true},
      {u"<B>ab</b>", 4, u"<b>", u"</b>", true},            // letter case ignored
      {u"<b>ab</b>", 3, u"<b>", u"</b>", true},            // right after the open tag
      {u"<b>ab</b>", 0, u"<b>", u"</b>", false},
      {u"<b>ab</b>", 9, u"<b>", u"</b>", false},           // after the close tag
      {u"<b>a</b>b<b>c</b>", 8, u"<b>", u"</b>", false},   // between two pairs
      {u"<b>a<b>b</b>", 4, u"<b>", u"</b>", false},        // another open tag comes first
      {u"<i>ab</i>", 4, u"<b>", u"</b>", false},
      {u"ab</b>", 1, u"<b>", u"</b>", false},              // no open tag before
      {u"<font size=\"3\">ab</font>", 16, kFontOpen, kFontClose, true},
      // Inside the font tag's own attributes no ">" precedes the caret.
      {u"<font size=\"3\">ab</font>", 8, kFontOpen, kFontClose, false},
      {u"<b>x</b><font size=\"3\">ab</font>", 14, kFontOpen, kFontClose, false},
      {u"<FONT color=\"#FF0000\">ab</FONT>", 23, kFontOpen, kFontClose, true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(IsInsideTag(c.Text, c.Caret, c.Open, c.Close), c.Inside) << U8(std::u16string(c.Text)) << " @" << c.Caret;
}

TEST(WatermarkMarkup, WrappingKeepsTheSelectionAndBoldTwiceRemovesThePair) {
  struct TCase {
    TMemoState Before;
    TMemoState After;
  };
  const TCase cases[] = {
      {{u"hello world", 6, 5}, {u"hello <b>world</b>", 9, 5}},
      {{u"ab", 1, 0}, {u"a<b></b>b", 4, 0}},  // an empty pair at the caret
      {{u"", 0, 0}, {u"<b></b>", 3, 0}},
  };
  for (const TCase& c : cases) {
    const TMemoState wrapped = WrapSelection(c.Before, u"<b>", u"</b>");
    EXPECT_EQ(wrapped, c.After) << U8(c.Before.Text);
    // The caret stands inside the new pair: Bold once more removes it.
    ASSERT_TRUE(IsInsideTag(wrapped.Text, wrapped.SelStart, u"<b>", u"</b>"));
    EXPECT_EQ(RemoveTags(wrapped, u"<b>", u"</b>"), c.Before) << U8(c.Before.Text);
  }
  // A font tag goes up to its ">"; the selection keeps its length.
  const TMemoState font{u"x<font size=\"3\">ab</font>y", 17, 1};
  EXPECT_EQ(RemoveTags(font, kFontOpen, kFontClose), (TMemoState{u"xaby", 2, 1}));
}

TEST(WatermarkMarkup, SetTagAttributeReplacesAValueOrInsertsItAfterTheTagName) {
  struct TCase {
    TMemoState Before;
    std::u16string_view Name, Value;
    TMemoState After;
  };
  const TCase cases[] = {
      // An existing value is replaced; the caret moves with the text after it.
      {{u"<font size=\"12\">ab</font>", 17, 0}, u"size", u"20", {u"<font size=\"20\">ab</font>", 17, 0}},
      {{u"<font size=\"12\">ab</font>", 17, 1}, u"size", u"100", {u"<font size=\"100\">ab</font>", 18, 1}},
      {{u"<font face=\"Arial\" SIZE=\"9\">ab</font>", 30, 0}, u"size", u"14",
       {u"<font face=\"Arial\" size=\"14\">ab</font>", 31, 0}},
      // A missing one goes right after "<font ".
      {{u"<font color=\"#FF0000\">ab</font>", 23, 0}, u"size", u"14",
       {u"<font size=\"14\" color=\"#FF0000\">ab</font>", 33, 0}},
      // A name that only begins like the attribute is another attribute.
      {{u"<font sizex=\"1\">ab</font>", 17, 0}, u"size", u"2", {u"<font size=\"2\" sizex=\"1\">ab</font>", 26, 0}},
      // Outside a font pair nothing changes.
      {{u"<b>ab</b>", 4, 0}, u"size", u"14", {u"<b>ab</b>", 4, 0}},
  };
  for (const TCase& c : cases) {
    const TMemoState after = SetTagAttribute(c.Before, c.Name, c.Value);
    EXPECT_EQ(U8(after.Text), U8(c.After.Text));
    EXPECT_EQ(after, c.After) << U8(c.Before.Text);
    if (IsInsideTag(after.Text, after.SelStart, kFontOpen, kFontClose)) {
      EXPECT_EQ(GetTagAttribute(after.Text, after.SelStart, c.Name), c.Value);
    }
  }
  const std::u16string_view text = u"<font color=\"#FF0000\" size=\"3\">ab</font>";
  EXPECT_EQ(GetTagAttribute(text, 32, u"color"), u"#FF0000");
  EXPECT_EQ(GetTagAttribute(text, 32, u"face"), u"");
  EXPECT_EQ(GetTagAttribute(text, 0, u"color"), u"");
}

TEST(WatermarkMarkup, ColourTextsAreHashAndRedGreenBlue) {
  EXPECT_EQ(ColorToHtml(0x0000FF), "#FF0000");
  EXPECT_EQ(ColorToHtml(0x123456), "#563412");
  EXPECT_EQ(ColorToHtml(foundation::clNone), "#000000");
  const std::pair<const char*, foundation::TColor> reads[] = {
      {"#FF0000", 0x0000FF}, {"FF0000", 0x0000FF}, {"#ff8000", 0x0080FF}, {"#563412", 0x123456},
      {"zz0000", -1},        {"#FFF", -1},         {"#FF00001", -1},      {"", -1},
  };
  for (const auto& [text, color] : reads) EXPECT_EQ(HtmlToColor(text), color) << text;
}

TEST(WatermarkMarkup, LinesAreStoredWithBreakTagsAndShownAgainAsLines) {
  EXPECT_EQ(MemoToWatermarkText(u"first\nsecond\r\nthird\u00FC"), "first<br>second<br>third\xC3\xBC");
  EXPECT_EQ(WatermarkTextToMemo("first<br>second<BR>third\xC3\xBC"), u"first\nsecond\nthird\u00FC");
  EXPECT_EQ(MemoToWatermarkText(WatermarkTextToMemo("a<b>x</b><Br>b")), "a<b>x</b><br>b");
}

TEST(WatermarkMarkup, TagParametersGoInBracketsBeforeTheClosingPercent) {
  EXPECT_EQ(TagWithParameter("%Exif.DateRec%", "yyyy-mm-dd"), "%Exif.DateRec[yyyy-mm-dd]%");
  EXPECT_EQ(TagWithParameter("%Exif.DateRec%", ""), "%Exif.DateRec%");
  EXPECT_EQ(TagWithParameter("%SeqNum%", SeqNumParameter(1, 1, 3)), "%SeqNum[001,1]%");
  EXPECT_EQ(EnvVarTag("HOME%"), "%EnvVar[HOME]%");
  EXPECT_EQ(EnvVarTag("%%"), "");
}

TEST(TagPickerRules, SequenceParametersAndSamples) {
  struct TCase {
    int64_t Start, Increment;
    int Digits;
    const char* Parameter;
    const char* Sample;
  };
  const TCase cases[] = {
      {7, 2, 3, "007,2", "007, 009, 011, ..."},
      {12, 1, 1, "12,1", "12, 13, 14, ..."},  // zero-filling never cuts digits
      {1, 1, 3, "001,1", "001, 002, 003, ..."},
      {10, -5, 2, "10,-5", "10, 05, 00, ..."},  // a falling sequence
      // The run pads to the width of the start as written, its sign included, and so does the sample.
      {-7, 1, 3, "-007,1", "-0007, -0006, -0005, ..."},
      {1, -1, 3, "001,-1", "001, 000, -001, ..."},
      {5, 1, 16, "0000000000000005,1", "0000000000000005, 0000000000000006, 0000000000000007, ..."},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SeqNumParameter(c.Start, c.Increment, c.Digits), c.Parameter);
    EXPECT_EQ(SeqNumSample(c.Start, c.Increment, c.Digits), c.Sample);
  }
}

TEST(TagPickerRules, DateFormatsAndTheirFileNameSafeForms) {
  EXPECT_EQ(DateFormats(false),
            (std::vector<std::string>{"yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss", "mm/dd/yyyy", "mm/dd/yyyy hh:nn:ss",
                                      "dd/mm/yyyy", "dd/mm/yyyy hh:nn:ss", "mm/dd/yy hh:nn:ss am/pm"}));
  EXPECT_EQ(DateFormats(true),
            (std::vector<std::string>{"yyyy-mm-dd", "yyyy-mm-dd hh_nn_ss", "mm_dd_yyyy", "mm_dd_yyyy hh_nn_ss",
                                      "dd_mm_yyyy", "dd_mm_yyyy hh_nn_ss", "mm_dd_yy hh_nn_ss am/pm"}));
  const engine::TDateTimeParts moment{2024, 3, 5, 13, 7, 9, 0};
  EXPECT_EQ(DateSample("yyyy-mm-dd", moment), "2024-03-05");
  EXPECT_EQ(DateSample("mm/dd/yy hh:nn:ss am/pm", moment), "03/05/24 01:07:09 pm");
  EXPECT_EQ(DateSample("\"Day\" dd", moment), "Day 05");  // text outside the letters stays
}

// Every tag the menu offers, with the parameters its picker writes, is one the engine expands.
TEST(EditorAndEngine, EveryMenuTagIsExpandedByTheEngine) {
  setenv("TW_WATERMARK_TEST_VAR", "value-of-var", 1);
  engine::TWatermarkTagValues values;
  values.SourcePath = "/photos/2024/beach.jpg";
  values.OutputPath = "/out/beach_small.jpg";
  values.Created = values.Modified = engine::TDateTimeParts{2024, 3, 5, 13, 7, 9, 0};
  values.ImageCount = 9;
  values.FileNum = 4;
  for (const TWatermarkTagItem& item : WatermarkTagItems()) {
    std::string tag = item.Tag;
    if (item.Picker == TTagPicker::Date) tag = TagWithParameter(item.Tag, "yyyy");
    if (item.Picker == TTagPicker::SeqNum) tag = TagWithParameter(item.Tag, SeqNumParameter(1, 1, 3));
    if (item.Picker == TTagPicker::EnvVar) tag = EnvVarTag("TW_WATERMARK_TEST_VAR%");
    const std::string expanded = engine::ExpandWatermarkTags(tag, values);
    EXPECT_EQ(expanded.find('%'), std::string::npos) << item.Caption << ": " << tag << " -> " << expanded;
  }
  EXPECT_EQ(engine::ExpandWatermarkTags(TagWithParameter("%SeqNum%", SeqNumParameter(1, 1, 3)), values), "005");
  EXPECT_EQ(engine::ExpandWatermarkTags(EnvVarTag("TW_WATERMARK_TEST_VAR%"), values), "value-of-var");
  EXPECT_EQ(engine::ExpandWatermarkTags("%CreationDate%", values), "2024-03-05 13:07:09");
}

// The font tag the editor's buttons build is read by the renderer with the same values.
TEST(EditorAndEngine, TheFontTagTheEditorWritesIsReadByTheRenderer) {
  TMemoState memo{u"one two", 4, 3};
  memo = WrapSelection(memo, u"<font size=\"20\">", kFontClose);
  memo = SetTagAttribute(memo, u"face", u"DejaVu Sans");
  memo = SetTagAttribute(memo, u"color", u"#FF8000");
  memo = SetTagAttribute(memo, u"size", u"28");
  memo = WrapSelection(memo, u"<b>", u"</b>");
  std::string text = MemoToWatermarkText(memo.Text + u"\nthree");
  ASSERT_EQ(text, "one <font color=\"#FF8000\" face=\"DejaVu Sans\" size=\"28\"><b>two</b></font><br>three");
  stt::TSrtBloc root(platform::ToUtf32(text));
  root.parse();
  ASSERT_EQ(root.Blocs().Count(), 4);
  const auto& font = dynamic_cast<const stt::TSrtFontTag&>(root.Blocs()[1]);
  EXPECT_TRUE(font.FFontSize && font.FFontFace && font.FFont_Color_Defined);
  EXPECT_EQ(font.FFontSizeValue, 28);
  EXPECT_EQ(font.FFontFaceValue, "DejaVu Sans");
  EXPECT_EQ(font.FFontColorValue, 0xFFFF8000u);
  EXPECT_EQ(font.Blocs()[0].Kind(), stt::E_BlocKind::B);
  EXPECT_EQ(root.Blocs()[2].Kind(), stt::E_BlocKind::BR);
}

}  // namespace
