// Percent-encoding of paths for the freedesktop records that hold them (trash records,
// thumbnail URIs): every byte but ASCII letters, digits and the kept characters as %XX.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The bytes with each one that is not an ASCII letter or digit and not in keep written as
// "%" and two upper-case hexadecimal digits.
std::string PercentEncode(std::string_view bytes, std::string_view keep);

}  // namespace platform
