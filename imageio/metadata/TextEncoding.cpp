// UTF-16 and Latin-1 conversions of the metadata containers, over the
// foundation's strict UTF-8 coder.
#include "imageio/metadata/TextEncoding.h"

#include <algorithm>

#include "platform/Utf8.h"

namespace imageio {
namespace {

// Converts metadata text between UTF-16, Latin-1 and UTF-8, going through UTF-32 code points. The
// platform coder handles the UTF-8 side, and undecodable input shows up in its UTF-32 output as
// surrogate values. Utf8ToUtf16LE turns those into U+FFFD, while IsValidUtf8 takes them as proof
// of bad input, on which SingleByteToUtf8 bases its choice of encoding.
constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

std::string Utf16ToUtf8(std::span<const uint8_t> bytes, bool bigEndian) {
  // An odd last byte is ignored.
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) -> char32_t {
    return bigEndian ? char32_t(bytes[2 * k] << 8 | bytes[2 * k + 1]) : char32_t(bytes[2 * k + 1] << 8 | bytes[2 * k]);
  };
  std::u32string chars;
  chars.reserve(units);
  for (size_t k = 0; k < units; ++k) {
    char32_t c = unit(k);
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 10000 + F400 + 200 = 1F600 in hex.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    } else if (IsSurrogate(c)) {
      c = kReplacement;
    }
    chars += c;
  }
  return platform::FromUtf32(chars);
}

std::vector<uint8_t> Utf8ToUtf16LE(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  auto put = [&](char32_t u) {
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
  };
  for (char32_t c : platform::ToUtf32(text)) {
    if (IsSurrogate(c)) c = kReplacement;  // a byte that was not UTF-8
    if (c >= 0x10000) {
      // The reverse split: 1F600 less 10000 is F600, whose upper bits 3D give D83D and lower ten
      // bits 200 give DE00.
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  const std::u32string chars = platform::ToUtf32(text);
  return std::none_of(chars.begin(), chars.end(), IsSurrogate);
}

std::string SingleByteToUtf8(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (IsValidUtf8(text)) return std::string(text);
  std::u32string latin1;
  // Latin-1 bytes equal their code points, so E9 becomes U+00E9. The uint8_t cast stops a signed
  // char from extending to a huge value.
  for (char ch : text) latin1 += char32_t(uint8_t(ch));
  return platform::FromUtf32(latin1);
}

}  // namespace imageio
