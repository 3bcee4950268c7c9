// The font tag: "<font size=\"30\" face=\"Name\" color=\"#RRGGBB\">" read with three PCRE2
// patterns over the text's 32-bit characters, each match bounded by a match limit.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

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

// The whole first match and its first group; nothing without a match (or past the limit).
std::optional<std::pair<std::u32string, std::u32string>> FirstMatch(const pcre2_code* code,
                                                                     std::u32string_view subject) {
  std::unique_ptr<pcre2_match_data, TMatchDataFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
  std::unique_ptr<pcre2_match_context, TMatchContextFree> context(pcre2_match_context_create(nullptr));
  if (!data || !context) throw std::bad_alloc();
  pcre2_set_match_limit(context.get(), kMatchLimit);
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data.get(),
                             context.get());
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  const auto group = [&](uint32_t i) -> std::u32string {
    if (uint32_t(rc) <= i || ovector[2 * i] == PCRE2_UNSET || ovector[2 * i + 1] < ovector[2 * i]) return {};
    return std::u32string(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
  };
  return std::make_pair(group(0), group(1));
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

}  // namespace

TSrtFontTag::TSrtFontTag()
    : fClosing([](std::u32string_view text, size_t at) { return text[at] == U'>'; }),
      fLetterTag([](std::u32string_view text, size_t at) {
        return text[at] == U'<' && at + 1 < text.size() && IsAsciiLetter(text[at + 1]);
      }) {}

bool TSrtFontTag::MayNameFont(std::u32string_view text, size_t k, size_t end) {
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
  if (!MayNameFont(text, k, end)) return false;
  const auto name = FirstMatch(TagPattern(), tag);
  if (!name || UpperAscii(name->second) != U"FONT") return false;
  std::u32string attributes(tag.substr(std::min<size_t>(5, tag.size() - 1)));
  attributes.pop_back();
  while (!attributes.empty()) {
    const auto attribute = FirstMatch(AttributePattern(), attributes);
    if (!attribute) break;
    const std::u32string& match = attribute->first;
    const size_t q1 = match.find(U'"'), q2 = match.find(U'"', q1 + 1);
    const std::u32string value = match.substr(q1 + 1, q2 - q1 - 1);
    const size_t a1 = attributes.find(U'"'), a2 = attributes.find(U'"', a1 + 1);
    attributes.erase(0, a2 == std::u32string::npos ? attributes.size() : std::min(attributes.size(), a2 + 2));
    const auto attributeName = FirstMatch(NamePattern(), match);
    const std::u32string key = attributeName ? UpperAscii(attributeName->second) : std::u32string();
    if (key == U"SIZE") {
      FFontSize = true;
      FFontSizeValue = WholeNumber(value).value_or(FFontSizeValue);
    } else if (key == U"FACE") {
      FFontFace = true;
      FFontFaceValue = platform::FromUtf32(value);
    } else if (key == U"COLOR") {
      const std::optional<TColor32> color = TagColor(value);
      if (!color) return false;
      FFont_Color_Defined = true;
      FFontColorValue = *color;
    }
  }
  return true;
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
