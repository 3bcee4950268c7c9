// Locale-free number reading with std::from_chars; the separator is the
// period, and a comma stands in for it when the period reading fails.
#include "imageio/params/PxFloatText.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>

namespace imageio {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The number when the whole text (blanks trimmed) is one: an optional sign,
// digits with at most one period, an optional exponent. No words (inf, nan),
// no hexadecimal.
std::optional<double> ParseWhole(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const size_t digitsAt = !s.empty() && s.front() == '-' ? 1 : 0;
  if (s.size() <= digitsAt || !(std::isdigit(static_cast<unsigned char>(s[digitsAt])) || s[digitsAt] == '.'))
    return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

double StrToFloatAnySeparator(std::string_view Text, double Default) {
  if (const auto v = ParseWhole(Text)) return *v;
  const size_t comma = Text.find(',');
  if (comma == std::string_view::npos) return Default;
  std::string swapped(Text);
  swapped[comma] = '.';
  if (const auto v = ParseWhole(swapped)) return *v;
  return Default;
}

double StrToFloatAnySeparatorW(std::u16string_view Text, double Default) {
  std::string narrow;
  narrow.reserve(Text.size());
  for (const char16_t c : Text) {
    if (c > 0x7F) return Default;
    narrow.push_back(char(c));
  }
  return StrToFloatAnySeparator(narrow, Default);
}

}  // namespace imageio
