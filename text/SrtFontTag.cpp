// The font tag: "<font size=\"30\" face=\"Name\" color=\"#RRGGBB\">" read with three PCRE2
// patterns over the text's 32-bit characters, each match bounded by a match limit.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "text/SrtBloc.h"
#include "text/TagNumbers.h"
#include "platform/Utf8.h"

namespace stt {

namespace {

// Backtracking steps one pattern may take on one subject.
constexpr uint32_t kMatchLimit = 200000;

struct TCodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct TMatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct TMatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
using TCode = std::unique_ptr<pcre2_code, TCodeFree>;

TCode Compile(std::u32string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error, &offset, nullptr);
  if (!code) throw std::logic_error("font tag pattern does not compile");
  return TCode(code);
}

const pcre2_code* TagPattern() {
  static const TCode code = Compile(U"<([a-zA-Z][a-zA-Z0-9]*).*?>");
  return code.get();
}
const pcre2_code* AttributePattern() {
  static const TCode code = Compile(UR"(([a-zA-Z][a-zA-Z0-9]*[ ]*=[ ]*["][a-zA-Z0-9#\s]*["]))");
  return code.get();
}
const pcre2_code* NamePattern() {
  static const TCode code = Compile(U"([a-zA-Z][a-zA-Z0-9]*)");
  return code.get();
}

// The first match of a pattern: where it starts in the subject, the whole match and its first
// group.
struct TMatch {
  size_t Start = 0;
  std::u32string Whole, Group;
};

// Nothing without a match, or past the limit (then limited is set when given).
std::optional<TMatch> FirstMatch(const pcre2_code* code, std::u32string_view subject, bool* limited = nullptr) {
  std::unique_ptr<pcre2_match_data, TMatchDataFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
  std::unique_ptr<pcre2_match_context, TMatchContextFree> context(pcre2_match_context_create(nullptr));
  if (!data || !context) throw std::bad_alloc();
  pcre2_set_match_limit(context.get(), kMatchLimit);
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data.get(),
                             context.get());
  if (limited) *limited = rc < 0 && rc != PCRE2_ERROR_NOMATCH;
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  const auto group = [&](uint32_t i) -> std::u32string {
    if (uint32_t(rc) <= i || ovector[2 * i] == PCRE2_UNSET || ovector[2 * i + 1] < ovector[2 * i]) return {};
    return std::u32string(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
  };
  return TMatch{ovector[0], group(0), group(1)};
}

std::u32string UpperAscii(std::u32string text) {
  for (char32_t& c : text)
    if (c >= U'a' && c <= U'z') c -= 32;
  return text;
}

std::optional<uint32_t> HexDigit(char32_t c) {
  if (c >= U'0' && c <= U'9') return uint32_t(c - U'0');
  if (c >= U'a' && c <= U'f') return uint32_t(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return uint32_t(c - U'A' + 10);
  return std::nullopt;
}

// "#TTRRGGBB" or "#RRGGBB": TT is the transparency. Nothing when a digit is not hexadecimal.
std::optional<TColor32> TagColor(std::u32string_view value) {
  uint32_t n = 0;
  for (size_t i = 1; i < value.size(); ++i) {
    const std::optional<uint32_t> digit = HexDigit(value[i]);
    if (!digit) return std::nullopt;
    n = n * 16 + *digit;
  }
  const uint32_t alpha = 255 - (n >> 24);
  return (alpha << 24) | (n & 0x00FFFFFFu);
}

// A font tag no longer than this is read without the tag pattern: its match starts at the first
// "<" and letter after the tag's last line feed, as the pattern's "." stops at line feeds, and
// the match limit is never reached so far (its lazy "." takes no backtracking steps).
constexpr size_t kPredictedTag = size_t(1) << 24;

bool IsQuote(std::u32string_view text, size_t at) { return text[at] == U'"'; }

}  // namespace

std::optional<TSrtFontTag::TAttributeSpan> TSrtFontTag::TAttributeMatch::Find(std::u32string_view text, size_t from,
                                                                             size_t end) {
  const bool known = text.data() == fData && text.size() == fSize && end == fEnd && from >= fFrom &&
                     (!fFound || from <= fFound->Start);
  if (known) return fFound;
  bool limited = false;
  const std::optional<TMatch> match = FirstMatch(AttributePattern(), text.substr(from, end - from), &limited);
  const std::optional<TAttributeSpan> found =
      match ? std::optional<TAttributeSpan>({from + match->Start, match->Whole.size()}) : std::nullopt;
  // A search the limit stopped may find a match from further on: it is not kept.
  fData = limited ? nullptr : text.data();
  fSize = text.size();
  fEnd = end;
  fFrom = from;
  fFound = found;
  return found;
}

TSrtFontTag::TSrtFontTag()
    : fClosing([](std::u32string_view text, size_t at) { return text[at] == U'>'; }),
      fLetterTag([](std::u32string_view text, size_t at) {
        return text[at] == U'<' && at + 1 < text.size() && IsAsciiLetter(text[at + 1]);
      }),
      fQuote(IsQuote),
      fQuoteAfter(IsQuote) {}

bool TSrtFontTag::NamesFont(std::u32string_view text, size_t k, size_t end) {
  if (end - k >= kPredictedTag) {
    const std::optional<TMatch> name = FirstMatch(TagPattern(), text.substr(k, end - k + 1));
    return name && UpperAscii(name->Group) == U"FONT";
  }
  const size_t lineFeed = LastLineFeed(text, k, end);
  const size_t start = fLetterTag.Next(text, lineFeed == std::u32string_view::npos ? k : lineFeed + 1);
  if (start >= end) return false;
  // The name is the letters and digits after "<": "font" and no more.
  const std::u32string_view name = text.substr(start + 1, 5);
  return name.size() == 5 && std::ranges::equal(name.substr(0, 4), std::u32string_view(U"font"), {}, LowerAscii) &&
         !IsAsciiAlnum(name[4]);
}

size_t TSrtFontTag::LastLineFeed(std::u32string_view text, size_t k, size_t end) {
  TLineFeed& seen = fLineFeed;
  if (text.data() == seen.Data && text.size() == seen.Size && end == seen.End && k >= seen.From)
    return seen.At != std::u32string_view::npos && seen.At >= k ? seen.At : std::u32string_view::npos;
  seen = {text.data(), text.size(), end, k, std::u32string_view::npos};
  for (size_t at = std::min(end, text.size()); at-- > k;)
    if (text[at] == U'\n') return seen.At = at;
  return seen.At;
}

bool TSrtFontTag::parse(std::u32string_view text, size_t i, size_t m) {
  if (i >= text.size() || text[i] != U'<') return false;
  static constexpr std::u32string_view kClosing = U"</font>";
  if (i + kClosing.size() - 1 <= m && i + kClosing.size() <= text.size()) {
    bool closing = true;
    for (size_t j = 0; j < kClosing.size() && closing; ++j)
      closing = LowerAscii(text[i + j]) == kClosing[j];
    if (closing) {
      FEndTag = true;
      return true;
    }
  }
  return MatchTag(text, i, m);
}

bool TSrtFontTag::MatchTag(std::u32string_view text, size_t k, size_t m) {
  FFontSize = FFontFace = FFont_Color_Defined = false;
  FEndTag = false;
  const size_t last = std::min(m, text.size() - 1);
  const size_t end = k < last ? std::min(fClosing.Next(text, k), last) : k;
  const std::u32string_view tag = text.substr(k, end - k + 1);
  FSize = tag.size();
  // Without its ">" the tag pattern cannot match.
  if (tag.back() != U'>') return false;
  if (!NamesFont(text, k, end)) return false;
  // The attributes follow the tag's first five characters. Tags that share their first attribute
  // and the quotes after it (the tags within a tag whose colour fails) read the same.
  const size_t from = k + 5;
  const std::optional<TAttributeSpan> first = from < end ? fFirstAttribute.Find(text, from, end) : std::nullopt;
  if (!first) return true;
  const size_t quote = fQuote.Next(text, from);
  const size_t next = std::min(end, fQuoteAfter.Next(text, quote + 1) + 2);
  const TReadKey key{text.data(), text.size(), end, first->Start, next};
  if (!fLastRead || fLastRead->first != key)
    fLastRead.emplace(key, Then(ReadAttribute(text.substr(first->Start, first->Length)), ReadFrom(text, next, end)));
  const TAttributeRead& read = fLastRead->second;
  FFontSize = read.Size;
  FFontFace = read.Face;
  FFont_Color_Defined = read.Colour;
  if (read.SizeValue) FFontSizeValue = *read.SizeValue;
  if (read.FaceValue) FFontFaceValue = *read.FaceValue;
  if (read.ColourValue) FFontColorValue = *read.ColourValue;
  return !read.Fails;
}

TSrtFontTag::TAttributeRead TSrtFontTag::ReadAttribute(std::u32string_view match) {
  TAttributeRead read;
  const size_t q1 = match.find(U'"'), q2 = match.find(U'"', q1 + 1);
  const std::u32string_view value = match.substr(q1 + 1, q2 - q1 - 1);
  const auto name = FirstMatch(NamePattern(), match);
  const std::u32string key = name ? UpperAscii(name->Group) : std::u32string();
  if (key == U"SIZE") {
    read.Size = true;
    read.SizeValue = WholeNumber(value);
  } else if (key == U"FACE") {
    read.Face = true;
    read.FaceValue = platform::FromUtf32(value);
  } else if (key == U"COLOR") {
    read.ColourValue = TagColor(value);
    read.Colour = read.ColourValue.has_value();
    read.Fails = !read.Colour;
  }
  return read;
}

TSrtFontTag::TAttributeRead TSrtFontTag::Then(const TAttributeRead& first, const TAttributeRead& rest) {
  if (first.Fails) return first;
  TAttributeRead read = rest;
  read.Size = first.Size || rest.Size;
  read.Face = first.Face || rest.Face;
  read.Colour = first.Colour || rest.Colour;
  if (!read.SizeValue) read.SizeValue = first.SizeValue;
  if (!read.FaceValue) read.FaceValue = first.FaceValue;
  if (!read.ColourValue) read.ColourValue = first.ColourValue;
  return read;
}

// After each attribute the reading goes on one character after the second double quote from
// where it stood. Tags within one tag read on from the same places: each place is read once.
TSrtFontTag::TAttributeRead TSrtFontTag::ReadFrom(std::u32string_view text, size_t next, size_t end) {
  if (text.data() != fReads.Data || text.size() != fReads.Size || end != fReads.End) {
    fReads.Data = text.data();
    fReads.Size = text.size();
    fReads.End = end;
    fReads.From.clear();
  }
  std::vector<std::pair<size_t, TAttributeRead>> steps;
  TAttributeRead read;
  for (size_t at = next; at < end;) {
    if (const auto known = fReads.From.find(at); known != fReads.From.end()) {
      read = known->second;
      break;
    }
    const std::optional<TAttributeSpan> found = fNextAttribute.Find(text, at, end);
    if (!found) break;
    steps.emplace_back(at, ReadAttribute(text.substr(found->Start, found->Length)));
    if (steps.back().second.Fails) break;
    at = std::min(end, text.find(U'"', text.find(U'"', at) + 1) + 2);
  }
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    read = Then(step->second, read);
    fReads.From[step->first] = read;
  }
  return read;
}

std::unique_ptr<TSrtTag> TSrtFontTag::Clone() const {
  auto clone = std::make_unique<TSrtFontTag>();
  clone->FSize = FSize;
  clone->FFontSize = FFontSize;
  clone->FFontSizeValue = FFontSizeValue;
  clone->FFontFace = FFontFace;
  clone->FFontFaceValue = FFontFaceValue;
  clone->FFont_Color_Defined = FFont_Color_Defined;
  clone->FFontColorValue = FFontColorValue;
  return clone;
}

void TSrtFontTag::Transform(TDrawContext& context) const {
  if (FFontSize)
    context.Font.SetHeight(-std::clamp<int64_t>(std::abs(int64_t(FFontSizeValue)), platform::kMinFontPixels,
                                                platform::kMaxFontPixels));
  if (FFontFace) {
    context.Font.Name = FFontFaceValue;
    context.Bitmap32Mode = true;
  }
  if (FFont_Color_Defined && context.OnGetColor) context.Font.Color = context.OnGetColor(FFontColorValue);
}

}  // namespace stt
