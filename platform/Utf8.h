// UTF-8 to code points and back for the routines that count characters; bytes that
// are not UTF-8 survive the round trip unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Each invalid byte b becomes U+DC00 + b (as Python's surrogateescape), which
// FromUtf32 writes back as that byte.
std::u32string ToUtf32(std::string_view text);
std::string FromUtf32(std::u32string_view chars);

}  // namespace platform
