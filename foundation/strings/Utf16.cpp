// UTF-16 conversions over the strict UTF-8 codec of Utf8.h.
#include "foundation/strings/Utf16.h"

#include "foundation/strings/Utf8.h"

namespace foundation {
namespace {

// Converts between UTF-8 and UTF-16 by way of code points, and between UTF-16 units and
// little-endian bytes. Surrogates that form no pair are replaced by this character in both text
// directions, so neither result carries half a pair.
constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string units;
  // Enough for any input: a four-byte sequence yields two units, shorter ones yield one.
  units.reserve(text.size());
  for (char32_t cp : ToUtf32(text)) {
    if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
      units += kReplacement;  // an escaped byte that was not UTF-8
    } else if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here; its upper ten bits give 0xD83D and its lower ten 0xDE00.
      cp -= 0x10000;
      units += char16_t(0xD800 + (cp >> 10));
      units += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      units += char16_t(cp);
    }
  }
  return units;
}

std::string Utf16ToUtf8(std::u16string_view units) {
  std::u32string chars;
  chars.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    // The bound is tested before the next unit is read, so a high surrogate at the very end counts
    // as unpaired.
    if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      chars += 0x10000 + ((u - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
      // The low half is already used; without this step it would be added again as U+FFFD.
      ++i;
    } else {
      chars += IsHighSurrogate(u) || IsLowSurrogate(u) ? char32_t(kReplacement) : u;
    }
  }
  return FromUtf32(chars);
}

std::vector<uint8_t> Utf16ToLEBytes(std::u16string_view units) {
  std::vector<uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    // Low byte first by arithmetic, so the result does not depend on the machine's byte order.
    bytes.push_back(uint8_t(u & 0xFF));
    bytes.push_back(uint8_t(u >> 8));
  }
  return bytes;
}

std::u16string Utf16FromLEBytes(std::span<const uint8_t> bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) units += char16_t(bytes[i] | (bytes[i + 1] << 8));
  return units;
}

}  // namespace foundation
