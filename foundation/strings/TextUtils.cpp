// Named parameters, line cutting, byte-size texts and file-name helpers.
#include "foundation/strings/TextUtils.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "foundation/strings/SafeFormat.h"
#include "foundation/strings/Utf8.h"

namespace foundation {
namespace {

// Rewrites short texts for display and for file names: it fills named parameters, cuts long texts
// into lines, and words byte counts. The line cutters work on code points. SplitText decodes the
// UTF-8 text, hands a window [begin, end) to CutNearPos or CutBeforePos, and both finish in CutAt,
// which returns the head and shrinks the window to the rest. The unit names are the only shared
// state. They are read and replaced as a whole under gUnitsLock, and the size formatters work on
// their own copy.
std::mutex gUnitsLock;
std::array<std::string, 5> gUnits = {"bytes", "KB", "MB", "GB", "TB"};

// Blanks and control characters, as the trimming of texts counts them.
bool IsBlank(char32_t c) { return c <= U' '; }

std::u32string Trimmed(std::u32string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::u32string(text.substr(begin, end - begin));
}

// Break characters are single bytes, so only code points up to 255 can match. Without the range
// test the narrowing to char would let U+012C pass for a comma (0x2C).
bool IsBreak(char32_t c, TBreakChars breaks) {
  return c <= 255 && breaks.find(char(c)) != TBreakChars::npos;
}

// Head = chars[begin, at) trimmed plus "-" when hyphenated; [begin, end) becomes the trimmed rest.
std::u32string CutAt(std::u32string_view chars, size_t& begin, size_t& end, size_t at, bool hyphen) {
  // The head is taken while begin still marks the old start; the window moves only afterwards.
  std::u32string head = Trimmed(chars.substr(begin, at - begin));
  if (hyphen) head += U'-';
  begin = at;
  while (begin < end && IsBlank(chars[begin])) ++begin;
  while (end > begin && IsBlank(chars[end - 1])) --end;
  return head;
}

// The header's names: separated by commas or blanks; a name in double quotes may hold both.
std::vector<std::string> HeaderNames(std::string_view header) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < header.size()) {
    if (header[i] == ',' || header[i] == ' ') {
      ++i;
      continue;
    }
    // Both branches leave i behind the name they took, so the loop always advances. The header "a
    // b",c with its quotes gives the names a b and c; a missing closing quote makes the rest of
    // the header one name.
    size_t end;
    if (header[i] == '"') {
      end = header.find('"', i + 1);
      names.emplace_back(header.substr(i + 1, end == std::string_view::npos ? header.npos : end - i - 1));
      i = end == std::string_view::npos ? header.size() : end + 1;
    } else {
      end = header.find_first_of(", ", i);
      names.emplace_back(header.substr(i, end == std::string_view::npos ? header.npos : end - i));
      i = end == std::string_view::npos ? header.size() : end;
    }
  }
  return names;
}

}  // namespace

std::array<std::string, 5> ByteSizeUnits() {
  std::lock_guard lock(gUnitsLock);
  return gUnits;
}

void SetByteSizeUnits(const std::array<std::string, 5>& units) {
  std::lock_guard lock(gUnitsLock);
  gUnits = units;
}

// The position of a name in the header selects the argument. Text in front of the header is not
// part of the result, a header that is never closed gives an empty text, and an empty pair of
// braces returns the template as it is.
std::string FormatNamedParams(std::string_view templ, const std::vector<std::string>& args) {
  size_t open = templ.find('{');
  if (open == std::string_view::npos) return std::string(templ);
  size_t close = templ.find('}', open + 1);
  if (close == std::string_view::npos) return {};
  if (close == open + 1) return std::string(templ);
  std::vector<std::string> names = HeaderNames(templ.substr(open + 1, close - open - 1));
  std::string_view body = templ.substr(close + 1);
  // One pass over the body, so an argument that holds "{name}" is never replaced again.
  std::string result;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t brace = body.find('{', pos);
    result.append(body.substr(pos, brace == std::string_view::npos ? body.npos : brace - pos));
    if (brace == std::string_view::npos) break;
    size_t end = body.find('}', brace + 1);
    auto it = end == std::string_view::npos ? names.end()
                                            : std::find(names.begin(), names.end(), body.substr(brace + 1, end - brace - 1));
    // An unknown name is ordinary text. Only its brace is copied and the scan resumes right behind
    // it, so in "{x {file}" the later {file} is still found.
    if (it == names.end()) {
      result += '{';
      pos = brace + 1;
      continue;
    }
    size_t index = size_t(it - names.begin());
    // A name that has no argument is replaced by nothing.
    if (index < args.size()) result += args[index];
    pos = end + 1;
  }
  return result;
}

// Made for repeated calls with the same pos: on "a[b]c[d" from 0 it gives "b" with pos 4, then "d"
// with pos 7, the end. An empty result can also come from an empty pair, so it does not by itself
// mean the end.
std::string ExtractBetweenChars(std::string_view text, size_t& pos, char opening, char closing) {
  size_t open = pos < text.size() ? text.find(opening, pos) : std::string_view::npos;
  if (open == std::string_view::npos) {
    pos = text.size();
    return {};
  }
  size_t close = text.find(closing, open + 1);
  if (close == std::string_view::npos) {
    pos = text.size();
    return std::string(text.substr(open + 1));
  }
  pos = close + 1;
  return std::string(text.substr(open + 1, close - open - 1));
}

std::string AddTrailingBackslash(std::string_view folder) {
  std::string result(folder);
  // An empty folder gets no "/", which would turn it into the root.
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

std::string InsertBeforeExtension(std::string_view fileName, std::string_view text) {
  size_t slash = fileName.rfind('/');
  size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = fileName.rfind('.');
  std::string result(fileName);
  // A dot before the last slash belongs to a folder, as in "a.b/log", so the text is appended
  // there.
  if (dot == std::string_view::npos || dot < nameStart)
    result += text;
  else
    result.insert(dot, text);
  return result;
}

std::u32string CutNearPos(std::u32string_view chars, size_t& begin, size_t& end, const TCanEndAt& canEndAt,
                          int position, int limit) {
  const int64_t length = int64_t(end - begin);
  if (position >= length) return CutAt(chars, begin, end, end, false);
  const int64_t p = std::max(position, 0);
  // The search starts one past position because a blank there is trimmed off the head, which
  // leaves exactly position characters. With position 10 and limit 14 the ends tried are 11, 12,
  // 10, 13, 9, 14, 8, 15, then only backwards down to 1.
  int64_t back = p + 1, forward = p + 2;
  for (;;) {
    bool looked = false;
    if (back >= 1) {
      looked = true;
      if (canEndAt(begin + size_t(back))) return CutAt(chars, begin, end, begin + size_t(back), false);
      --back;
    }
    if (forward <= length && forward <= int64_t(limit) + 1) {
      looked = true;
      if (canEndAt(begin + size_t(forward))) return CutAt(chars, begin, end, begin + size_t(forward), false);
      ++forward;
    }
    if (!looked) break;
  }
  // Cutting nothing would leave the caller cutting the same text for ever.
  return CutAt(chars, begin, end, begin + size_t(std::min(std::max<int64_t>(p, 1), length)), true);
}

std::u32string CutBeforePos(std::u32string_view chars, size_t& begin, size_t& end, const TCanEndAt& canEndAt,
                            int minPos, int width) {
  const int64_t length = int64_t(end - begin);
  if (width >= length) return CutAt(chars, begin, end, end, false);
  // The search goes as far below minPos as width lies above it. With minPos 20 and width 30 it
  // tries 30 down to 10, and the forced cut falls at 25. The floor of 1 keeps the head from being
  // empty.
  const int64_t lowest = std::max<int64_t>(2 * int64_t(minPos) - width, 1);
  for (int64_t k = width; k >= lowest; --k)
    if (canEndAt(begin + size_t(k))) return CutAt(chars, begin, end, begin + size_t(k), false);
  const int64_t cut = (int64_t(minPos) + width) / 2;
  return CutAt(chars, begin, end, begin + size_t(std::clamp<int64_t>(cut, 1, length)), true);
}

namespace {

// A cut of a UTF-8 text with a line ending after each break character.
template <typename TCut>
std::string SplitText(std::string& text, TBreakChars breaks, TCut cut) {
  // The cut works on this decoded copy, so text can be overwritten with the rest while the head is
  // kept apart.
  const std::u32string chars = ToUtf32(text);
  size_t begin = 0, end = chars.size();
  const std::u32string head = cut(chars, begin, end, [&](size_t e) { return IsBreak(chars[e - 1], breaks); });
  text = FromUtf32(std::u32string_view(chars).substr(begin, end - begin));
  return FromUtf32(head);
}

}  // namespace

std::string SplitTextNearPos(std::string& text, TBreakChars breaks, int position, int limit) {
  return SplitText(text, breaks, [&](std::u32string_view chars, size_t& begin, size_t& end, const TCanEndAt& canEndAt) {
    return CutNearPos(chars, begin, end, canEndAt, position, limit);
  });
}

std::string SplitTextBeforePos(std::string& text, TBreakChars breaks, int minPos, int width) {
  return SplitText(text, breaks, [&](std::u32string_view chars, size_t& begin, size_t& end, const TCanEndAt& canEndAt) {
    return CutBeforePos(chars, begin, end, canEndAt, minPos, width);
  });
}

std::string FormatByteSize(int64_t count) {
  const std::array<std::string, 5> units = ByteSizeUnits();
  // Signed throughout: a negative count is space gained, never a huge number.
  if (count < 1024) return SafeFormat("%d %s", count, units[0]);
  double value = double(count) / 1024;
  size_t unit = 1;
  // Stops at the last unit, so larger counts simply grow in it. 1572864 becomes 1536, then 1.5
  // with unit 2, shown as "1.50 MB".
  while (value >= 1024 && unit < units.size() - 1) {
    value /= 1024;
    ++unit;
  }
  // Truncating keeps 1023.9 at "1023" instead of rounding it up to 1024, which belongs to the next
  // unit.
  if (value >= 1000) return SafeFormat("%d %s", int64_t(std::trunc(value)), units[unit]);
  return SafeFormat("%.2f %s", value, units[unit]);
}

std::string FormatMegaBytes(int64_t count) {
  const std::array<std::string, 5> units = ByteSizeUnits();
  constexpr int64_t kMegaByte = 1048576;
  if (count < kMegaByte) return SafeFormat("%1.2g %s", double(count) / kMegaByte, units[2]);
  // Integer division drops the fraction: 2621440 bytes, two and a half megabytes, show as "2 MB".
  return SafeFormat("%d %s", count / kMegaByte, units[2]);
}

}  // namespace foundation
