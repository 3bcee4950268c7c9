// The locale identifier table and the user's locale read from the environment.
#include "foundation/localiser/LocaleIds.h"

#include <array>
#include <cstdlib>

namespace foundation {
namespace {

// Maps Windows locale identifiers to POSIX names, display names and code pages, and derives the
// user's locale from the environment. UserDefaultLCID passes the value of a variable to
// LocaleInfoByName and returns the entry's identifier; SystemAnsiCodePage takes that identifier
// back to the table for the code page. The table is constant, and the environment is read again on
// each call, so nothing is cached here.
constexpr uint32_t kEnglishUS = 1033;
constexpr uint32_t kDefaultCodePage = 1252;

// The order matters, because LocaleInfoByName falls back to the first entry of a language: "de"
// gives 1031 and not 2055, "pt" gives 1046 (Brazil) and "es" gives 2058 (Mexico). An entry
// inserted earlier for the same language changes that answer. The array size must be raised with
// each new entry, or the code does not compile.
constexpr std::array<TLocaleInfo, 50> kLocales = {{
    {1025, "ar_SA", "Arabic", "Saudi Arabia", "العربية", "المملكة العربية السعودية", 1256},
    {1026, "bg_BG", "Bulgarian", "Bulgaria", "български", "България", 1251},
    {1027, "ca_ES", "Catalan", "Spain", "català", "Espanya", 1252},
    {1028, "zh_TW", "Chinese", "Taiwan", "中文", "台灣", 950},
    {1029, "cs_CZ", "Czech", "Czech Republic", "čeština", "Česká republika", 1250},
    {1030, "da_DK", "Danish", "Denmark", "dansk", "Danmark", 1252},
    {1031, "de_DE", "German", "Germany", "Deutsch", "Deutschland", 1252},
    {1032, "el_GR", "Greek", "Greece", "Ελληνικά", "Ελλάδα", 1253},
    {1033, "en_US", "English", "United States", "English", "United States", 1252},
    {1035, "fi_FI", "Finnish", "Finland", "suomi", "Suomi", 1252},
    {1036, "fr_FR", "French", "France", "français", "France", 1252},
    {1037, "he_IL", "Hebrew", "Israel", "עברית", "ישראל", 1255},
    {1038, "hu_HU", "Hungarian", "Hungary", "magyar", "Magyarország", 1250},
    {1039, "is_IS", "Icelandic", "Iceland", "íslenska", "Ísland", 1252},
    {1040, "it_IT", "Italian", "Italy", "italiano", "Italia", 1252},
    {1041, "ja_JP", "Japanese", "Japan", "日本語", "日本", 932},
    {1042, "ko_KR", "Korean", "Korea", "한국어", "대한민국", 949},
    {1043, "nl_NL", "Dutch", "Netherlands", "Nederlands", "Nederland", 1252},
    {1044, "nb_NO", "Norwegian (Bokmål)", "Norway", "norsk (bokmål)", "Norge", 1252},
    {1045, "pl_PL", "Polish", "Poland", "polski", "Polska", 1250},
    {1046, "pt_BR", "Portuguese", "Brazil", "português", "Brasil", 1252},
    {1048, "ro_RO", "Romanian", "Romania", "română", "România", 1250},
    {1049, "ru_RU", "Russian", "Russia", "русский", "Россия", 1251},
    {1050, "hr_HR", "Croatian", "Croatia", "hrvatski", "Hrvatska", 1250},
    {1051, "sk_SK", "Slovak", "Slovakia", "slovenčina", "Slovensko", 1250},
    {1053, "sv_SE", "Swedish", "Sweden", "svenska", "Sverige", 1252},
    {1054, "th_TH", "Thai", "Thailand", "ไทย", "ไทย", 874},
    {1055, "tr_TR", "Turkish", "Turkey", "Türkçe", "Türkiye", 1254},
    {1057, "id_ID", "Indonesian", "Indonesia", "Bahasa Indonesia", "Indonesia", 1252},
    {1058, "uk_UA", "Ukrainian", "Ukraine", "українська", "Україна", 1251},
    {1060, "sl_SI", "Slovenian", "Slovenia", "slovenščina", "Slovenija", 1250},
    {1061, "et_EE", "Estonian", "Estonia", "eesti", "Eesti", 1257},
    {1062, "lv_LV", "Latvian", "Latvia", "latviešu", "Latvija", 1257},
    {1063, "lt_LT", "Lithuanian", "Lithuania", "lietuvių", "Lietuva", 1257},
    {1066, "vi_VN", "Vietnamese", "Vietnam", "Tiếng Việt", "Việt Nam", 1258},
    {1081, "hi_IN", "Hindi", "India", "हिंदी", "भारत", 0},
    {2052, "zh_CN", "Chinese", "People's Republic of China", "中文", "中华人民共和国", 936},
    {2055, "de_CH", "German", "Switzerland", "Deutsch", "Schweiz", 1252},
    {2057, "en_GB", "English", "United Kingdom", "English", "United Kingdom", 1252},
    {2058, "es_MX", "Spanish", "Mexico", "español", "México", 1252},
    {2060, "fr_BE", "French", "Belgium", "français", "Belgique", 1252},
    {2067, "nl_BE", "Dutch", "Belgium", "Nederlands", "België", 1252},
    {2068, "nn_NO", "Norwegian (Nynorsk)", "Norway", "norsk (nynorsk)", "Noreg", 1252},
    {2070, "pt_PT", "Portuguese", "Portugal", "português", "Portugal", 1252},
    {3079, "de_AT", "German", "Austria", "Deutsch", "Österreich", 1252},
    {3081, "en_AU", "English", "Australia", "English", "Australia", 1252},
    {3082, "es_ES", "Spanish", "Spain", "español", "España", 1252},
    {3084, "fr_CA", "French", "Canada", "français", "Canada", 1252},
    {4105, "en_CA", "English", "Canada", "English", "Canada", 1252},
    {5127, "de_LI", "German", "Liechtenstein", "Deutsch", "Liechtenstein", 1252},
}};

// Without an underscore find returns npos and the whole name is kept, so "de" and "de_DE" share
// the part "de".
std::string_view LanguagePart(std::string_view name) { return name.substr(0, name.find('_')); }

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and nobody has to
// free it.
const TLocaleInfo* LocaleInfoByLCID(uint32_t lcid) {
  for (const TLocaleInfo& info : kLocales)
    if (info.LCID == lcid) return &info;
  return nullptr;
}

const TLocaleInfo* LocaleInfoByName(std::string_view name) {
  // Cuts the encoding and modifier; with neither present, the whole name remains.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty()) return nullptr;
  for (const TLocaleInfo& info : kLocales)
    if (info.Name == name) return &info;
  // A second pass, begun only when no entry matched in full, so "de_AT" finds 3079 although 1031
  // comes first, while "de_LU" ends at 1031. Both passes respect case. "C" and "POSIX" match
  // nothing.
  for (const TLocaleInfo& info : kLocales)
    if (LanguagePart(info.Name) == LanguagePart(name)) return &info;
  return nullptr;
}

uint32_t UserDefaultLCID() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset.
    if (!value || !*value) continue;
    const TLocaleInfo* info = LocaleInfoByName(value);
    // The first variable with a value decides, even when the table does not know it: LC_ALL=C with
    // LANG=de_DE gives 1033, not 1031.
    return info ? info->LCID : kEnglishUS;
  }
  return kEnglishUS;
}

uint32_t SystemAnsiCodePage() {
  const TLocaleInfo* info = LocaleInfoByLCID(UserDefaultLCID());
  // A code page of 0 marks a language without an ANSI one, so for hi_IN the answer is 1252.
  return info && info->AnsiCodePage ? info->AnsiCodePage : kDefaultCodePage;
}

}  // namespace foundation
