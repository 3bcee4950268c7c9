// Whether the installed fonts can show a language: fontconfig's language coverage stands in
// for the language packs a system may lack.
#pragma once

#include <string>

namespace platform {

// True when at least one font fontconfig knows covers the language (an RFC 3066 tag such as
// "ja", "ko", "ru", "zh-cn", "zh-tw").
bool FontsCoverLanguage(const std::string& language);

}  // namespace platform
