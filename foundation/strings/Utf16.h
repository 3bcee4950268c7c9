// UTF-8 and UTF-16 texts in both directions, for the language files (UTF-16 INI)
// and the hashes that are defined over UTF-16 code units.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Bytes that are not UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// A surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// The code units as little-endian bytes, and back (an odd last byte is dropped).
std::vector<uint8_t> Utf16ToLEBytes(std::u16string_view units);
std::u16string Utf16FromLEBytes(std::span<const uint8_t> bytes);

}  // namespace foundation
