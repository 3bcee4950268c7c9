// A strict UTF-8 decoder (no overlong forms, no surrogates, at most U+10FFFF).
#include "platform/Utf8.h"

#include <cstdint>

namespace platform {
namespace {

// Escapes for bytes 0x80 to 0xFF land on U+DC80 to U+DCFF. DecodeOne refuses surrogates, so a
// decoded character cannot be mistaken for an escape.
constexpr char32_t kEscapeBase = 0xDC00;

// The length of the valid sequence at text[i] and its code point; 0 when invalid.
size_t DecodeOne(std::string_view text, size_t i, char32_t& cp) {
  const uint8_t b0 = uint8_t(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t length = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  // A sequence cut off by the end of the text is invalid, and the check also keeps the loop below
  // inside the view.
  if (length == 0 || i + length > text.size()) return 0;
  cp = length == 2 ? b0 & 0x1F : length == 3 ? b0 & 0x0F : b0 & 0x07;
  for (size_t k = 1; k < length; ++k) {
    const uint8_t b = uint8_t(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // The minimum for the length refuses overlong forms: E0 80 80 gives 0, below 0x800. ED A0 80
  // gives the surrogate 0xD800 and is refused as well.
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

void Encode(char32_t cp, std::string& out) {
  // This test must come before the ranges below, or U+DCFF would be written as three bytes instead
  // of the single byte 0xFF.
  if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
    out += char(cp - kEscapeBase);
  } else if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u32string ToUtf32(std::string_view text) {
  std::u32string chars;
  chars.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t length = DecodeOne(text, i, cp);
    if (length == 0) {
      // Only one byte is escaped and decoding resumes at the next: E2 41 gives U+DCE2 and then
      // "A".
      chars += char32_t(kEscapeBase + uint8_t(text[i]));
      ++i;
    } else {
      chars += cp;
      i += length;
    }
  }
  return chars;
}

std::string FromUtf32(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t cp : chars) {
    if (cp > 0x10FFFF) cp = 0xFFFD;
    Encode(cp, out);
  }
  return out;
}

}  // namespace platform
