// Our own table of Windows locale identifiers (LCID) with the POSIX locale names,
// language and country names and ANSI code pages that the language files use.
#pragma once

#include <cstdint>
#include <string_view>

namespace foundation {

struct TLocaleInfo {
  uint32_t LCID;
  std::string_view Name;  // POSIX form, "de_DE"
  std::string_view EnglishLanguage, EnglishCountry;
  std::string_view NativeLanguage, NativeCountry;
  uint32_t AnsiCodePage;  // 0 for languages written only in Unicode
};

// The table entry of the identifier; nullptr when the table does not know it.
const TLocaleInfo* LocaleInfoByLCID(uint32_t lcid);
// The entry of a POSIX locale ("de_DE.UTF-8@euro" reads as "de_DE"); when only the
// language is known, the first entry of that language; nullptr otherwise.
const TLocaleInfo* LocaleInfoByName(std::string_view name);

// The user's locale from LC_ALL, LC_MESSAGES or LANG (the first that is set),
// as an identifier; 1033 (en_US) when it is unknown.
uint32_t UserDefaultLCID();
// The ANSI code page of the user's locale; 1252 when it has none.
uint32_t SystemAnsiCodePage();

}  // namespace foundation
