// Language-file headers, their en-US dates, and the list of files with its selection.
#include "foundation/localiser/LocaleFile.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <locale.h>

#include "foundation/localiser/LocaleIds.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/localiser/LocaliserTables.h"
#include "foundation/ini/UnicodeIniFile.h"

namespace foundation {
namespace {

// Keeps the header of each language file and the list of files found. Load reads a file's [Locale]
// section into the fields, Save writes the header and the owner's two tables back through one ini
// object, and the date functions translate between day counts and en-US text. Header setters go
// through Change, which marks the owner modified, so Load and Save clear that mark once they
// succeed. With an owner, a new selection passes through its ChangeSelection; without one the list
// sets fSelected directly.
constexpr std::string_view kLocaleSection = "Locale";
constexpr int64_t kUnixEpochDays = 25569;   // 1970-01-01 as a date-time
constexpr double kLastDay = 2958465;        // 12/31/9999
constexpr std::string_view kMakerContact = "translations@pemberlake.com";
constexpr std::string_view kDefaultTranslator = "Pemberlake Team";

// The civil fields of a date-time; false outside the years 1 to 9999.
bool ToCivil(TDateTime value, std::tm& fields, int64_t& secondsOfDay) {
  // NaN would pass both range comparisons, as each is false for it, so the finite test is what
  // stops it before the conversion to an integer. The lower bound -693593 is 1/1/0001.
  if (!std::isfinite(value) || value < -693593 || value > kLastDay + 1) return false;
  // Rounding down rather than towards zero keeps the seconds positive before day 0: -0.25 gives
  // day -1 and 0.75 * 86400 = 64800 seconds, 18:00.
  int64_t days = int64_t(std::floor(value));
  secondsOfDay = std::llround((value - double(days)) * 86400.0);
  // Rounding to whole seconds can fill the day: 0.999999 is 86399.91 seconds, rounds to 86400 and
  // so becomes midnight of the next day.
  if (secondsOfDay >= 86400) {
    ++days;
    secondsOfDay -= 86400;
  }
  // The value is treated as UTC, so no time-zone shift creeps in. Day 25569 with 43200 seconds
  // becomes t = 43200, noon on 1970-01-01.
  const time_t t = time_t((days - kUnixEpochDays) * 86400 + secondsOfDay);
  return ::gmtime_r(&t, &fields) != nullptr;
}

// The counterpart of ToCivil, also in UTC: noon on 1/2/1970 is 129600 seconds, so 1.5 + 25569 =
// 25570.5. The fields come by value because timegm normalises them in place, turning April 31 into
// May 1; TryTextToDateTimeEnUS relies on that to detect days that do not exist.
TDateTime FromCivil(std::tm fields) {
  const time_t t = ::timegm(&fields);
  return double(t) / 86400.0 + double(kUnixEpochDays);
}

// Reads digits into value; false when there are none (at most 9 are taken).
bool ReadNumber(std::string_view text, size_t& i, int& value) {
  // Nine digits give at most 999999999, which fits an int, so value cannot overflow. Further
  // digits stay unread at i.
  const size_t start = i;
  value = 0;
  while (i < text.size() && i - start < 9 && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
  return i > start;
}

// Moves i only on a match, so an optional character can be tried without losing the position, as
// ReadTime does with the second colon.
bool Expect(std::string_view text, size_t& i, char c) {
  if (i >= text.size() || text[i] != c) return false;
  ++i;
  return true;
}

void SkipBlanks(std::string_view text, size_t& i) {
  while (i < text.size() && text[i] == ' ') ++i;
}

// "h:mm[:ss] [AM|PM]" from i to the end of the text.
bool ReadTime(std::string_view text, size_t& i, std::tm& fields) {
  int hour = 0, minute = 0, second = 0;
  if (!ReadNumber(text, i, hour) || !Expect(text, i, ':') || !ReadNumber(text, i, minute)) return false;
  // Without a second colon the seconds stay 0, but a colon with no digits after it refuses the
  // time.
  if (Expect(text, i, ':') && !ReadNumber(text, i, second)) return false;
  SkipBlanks(text, i);
  // Everything left counts as the marker, so trailing text or even a blank after "PM" refuses the
  // time.
  const std::string marker = FoldAsciiCase(text.substr(i));
  if (marker == "am" || marker == "pm") {
    if (hour < 1 || hour > 12) return false;
    // The remainder maps 12 to 0 before the afternoon is added: 12 AM gives 0, 12 PM gives 12 and
    // 9 PM gives 21.
    hour = hour % 12 + (marker == "pm" ? 12 : 0);
  } else if (!marker.empty()) {
    return false;
  }
  // Without a marker the hour is read on the 24-hour clock, so "21:05" is accepted. ReadNumber
  // takes no sign, so upper limits are enough.
  if (hour > 23 || minute > 59 || second > 59) return false;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return true;
}

std::string FileNamePart(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// An unrepresentable value gives an empty text. Day 0 reads "12/30/1899" and 0.5 reads "12/30/1899
// 12:00:00 PM".
std::string DateTimeToTextEnUS(TDateTime value) {
  std::tm f{};
  int64_t seconds = 0;
  if (!ToCivil(value, f, seconds)) return {};
  char text[64];
  int n = std::snprintf(text, sizeof text, "%d/%d/%d", f.tm_mon + 1, f.tm_mday, f.tm_year + 1900);
  if (seconds != 0 && n > 0) {
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour12 = f.tm_hour % 12 == 0 ? 12 : f.tm_hour % 12;
    std::snprintf(text + n, sizeof text - size_t(n), " %d:%02d:%02d %s", hour12, f.tm_min, f.tm_sec,
                  f.tm_hour < 12 ? "AM" : "PM");
  }
  return text;
}

// value is written only on success, so a caller that wants a default after a failure must set it
// itself.
bool TryTextToDateTimeEnUS(std::string_view text, TDateTime& value) {
  size_t i = 0;
  SkipBlanks(text, i);
  int month = 0, day = 0, year = 0;
  if (!ReadNumber(text, i, month) || !Expect(text, i, '/') || !ReadNumber(text, i, day) || !Expect(text, i, '/') ||
      !ReadNumber(text, i, year))
    return false;
  // A coarse check only; the length of the month is tested below by converting there and back.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  SkipBlanks(text, i);
  if (i < text.size() && !ReadTime(text, i, fields)) return false;
  const TDateTime result = FromCivil(fields);
  // A day beyond its month comes back changed: 2/30/2024 is normalised to March 1, whose day 1
  // differs from 30, and is refused.
  std::tm check{};
  int64_t seconds = 0;
  if (!ToCivil(result, check, seconds) || check.tm_mday != day || check.tm_mon != month - 1) return false;
  value = result;
  return true;
}

std::string DateTimeToLocaleText(TDateTime value) {
  std::tm fields{};
  int64_t seconds = 0;
  if (!ToCivil(value, fields, seconds)) return {};
  // A locale object of its own takes the user's LC_TIME setting without changing the locale of the
  // whole process. If it cannot be made, the process locale formats the text.
  locale_t user = ::newlocale(LC_TIME_MASK, "", locale_t(0));
  char text[256] = {};
  if (user) {
    ::strftime_l(text, sizeof text, "%x %X", &fields, user);
    ::freelocale(user);
  } else {
    std::strftime(text, sizeof text, "%x %X", &fields);
  }
  return text;
}

// The local clock fields go through FromCivil as if they were UTC, so the result is the user's
// wall-clock time, not a universal time. It is 0 when the local time cannot be had.
TDateTime NowDateTime() {
  const time_t now = std::time(nullptr);
  std::tm local{};
  if (!::localtime_r(&now, &local)) return 0;
  return FromCivil(local);
}

// ---- TLocale_file ----

void TLocale_file::OwnerModified() {
  if (fOwner) fOwner->SetModified();
}

void TLocale_file::set_flag_file(std::string_view v) {
  if (fFlagFile == v) return;
  // Raised only for a real change, and before Change marks the owner modified, so an equal name
  // keeps a cached picture valid.
  ++fFlagGeneration;
  Change(fFlagFile, std::string(v));
}

// Does not go through Change, so renaming leaves the owner's modified mark alone. Folder and name
// are joined as they are, with no separator added here.
void TLocale_file::set_file_name(std::string_view name) {
  fFileName = std::string(name);
  fFQFileName = fOwner ? fOwner->LanguageFolder() + fFileName : fFileName;
}

bool TLocale_file::Load(const std::string& path) {
  // Both names are set before reading: an error is recorded under fFileName, and ReadHeader may
  // need fFQFileName for the file's date.
  fFileName = FileNamePart(path);
  fFQFileName = path;
  TUnicodeIniFile ini;
  std::string error;
  if (!ini.LoadFromFile(path, &error)) {
    Valid = false;
    if (fOwner) fOwner->AddLoadError(fFileName, error);
    return false;
  }
  // A missing version reads as 0 and makes the file invalid. A file refused here, unlike an
  // unreadable one, leaves no entry among the load errors.
  Valid = ini.ReadString(kLocaleSection, "Ident", "") == kLocaleFileIdent &&
          ini.ReadInteger(kLocaleSection, "version", 0) > 0;
  if (Valid) {
    ReadHeader(ini);
    if (fOwner) fOwner->ClearModified();
  }
  return Valid;
}

void TLocale_file::ReadHeader(const TUnicodeIniFile& ini) {
  // A key missing from the file keeps the value the field already has.
  auto read = [&](std::string_view key, const std::string& present) {
    return ini.ReadString(kLocaleSection, key, present);
  };
  TDateTime date = 0;
  const std::optional<std::string> dateText = ini.ReadValue(kLocaleSection, "translation_date");
  // A missing or unreadable date falls back to the date of the file itself.
  if (!dateText || !TryTextToDateTimeEnUS(*dateText, date)) date = GetFileDateTime(fFQFileName);
  set_translation_date(date);
  set_translation_date_locale(read("translation_date_locale", fDateLocale));
  set_email(read("email", fEmail));
  set_localised_language_name(read("loc_name", fLocalisedName));
  set_english_language_name(read("eng_name", fEnglishName));
  // Save stores the comment through QuoteText, so it has to be unquoted here.
  if (std::optional<std::string> text = ini.ReadValue(kLocaleSection, "comment")) set_comment(UnquoteText(*text));
  set_translator_name(read("translator_name", fTranslator));
  set_code_page(ini.ReadInteger(kLocaleSection, "code_page", fCodePage));
  set_LCID(uint32_t(ini.ReadInteger(kLocaleSection, "lang_code", int32_t(fLCID))));
  set_flag_file(read("flag_file", fFlagFile));
}

// Builds the whole file in memory before anything goes to disk. The modified mark is cleared only
// after a successful write, so a failed save does not pass for a finished one.
bool TLocale_file::Save() {
  if (fFQFileName.empty()) return false;
  const TDateTime now = NowDateTime();
  set_translation_date(now);
  set_translation_date_locale(DateTimeToLocaleText(now));
  TUnicodeIniFile ini;
  ini.WriteString(kLocaleSection, "Ident", kLocaleFileIdent);
  ini.WriteInteger(kLocaleSection, "version", 1);
  ini.WriteString(kLocaleSection, "translation_date", DateTimeToTextEnUS(fDate));
  ini.WriteString(kLocaleSection, "translation_date_locale", fDateLocale);
  ini.WriteString(kLocaleSection, "email", fEmail);
  ini.WriteString(kLocaleSection, "loc_name", fLocalisedName);
  ini.WriteString(kLocaleSection, "eng_name", fEnglishName);
  ini.WriteString(kLocaleSection, "comment", QuoteText(fComment));
  ini.WriteString(kLocaleSection, "translator_name", fTranslator);
  ini.WriteInteger(kLocaleSection, "code_page", fCodePage);
  ini.WriteInteger(kLocaleSection, "lang_code", fLCID);
  ini.WriteString(kLocaleSection, "flag_file", fFlagFile);
  if (fOwner) {
    // The tables join the header in the same ini object, so a single SaveToFile writes them
    // together.
    fOwner->in_code.Save(ini, true);
    fOwner->in_comps.Save(ini, true);
  }
  if (!ini.SaveToFile(fFQFileName)) return false;
  if (fOwner) fOwner->ClearModified();
  Valid = true;
  return true;
}

void TLocale_file::SetLocaleDefaults(uint32_t lcid) {
  if (lcid == 0) lcid = UserDefaultLCID();
  const TLocaleInfo* info = LocaleInfoByLCID(lcid);
  const TLocaleInfo none{lcid, "", "", "", "", "", 0};
  const TLocaleInfo& names = info ? *info : none;
  // A known entry's code page is taken even when it is 0, as for Hindi; the system's is used only
  // for identifiers the table lacks.
  set_code_page(int32_t(info ? info->AnsiCodePage : SystemAnsiCodePage()));
  set_LCID(lcid);
  set_translation_date(0);
  set_email(kMakerContact);
  set_english_language_name(std::string(names.EnglishLanguage) + " (" + std::string(names.EnglishCountry) + ")");
  set_localised_language_name(std::string(names.NativeLanguage) + " (" + std::string(names.NativeCountry) + ")");
  set_comment("EMPTY localisation file generated on " + DateTimeToLocaleText(NowDateTime()));
  set_translator_name(kDefaultTranslator);
  set_flag_file("flag_" + std::string(names.EnglishCountry) + ".png");
  // This also fills FQfile_name, which Save needs, as it refuses an empty one.
  set_file_name((fOwner ? fOwner->file_prefix : std::string()) + std::string(names.EnglishCountry) + ".ini");
}

bool TLocale_file::Apply() { return fOwner && fOwner->apply_translation_file(*this); }

std::string TLocale_file::Display_string() const {
  std::string text = fLocalisedName;
  if (!fTranslator.empty()) text += " - " + fTranslator;
  if (!fEmail.empty()) text += " (" + fEmail + ")";
  return text;
}

// An empty flag_file gives just the folder, and a file name without "/" gives a name relative to
// the current folder.
std::string TLocale_file::FQflag_file() const {
  const size_t slash = fFQFileName.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : fFQFileName.substr(0, slash + 1);
  return folder + FileNamePart(fFlagFile);
}

// ---- TLocale_files ----

TLocale_files::~TLocale_files() = default;

// Compares addresses, not contents, so a second object loaded from the same path is not found.
int TLocale_files::IndexOf(const TLocale_file* file) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].get() == file) return int(i);
  return -1;
}

// Choosers are told after the file is in the list, so they can look it up there. The reference
// stays valid while the list grows, since each file is allocated on its own.
TLocale_file& TLocale_files::Add(std::unique_ptr<TLocale_file> file) {
  fItems.push_back(std::move(file));
  TLocale_file& added = *fItems.back();
  if (fOwner) fOwner->NotifyChoosers(lnAddLocale, &added);
  return added;
}

// Item throws on a bad index before anything changes. Choosers hear of the removal while the file
// is still listed and alive. The selection is then dropped directly, without ChangeSelection and
// its events.
std::unique_ptr<TLocale_file> TLocale_files::Extract(int index) {
  TLocale_file* file = &Item(index);
  if (fOwner) fOwner->NotifyChoosers(lnRemoveLocale, file);
  if (fSelected == file) fSelected = nullptr;
  std::unique_ptr<TLocale_file> taken = std::move(fItems[size_t(index)]);
  fItems.erase(fItems.begin() + index);
  return taken;
}

// The pointer that Extract returns is discarded, which destroys the file.
void TLocale_files::Delete(int index) { Extract(index); }

void TLocale_files::Clear() {
  while (!fItems.empty()) Delete(Count() - 1);
}

void TLocale_files::set_selected(TLocale_file* file) {
  if (fOwner)
    fOwner->ChangeSelection(file);
  else
    fSelected = file;
}

bool TLocale_files::Select(std::string_view fileName) {
  // The cast picks the overload by identifier, where 0 stands for the user's locale.
  if (fileName.empty()) return Select(uint32_t(0));
  for (const auto& file : fItems)
    if (file->Valid && SameTextAscii(file->file_name(), fileName)) {
      set_selected(file.get());
      return true;
    }
  return false;
}

bool TLocale_files::Select(uint32_t lcid) {
  if (lcid == 0) lcid = UserDefaultLCID();
  for (const auto& file : fItems)
    if (file->Valid && file->LCID() == lcid) {
      set_selected(file.get());
      return true;
    }
  return false;
}

}  // namespace foundation
