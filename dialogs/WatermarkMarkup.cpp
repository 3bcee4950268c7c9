// The markup of a watermark text as the editor changes it: tag pairs around the caret,
// wrapping and unwrapping a selection, the font tag's attributes, colour texts and line breaks.
#include "dialogs/WatermarkMarkup.h"

#include <algorithm>

#include "foundation/localiser/Localiser.h"
#include "foundation/strings/Utf16.h"

namespace dialogs {

namespace {

constexpr size_t npos = std::u16string_view::npos;

// Folds only A to Z. Any other letter, such as an accented one, has to match exactly, which is
// enough for tag and attribute names in plain ASCII.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool EqualAt(std::u16string_view text, size_t at, std::u16string_view part) {
  // The first test must come first: with `at` past the end, the unsigned subtraction in the second
  // would wrap to a huge number and let the loop read outside the text.
  if (at > text.size() || text.size() - at < part.size()) return false;
  for (size_t i = 0; i < part.size(); ++i)
    if (Lower(text[at + i]) != Lower(part[i])) return false;
  return true;
}

// First place of part in text from `from` on, letter case ignored.
size_t FindNoCase(std::u16string_view text, std::u16string_view part, size_t from = 0) {
  // An empty part counts as not found; without this test it would match at every place.
  if (part.empty() || text.size() < part.size()) return npos;
  for (size_t i = from; i + part.size() <= text.size(); ++i)
    if (EqualAt(text, i, part)) return i;
  return npos;
}

// Last place of part that ends at or before `end`, letter case ignored.
size_t FindLastNoCase(std::u16string_view text, std::u16string_view part, size_t end) {
  end = std::min(end, text.size());
  if (part.empty() || end < part.size()) return npos;
  // Counts down with an unsigned index: i starts one past the last candidate and is lowered inside
  // the test, so place 0 is still tried and the loop then ends. With end 10 and a part of 3
  // characters, i starts at 8 and the first place tried is 7, whose match would end exactly at 10.
  for (size_t i = end - part.size() + 1; i-- > 0;)
    if (EqualAt(text, i, part)) return i;
  return npos;
}

// Font tags need their own handling because kFontOpen is only the beginning of the tag; other open
// tags are passed in complete.
bool IsFontOpen(std::u16string_view open) { return EqualAt(open, 0, kFontOpen) && open.size() == kFontOpen.size(); }

// The length of the open tag at `at`: a font tag reaches to its ">" (or the text's end).
size_t OpenTagLength(std::u16string_view text, size_t at, std::u16string_view open) {
  if (!IsFontOpen(open)) return open.size();
  const size_t close = text.find(u'>', at);
  // The length includes the ">", unlike the tagEnd of EnclosingFontTag, which stops before it. For
  // <font size="3"> the ">" stands 14 places after `at`, so the length is 15.
  return close == npos ? text.size() - at : close + 1 - at;
}

// Where the attribute's name stands in the font tag [tagAt, tagEnd): after a blank, followed by
// a blank or "="; npos when the tag does not hold it.
size_t FindAttribute(std::u16string_view text, size_t tagAt, size_t tagEnd, std::u16string_view name) {
  for (size_t at = tagAt; at < tagEnd;) {
    // Cutting the text only at its end keeps every index absolute while no match can reach past
    // the tag.
    const size_t found = FindNoCase(text.substr(0, tagEnd), name, at);
    if (found == npos) return npos;
    const size_t after = found + name.size();
    // The name must stand alone. Looking for "size" in <font data-size="3" size="4">, the first
    // match follows a "-" and is passed over, and the second is returned. The bounds come before
    // the character reads, so neither neighbour is read outside the tag.
    if (found > tagAt && text[found - 1] == u' ' && after < tagEnd && (text[after] == u'=' || text[after] == u' '))
      return found;
    // A rejected match moves the search on by one character only, so an overlapping later match is
    // not missed.
    at = found + 1;
  }
  return npos;
}

// The end of the attribute's value that starts its search at `at` (blanks, "=", blanks, then a
// quoted text or a bare word); `tagEnd` bounds it.
size_t AttributeValueEnd(std::u16string_view text, size_t at, size_t tagEnd) {
  while (at < tagEnd && text[at] == u' ') ++at;
  // The "=" is optional here because FindAttribute also accepts a name followed by a blank.
  if (at < tagEnd && text[at] == u'=') ++at;
  while (at < tagEnd && text[at] == u' ') ++at;
  if (at < tagEnd && text[at] == u'"') {
    const size_t quote = text.find(u'"', at + 1);
    // The closing quote belongs to the value, so replacing up to this end leaves no stray quote. A
    // quote that is not closed within the tag makes the value reach to the tag's end.
    return quote == npos || quote >= tagEnd ? tagEnd : quote + 1;
  }
  while (at < tagEnd && text[at] != u' ' && text[at] != u'>') ++at;
  return at;
}

// The enclosing font tag of the caret: its start and the place of its ">" (or the text's end).
bool EnclosingFontTag(std::u16string_view text, size_t caret, size_t& tagAt, size_t& tagEnd) {
  // This test also guarantees that an open tag exists before the caret, so the search on the next
  // line cannot return npos. Both calls cut a caret beyond the text back to its end.
  if (!IsInsideTag(text, caret, kFontOpen, kFontClose)) return false;
  tagAt = FindLastNoCase(text, kFontOpen, caret);
  const size_t close = text.find(u'>', tagAt);
  tagEnd = close == npos ? text.size() : close;
  return true;
}

}  // namespace

// Looks at the text on both sides of the caret and keeps no tag stack. In "<b>ab</b>" with the
// caret at 4, the last open tag is at 0, "<b>a" holds no close tag, and in the rest, "b</b>", the
// close tag comes at 1 with no open tag before it: true. The places directly after the open tag
// and directly before the close tag count as inside too.
bool IsInsideTag(std::u16string_view text, size_t caret, std::u16string_view open, std::u16string_view close) {
  caret = std::min(caret, text.size());
  const size_t lastOpen = FindLastNoCase(text, open, caret);
  if (lastOpen == npos) return false;
  const std::u16string_view before = text.substr(0, caret);
  // The search starts behind the open tag and ends at the caret; a close tag found there means the
  // pair is already over.
  if (FindNoCase(before, close, lastOpen + open.size()) != npos) return false;
  // Inside the font tag's own attributes the caret is not yet inside the pair.
  if (IsFontOpen(open) && before.find(u'>', lastOpen) == npos) return false;
  const std::u16string_view after = text.substr(caret);
  const size_t nextClose = FindNoCase(after, close), nextOpen = FindNoCase(after, open);
  return nextClose != npos && (nextOpen == npos || nextClose < nextOpen);
}

// Wrapping "bc" in "abcd" (start 1, length 2) with "<b>" and "</b>" gives "a<b>bc</b>d" with start
// 4 and length 2. With no selection the caret ends up between the two tags, so text typed next
// falls inside the pair.
TMemoState WrapSelection(const TMemoState& memo, std::u16string_view open, std::u16string_view close) {
  TMemoState out = memo;
  out.SelStart = std::min(memo.SelStart, memo.Text.size());
  // Measured from the start already cut to the text, so the subtraction cannot wrap and the length
  // cannot reach past the end.
  out.SelLength = std::min(memo.SelLength, memo.Text.size() - out.SelStart);
  // The close tag goes in first: inserting the open tag before it would shift the selection's end
  // and put the close tag in the wrong place.
  out.Text.insert(out.SelStart + out.SelLength, close);
  out.Text.insert(out.SelStart, open);
  out.SelStart += open.size();
  return out;
}

// Undoes WrapSelection: "a<b>bc</b>d" with start 4 and length 2 becomes "abcd" with start 1 and
// length 2. It does not call IsInsideTag itself, and would also take an open tag that is already
// closed before the caret, so the caret has to be known to lie inside the pair.
TMemoState RemoveTags(const TMemoState& memo, std::u16string_view open, std::u16string_view close) {
  TMemoState out = memo;
  const size_t caret = std::min(memo.SelStart, memo.Text.size());
  const size_t openAt = FindLastNoCase(out.Text, open, caret);
  if (openAt == npos) return out;
  // At most the characters up to the caret are deleted. A font tag whose ">" comes after the caret
  // would otherwise give a length greater than the caret's distance, and the new caret would wrap
  // below zero.
  const size_t openLength = std::min(OpenTagLength(out.Text, openAt, open), caret - openAt);
  out.Text.erase(openAt, openLength);
  const size_t newCaret = caret - openLength;
  // The open tag is already gone, so the search has to start from the shifted caret. When no close
  // tag follows, only the open tag is removed.
  const size_t closeAt = FindNoCase(out.Text, close, newCaret);
  if (closeAt != npos) out.Text.erase(closeAt, close.size());
  out.SelStart = std::min(newCaret, out.Text.size());
  out.SelLength = std::min(memo.SelLength, out.Text.size() - out.SelStart);
  return out;
}

// Outside a font tag the memo comes back unchanged. The value is put between the quotes as it is,
// so it must not hold a quote or ">", which the other functions here take as the end of the value
// or of the tag.
TMemoState SetTagAttribute(const TMemoState& memo, std::u16string_view name, std::u16string_view value) {
  TMemoState out = memo;
  size_t tagAt = 0, tagEnd = 0;
  if (!EnclosingFontTag(out.Text, out.SelStart, tagAt, tagEnd)) return out;
  std::u16string attribute(name);
  attribute += u"=\"";
  attribute += value;
  attribute += u'"';
  // Kept to work out the caret's shift at the end. When the text shrinks, as from size="12" to
  // size="8", the unsigned difference wraps, and adding it to SelStart wraps back to a move of one
  // place to the left.
  const size_t oldSize = out.Text.size();
  const size_t at = FindAttribute(out.Text, tagAt, tagEnd, name);
  if (at != npos) {
    // The replaced range runs from the name to the end of its value, so a loose form such as size
    // = 3 is rewritten whole as size="8".
    const size_t end = AttributeValueEnd(out.Text, at + name.size(), tagEnd);
    out.Text.replace(at, end - at, attribute);
  } else {
    // The blank after the new attribute separates it from those that follow: <font
    // color="#FF0000"> becomes <font size="8" color="#FF0000">. The blank that ends kFontOpen
    // stands before it, which FindAttribute needs to find it again.
    out.Text.insert(tagAt + kFontOpen.size(), attribute + u' ');
  }
  // The tag lies before the caret: the caret moves with the text after it.
  out.SelStart += out.Text.size() - oldSize;
  return out;
}

std::u16string GetTagAttribute(std::u16string_view text, size_t caret, std::u16string_view name) {
  size_t tagAt = 0, tagEnd = 0;
  if (!EnclosingFontTag(text, caret, tagAt, tagEnd)) return {};
  const size_t at = FindAttribute(text, tagAt, tagEnd, name);
  if (at == npos) return {};
  const size_t end = AttributeValueEnd(text, at + name.size(), tagEnd);
  const size_t open = text.find(u'"', at);
  // A bare value such as size=3 has no quote of its own; the next one, if there is one, belongs to
  // a later attribute and lies at or beyond `end`, so the result is empty.
  if (open == npos || open >= end) return {};
  const size_t close = text.find(u'"', open + 1);
  if (close == npos || close >= end) return {};
  return std::u16string(text.substr(open + 1, close - open - 1));
}

std::string ColorToHtml(foundation::TColor color) {
  // A negative value or one with its top byte set is not a plain colour, so it falls back to
  // black.
  if (color < 0 || (uint32_t(color) >> 24) != 0) return "#000000";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  // Red is in the lowest byte, so the bytes are written from the lowest up: 0x0000FFFF gives
  // "#FFFF00".
  for (int shift : {0, 8, 16}) {
    const unsigned byte = (uint32_t(color) >> shift) & 0xFF;
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

foundation::TColor HtmlToColor(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Short forms such as "#F80" are refused as well. The -1 cannot be mistaken for a colour, since
  // a parsed one lies between 0 and 0xFFFFFF.
  if (text.size() != 6) return -1;
  uint32_t rgb = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    rgb = rgb * 16 + uint32_t(digit);
  }
  // Swaps the red and blue bytes and leaves green in place: "#FF8000" is read as 0xFF8000 and
  // returned as 0x000080FF.
  return foundation::TColor(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

std::string MemoToWatermarkText(std::u16string_view memo) {
  std::u16string out;
  for (size_t i = 0; i < memo.size(); ++i) {
    if (memo[i] == u'\r' || memo[i] == u'\n' || memo[i] == u'\u2029' || memo[i] == u'\u2028') {
      // A carriage return with its line feed is one break, so "a\r\nb" gives "a<br>b" and not two
      // breaks.
      if (memo[i] == u'\r' && i + 1 < memo.size() && memo[i + 1] == u'\n') ++i;
      out += u"<br>";
    } else {
      out += memo[i];
    }
  }
  return foundation::Utf16ToUtf8(out);
}

std::u16string WatermarkTextToMemo(std::string_view text) {
  const std::u16string wide = foundation::Utf8ToUtf16(text);
  std::u16string out;
  for (size_t i = 0; i < wide.size();) {
    // Only this exact tag is turned into a line break; "<br/>" stays as text. Since
    // MemoToWatermarkText writes lower case, a "<BR>" becomes "<br>" after a trip through the
    // memo.
    if (EqualAt(wide, i, u"<br>")) {
      out += u'\n';
      i += 4;
    } else {
      out += wide[i++];
    }
  }
  return out;
}

std::string TagWithParameter(std::string_view tag, std::string_view parameter) {
  // A tag that does not end in "%" has no place for the parameter, so it is returned as it is and
  // the parameter is dropped.
  if (parameter.empty() || tag.empty() || tag.back() != '%') return std::string(tag);
  std::string out(tag.substr(0, tag.size() - 1));
  out += '[';
  out += parameter;
  out += "]%";
  return out;
}

std::string EnvVarTag(std::string_view name) {
  std::string clean;
  for (char c : name)
    if (c != '%') clean += c;
  // A name typed as "%PATH%" gives the same "%EnvVar[PATH]%" as "PATH"; a name of nothing but "%"
  // gives an empty text, not a tag with empty brackets.
  return clean.empty() ? std::string() : "%EnvVar[" + clean + "]%";
}

// The names the sub-menus' paths are made of, each translated on its own.
[[maybe_unused]] constexpr const char* kTagMenuNames[] = {foundation::TT("File Tags"), foundation::TT("EXIF Tags"),
                                                          foundation::TT("IPTC Tags"), foundation::TT("Advanced")};

const std::vector<TWatermarkTagItem>& WatermarkTagItems() {
  using enum TTagPicker;
  using foundation::TT;
  static const std::vector<TWatermarkTagItem> items = {
      {"File Tags", TT("Original Name"), "%OriginalName%"},
      {"File Tags", TT("Original Title (no extension)"), "%OriginalTitle%"},
      {"File Tags", TT("Output Name"), "%OutputName%"},
      {"File Tags", TT("Output Title (no extension)"), "%OutputTitle%"},
      // The engine expands the two file dates in their plain form only: they take no format.
      {"File Tags", TT("Creation Date"), "%CreationDate%"},
      {"File Tags", TT("Modification Date"), "%ModificationDate%"},
      {"File Tags", TT("Full Path"), "%FullPath%"},
      {"File Tags", TT("Folder Name"), "%FolderName%"},
      {"EXIF Tags", TT("Artist"), "%Exif.Artist%"},
      {"EXIF Tags", TT("Copyright"), "%Exif.Copyright%"},
      {"EXIF Tags", TT("Description"), "%Exif.Description%"},
      {"EXIF Tags", TT("Software"), "%Exif.Software%"},
      {"EXIF Tags", TT("Rating"), "%Exif.Rating%"},
      {"EXIF Tags", TT("Date Modified"), "%Exif.DateMod%", Date},
      {"EXIF Tags", TT("Date Recorded"), "%Exif.DateRec%", Date},
      {"EXIF Tags", TT("Date Digitized"), "%Exif.DateDgt%", Date},
      {"EXIF Tags", TT("Camera Model"), "%Exif.Camera%"},
      {"EXIF Tags", TT("Lens Model"), "%Exif.LensModel%"},
      {"EXIF Tags", TT("F-Number"), "%Exif.FNumber%"},
      {"EXIF Tags", TT("Focal Length"), "%Exif.FocalLength%"},
      {"EXIF Tags", TT("Aperture"), "%Exif.Aperture%"},
      {"EXIF Tags", TT("Exposure Time"), "%Exif.ExposureTime%"},
      {"EXIF Tags", TT("Exposure Mode"), "%Exif.ExposureMode%"},
      {"EXIF Tags", TT("Exposure Program"), "%Exif.ExposureProgram%"},
      {"EXIF Tags", TT("ISO Speed Ratings"), "%Exif.IsoSpeedRatings%"},
      {"EXIF Tags", TT("Shutter Speed"), "%Exif.ShutterSpeed%"},
      {"EXIF Tags", TT("Shutter Speed (ms)"), "%Exif.ShutterSpeedMs%"},
      {"IPTC Tags", TT("Subject References"), "%Iptc.SubjectRefs%"},
      {"IPTC Tags", TT("Headline"), "%Iptc.Headline%"},
      {"IPTC Tags", TT("Caption/Abstract"), "%Iptc.CaptionOrAbstract%"},
      {"IPTC Tags", TT("Keywords"), "%Iptc.Keywords%"},
      {"IPTC Tags", TT("Bylines"), "%Iptc.Bylines%"},
      {"IPTC Tags", TT("Bylines (Details)"), "%Iptc.BylineDetails%"},
      {"IPTC Tags", TT("Copyright"), "%Iptc.Copyright%"},
      {"IPTC Tags", TT("Credit"), "%Iptc.Credit%"},
      {"IPTC Tags", TT("Contacts"), "%Iptc.Contacts%"},
      {"IPTC Tags", TT("Object Name"), "%Iptc.ObjectName%"},
      {"IPTC Tags", TT("Date Created"), "%Iptc.DateCreated%", Date},
      {"IPTC Tags", TT("Digital Creation Date"), "%Iptc.DigitalCreationDate%", Date},
      {"IPTC Tags", TT("City"), "%Iptc.City%"},
      {"IPTC Tags", TT("Sublocation"), "%Iptc.SubLocation%"},
      {"IPTC Tags", TT("Province/State"), "%Iptc.ProvinceOrState%"},
      {"IPTC Tags", TT("Country Code"), "%Iptc.CountryCode%"},
      {"IPTC Tags", TT("Country Name"), "%Iptc.CountryName%"},
      {"IPTC Tags", TT("Special Instructions"), "%Iptc.SpecialInstructions%"},
      {"IPTC Tags", TT("Source"), "%Iptc.Source%"},
      {"IPTC Tags", TT("Edit Status"), "%Iptc.EditStatus%"},
      {"IPTC Tags", TT("Writers/Editors"), "%Iptc.WritersOrEditors%"},
      {"IPTC Tags", TT("Original Transmission Reference"), "%Iptc.OriginalTransmissionRef%"},
      {"IPTC Tags/Advanced", TT("Urgency"), "%Iptc.Urgency%"},
      {"IPTC Tags/Advanced", TT("Category Code"), "%Iptc.CategoryCode%"},
      {"IPTC Tags/Advanced", TT("Supplementary Categories"), "%Iptc.SupplementaryCategories%"},
      {"IPTC Tags/Advanced", TT("Image Type"), "%Iptc.ImageType%"},
      {"IPTC Tags/Advanced", TT("Image Orientation"), "%Iptc.ImageOrientation%"},
      {"IPTC Tags/Advanced", TT("Originating Program"), "%Iptc.OriginatingProgram%"},
      {"IPTC Tags/Advanced", TT("Fixture Identifier"), "%Iptc.FixtureIdentifier%"},
      {"IPTC Tags/Advanced", TT("Language Identifier"), "%Iptc.LanguageIdentifier%"},
      {"IPTC Tags/Advanced", TT("Content Location Codes"), "%Iptc.ContentLocationCodes%"},
      {"IPTC Tags/Advanced", TT("Content Location Names"), "%Iptc.ContentLocationNames%"},
      {"", TT("Sequential Number"), "%SeqNum%", SeqNum},
      {"", TT("Image Count"), "%ImageCount%"},
      {"", TT("Environment Variable"), "%EnvVar%", EnvVar},
  };
  return items;
}

}  // namespace dialogs
