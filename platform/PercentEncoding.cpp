// Percent-encoding of the bytes of a path.
#include "platform/PercentEncoding.h"

#include <cctype>

namespace platform {

std::string PercentEncode(std::string_view bytes, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // The range test keeps the answer for bytes from 0x80 up independent of the C locale: "é" in
    // UTF-8 (C3 A9) becomes "%C3%A9" unless keep holds those bytes.
    if ((c < 0x80 && std::isalnum(c)) || keep.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace platform
