// Mask tags: case-blind replacement of sanitised values, and the numbering and date tags
// found with PCRE2 (UTF-8 subjects; invalid sequences never match and never fail).
#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/MaskTags.h"

#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <stdexcept>

#include "foundation/product/ProductUtils.h"
#include "platform/OutputFile.h"

namespace engine {

namespace {

// Puts values into a renaming mask and picks out its numbering and date tags. ReplaceMaskTag
// searches by plain byte comparison, cleans the value through SafeMaskValue and copies the text
// between the tags unchanged. FindNumberTag and FindDateTag run a regular expression through
// Compile and FirstMatch instead, and return the tag as written, so that a caller can hand that
// text back to ReplaceMaskTag. FitNameComponents is for the finished name, whose length is known
// only once the tags are replaced.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Only ASCII letters fold; the bytes of other UTF-8 characters must match exactly. An empty tag is
// never found, which keeps the loop in ReplaceMaskTag from standing still.
size_t FindNoCase(std::string_view text, std::string_view tag, size_t from) {
  if (tag.empty() || text.size() < tag.size()) return std::string_view::npos;
  for (size_t i = from; i + tag.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < tag.size() && Lower(text[i + k]) == Lower(tag[k])) ++k;
    if (k == tag.size()) return i;
  }
  return std::string_view::npos;
}

struct TCodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct TMatchFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using TCode = std::unique_ptr<pcre2_code, TCodeFree>;

TCode Compile(std::string_view pattern, uint32_t options) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  // The patterns are literals in this file, so a failure here is a programming error and not bad
  // input.
  if (!code) throw std::logic_error("mask pattern does not compile");
  return TCode(code);
}

// The whole match and its groups (an unset group is empty); nothing without a match.
std::optional<std::vector<std::string>> FirstMatch(const pcre2_code* code, std::string_view subject) {
  std::unique_ptr<pcre2_match_data, TMatchFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) throw std::bad_alloc();
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data.get(),
                             nullptr);
  // A negative result means no match or a matching error; callers see both as a missing tag.
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // The count comes from the pattern, because the match result leaves out unset groups at the end:
  // for "%NNN" it is 2, while the number pattern has 3 pairs.
  const uint32_t pairs = pcre2_get_ovector_count(data.get());
  std::vector<std::string> groups;
  for (uint32_t i = 0; i < pairs; ++i) {
    const PCRE2_SIZE begin = ovector[2 * i], end = ovector[2 * i + 1];
    groups.emplace_back(begin == PCRE2_UNSET || end < begin ? std::string() : std::string(subject.substr(begin, end - begin)));
  }
  return groups;
}

}  // namespace

std::string SafeMaskValue(std::string_view value) {
  std::string cleaned;
  cleaned.reserve(value.size());
  for (const char c : value)
    if (!IsControl(static_cast<unsigned char>(c))) cleaned += c;
  std::string safe = foundation::SanitizeFileName(cleaned);
  // Tested after the cleaning, which can itself leave only dots: two dots with a control character
  // between them become "..". An empty value stays empty, so that ReplaceMaskTag can turn to its
  // fallback.
  if (!safe.empty() && safe.find_first_not_of(". ") == std::string::npos) safe = "_";
  return safe;
}

std::string FitNameComponents(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t from = 0;
  while (true) {
    const size_t slash = name.find('/', from);
    const bool last = slash == std::string_view::npos;
    const std::string_view part = name.substr(from, last ? std::string_view::npos : slash - from);
    // A shortened component carries a hash of its whole text, so that it never takes the
    // name of a shorter file (its source) or of another long name that begins alike.
    out.append(platform::FitNameLength(part, kNameComponentMax));
    if (last) return out;
    out += '/';
    from = slash + 1;
  }
}

std::string ReplaceMaskTag(std::string_view text, std::string_view tag, std::string_view value,
                           std::string_view fallback) {
  if (FindNoCase(text, tag, 0) == std::string_view::npos) return std::string(text);
  std::string replacement = SafeMaskValue(value);
  if (replacement.empty()) replacement = SafeMaskValue(fallback);
  std::string out;
  size_t from = 0;
  for (size_t at = FindNoCase(text, tag, 0); at != std::string_view::npos; at = FindNoCase(text, tag, from)) {
    out.append(text.substr(from, at - from)).append(replacement);
    // The search goes on in the source text behind the tag, so a value that itself contains the
    // tag is not expanded again.
    from = at + tag.size();
  }
  out.append(text.substr(from));
  return out;
}

std::optional<TNumberTag> FindNumberTag(std::string_view mask) {
  // Compiled once, on the first call, and then only read; each match brings its own match data.
  static const TCode code = Compile(R"(%([Nn]+)(?:=(\d+))?)", 0);
  const auto match = FirstMatch(code.get(), mask);
  if (!match) return std::nullopt;
  TNumberTag tag;
  tag.Mask = (*match)[0];
  tag.Digits = int32_t(std::min<size_t>((*match)[1].size(), kNumberDigitsCap));
  int32_t start = 0;
  // "%NNN=7" gives 3 digits and start 7; "%nn" has an empty second group and starts at 1.
  tag.StartValue = match->size() > 2 && foundation::TryParseInteger((*match)[2], start) ? start : 1;
  return tag;
}

std::optional<TDateTag> FindDateTag(std::string_view mask) {
  // Ungreedy, so "%x-date[yyyy]_[a]" ends at the first "]".
  static const TCode code = Compile(R"(%x-date\[(.+)\])", PCRE2_CASELESS | PCRE2_UNGREEDY);
  const auto match = FirstMatch(code.get(), mask);
  if (!match || match->size() < 2) return std::nullopt;
  return TDateTag{(*match)[0], (*match)[1]};
}

}  // namespace engine
