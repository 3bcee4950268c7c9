// The markup of a watermark text as the editor changes it: tag pairs around the caret,
// wrapping and unwrapping a selection, the font tag's attributes, colour texts, line breaks,
// and the tags the editor's menu inserts. Texts are UTF-16 like the memo that shows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/profiles/VorpexProfile.h"

namespace dialogs {

// A memo's text with its selection; with no selection SelStart is the caret.
struct TMemoState {
  std::u16string Text;
  size_t SelStart = 0;
  size_t SelLength = 0;
  friend bool operator==(const TMemoState&, const TMemoState&) = default;
};

// The open tag of the font tag pair (its attributes and ">" follow).
inline constexpr std::u16string_view kFontOpen = u"<font ";
inline constexpr std::u16string_view kFontClose = u"</font>";

// Whether the caret lies inside a pair of the tags (letter case ignored): the last open tag
// before it is not closed before it (for "<font " its ">" stands before the caret too), and
// after it the close tag comes before any further open tag.
bool IsInsideTag(std::u16string_view text, size_t caret, std::u16string_view open, std::u16string_view close);
// The open tag at the selection's start and the close tag after it; the same characters stay
// selected.
TMemoState WrapSelection(const TMemoState& memo, std::u16string_view open, std::u16string_view close);
// Deletes the nearest open tag before the caret (a font tag up to its ">") and the next close
// tag after the caret; the selection keeps its length and moves back by the open tag's length.
TMemoState RemoveTags(const TMemoState& memo, std::u16string_view open, std::u16string_view close);
// Sets name="value" in the font tag enclosing the caret: in place of the old value when the tag
// has the attribute, else right after "<font "; the caret keeps its place in the text after it.
TMemoState SetTagAttribute(const TMemoState& memo, std::u16string_view name, std::u16string_view value);
// The quoted value of the attribute in the font tag enclosing the caret; empty when none.
std::u16string GetTagAttribute(std::u16string_view text, size_t caret, std::u16string_view name);

// "#RRGGBB" of a colour ($00BBGGRR); "#000000" for a system colour or none.
std::string ColorToHtml(foundation::TColor color);
// Six hexadecimal digits with or without a leading "#" as a colour; -1 when they do not parse.
foundation::TColor HtmlToColor(std::string_view text);

// The memo's lines joined with "<br>" (any line break); and back: each "<br>" (any letter case)
// becomes a line break.
std::string MemoToWatermarkText(std::u16string_view memo);
std::u16string WatermarkTextToMemo(std::string_view text);

// A tag with its parameter in square brackets before the closing "%" ("%Exif.DateRec%" and
// "yyyy-mm-dd" give "%Exif.DateRec[yyyy-mm-dd]%"); an empty parameter leaves the tag plain.
std::string TagWithParameter(std::string_view tag, std::string_view parameter);
// "%EnvVar[NAME]%" with every "%" removed from the name; empty when no name is left.
std::string EnvVarTag(std::string_view name);

// What a menu item of the tag menu asks before it inserts its tag.
enum class TTagPicker { None, Date, SeqNum, EnvVar };

struct TWatermarkTagItem {
  const char* Menu;  // "" for the main menu; a sub-menu's path with "/" between its levels
  const char* Caption;
  const char* Tag;
  TTagPicker Picker = TTagPicker::None;
};

// The tag menu's items in menu order.
const std::vector<TWatermarkTagItem>& WatermarkTagItems();

}  // namespace dialogs
