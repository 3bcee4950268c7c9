// Text conversions the metadata containers need: UTF-16 sidecars and stream
// names, and single-byte Exif text turned into UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace imageio {

// UTF-16 bytes (no byte-order mark) as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::span<const uint8_t> bytes, bool bigEndian);
// UTF-8 text as UTF-16LE bytes; invalid sequences become U+FFFD.
std::vector<uint8_t> Utf8ToUtf16LE(std::string_view text);
bool IsValidUtf8(std::string_view text);
// Text up to its first zero byte; kept when it is valid UTF-8, else read as Latin-1.
std::string SingleByteToUtf8(std::string_view text);

}  // namespace imageio
