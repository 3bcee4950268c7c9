// Numbers and letters written in markup tags: whole numbers of tag attributes and override
// codes (locale-free; a number that does not fit 32 bits is no number), ASCII letter classes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace stt {

inline char32_t LowerAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }
inline bool IsAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
inline bool IsAsciiAlnum(char32_t c) { return IsAsciiLetter(c) || (c >= U'0' && c <= U'9'); }

// A whole number: optional blanks, a sign and decimal digits that fit 32 bits.
inline std::optional<int32_t> WholeNumber(std::u32string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == U' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == U'-' || text[i] == U'+')) negative = text[i++] == U'-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < U'0' || text[i] > U'9') return std::nullopt;
    value = value * 10 + (text[i] - U'0');
    if (value > int64_t(1) << 31) return std::nullopt;
  }
  value = negative ? -value : value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return int32_t(value);
}

}  // namespace stt
