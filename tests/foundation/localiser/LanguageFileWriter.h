// Test helper: language files and original files written the way translators' tools
// write them, for the localiser's tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/localiser/LocaliserTables.h"
#include "foundation/ini/UnicodeIniFile.h"

namespace testsupport {

// One entry in a language file, in field order {key, translation, revision}. The same type serves
// both lists, and the list it is put in decides how Key is written.
struct TTranslation {
  std::string Key;  // English text, or control key for component entries
  std::string Locale;
  int LocaleRev;
  // The default lets entries be written with three values when no key is needed.
  std::string ProofKey = {};  // the key of a protected entry's translation; empty: none written
};

// The defaults describe a German file (1031 is the German locale identifier) with no entries, so a
// test sets just the fields it is about.
struct TLanguageFileContents {
  std::string Ident = "Zef Unicode localisation file";
  int Version = 1;
  uint32_t LangCode = 1031;
  std::string LocName = "Deutsch";
  std::string Translator;
  std::string Email;
  std::string Date = "3/14/2024 9:05:07 PM";  // empty: no translation_date
  std::vector<TTranslation> InCode, InComps;
};

// The key a protected text's translation must come with (what the maker's tools write).
inline std::string ProofKeyFor(const std::string& locale, int localeRev) {
  // A throwaway entry without an owner does the calculation. It has no English text, so the key
  // comes from the translation and its revision alone; changing either one calls for a new key.
  foundation::Tin_code_string probe(nullptr);
  probe.set_locale(locale);
  probe.set_locale_rev(localeRev);
  return probe.BuildKey();
}

inline std::string SectionName(size_t index, const char* suffix) {
  char name[32];
  // Upper-case hex, at least four digits: index 10 with "_INCODE" gives "000A_INCODE".
  std::snprintf(name, sizeof name, "%04zX%s", index, suffix);
  return name;
}

inline foundation::TUnicodeIniFile LanguageFileIni(const TLanguageFileContents& file) {
  using foundation::QuoteText;
  foundation::TUnicodeIniFile ini;
  ini.WriteString("Locale", "Ident", file.Ident);
  ini.WriteInteger("Locale", "version", file.Version);
  // Leaving the entry out altogether lets a test cover a file without a date, which differs from
  // an empty one.
  if (!file.Date.empty()) ini.WriteString("Locale", "translation_date", file.Date);
  ini.WriteString("Locale", "email", file.Email);
  ini.WriteString("Locale", "loc_name", file.LocName);
  ini.WriteString("Locale", "translator_name", file.Translator);
  ini.WriteInteger("Locale", "code_page", 1252);
  ini.WriteInteger("Locale", "lang_code", file.LangCode);
  // The counts come from the lists, so they agree with the sections written below.
  ini.WriteInteger("Global", "Tin_code_string_count", int64_t(file.InCode.size()));
  ini.WriteInteger("Global", "Tin_comp_string_count", int64_t(file.InComps.size()));
  for (size_t i = 0; i < file.InCode.size(); ++i) {
    const std::string section = SectionName(i, "_INCODE");
    // Quoting turns line breaks into codes such as #13#10, which keeps a text of several lines on
    // one ini line.
    ini.WriteString(section, "original", QuoteText(file.InCode[i].Key));
    ini.WriteString(section, "locale", QuoteText(file.InCode[i].Locale));
    ini.WriteInteger(section, "locale_rev", file.InCode[i].LocaleRev);
    // Without a ProofKey the line is left out, which gives a protected text whose translation
    // lacks its key.
    if (!file.InCode[i].ProofKey.empty()) ini.WriteString(section, "key", file.InCode[i].ProofKey);
  }
  for (size_t i = 0; i < file.InComps.size(); ++i) {
    const std::string section = SectionName(i, "_INCOMP");
    // The control key is written bare, unlike the English text above; the translation is quoted in
    // both kinds of section.
    ini.WriteString(section, "control", file.InComps[i].Key);
    ini.WriteString(section, "locale", QuoteText(file.InComps[i].Locale));
    ini.WriteInteger(section, "locale_rev", file.InComps[i].LocaleRev);
    if (!file.InComps[i].ProofKey.empty()) ini.WriteString(section, "key", file.InComps[i].ProofKey);
  }
  return ini;
}

// False means the file was not saved, so a test should check the result before loading the path.
inline bool WriteLanguageFile(const std::string& path, const TLanguageFileContents& file) {
  return LanguageFileIni(file).SaveToFile(path);
}

}  // namespace testsupport
