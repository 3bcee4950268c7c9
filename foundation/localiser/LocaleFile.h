// The language files the localiser found: one TLocale_file per file with its header
// and validity, and TLocale_files, the list with the current selection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/system/FileUtils.h"

namespace foundation {

class TLocaliser;

// The identification every language file carries in [Locale].
inline constexpr std::string_view kLocaleFileIdent = "Zef Unicode localisation file";

// Date-times of the language files: en-US short date and long time
// ("3/14/2024 9:05:07 PM"; the time is left out at midnight), and back.
std::string DateTimeToTextEnUS(TDateTime value);
bool TryTextToDateTimeEnUS(std::string_view text, TDateTime& value);
// Long date and time in the user's locale, for information only.
std::string DateTimeToLocaleText(TDateTime value);
TDateTime NowDateTime();

class TLocale_file {
 public:
  explicit TLocale_file(TLocaliser* owner) : fOwner(owner) {}

  TLocaliser* Owner() const { return fOwner; }

  // Reads the header of the file; true when it is a language file.
  bool Load(const std::string& path);
  // Writes the header and both tables of the owner with their translations through a
  // temporary file; false on any error (the previous file then stays as it was).
  bool Save();
  // Header values of a new language file for the locale (0: the user's).
  void SetLocaleDefaults(uint32_t lcid);
  // The owner's apply_translation_file for this file; false without owner.
  bool Apply();

  // The name, " - " translator, " (" e-mail ")" as far as they are known.
  std::string Display_string() const;
  // The flag picture beside the file (only the file-name part of flag_file counts).
  std::string FQflag_file() const;
  // Changes whenever flag_file changes, so a cached picture can be dropped.
  uint32_t flag_generation() const { return fFlagGeneration; }

  const std::string& file_name() const { return fFileName; }
  // Also makes FQfile_name the owner's language folder plus the name.
  void set_file_name(std::string_view name);
  const std::string& FQfile_name() const { return fFQFileName; }

  bool Valid = false;

  uint32_t LCID() const { return fLCID; }
  void set_LCID(uint32_t value) { Change(fLCID, value); }
  int32_t code_page() const { return fCodePage; }
  void set_code_page(int32_t value) { Change(fCodePage, value); }
  const std::string& localised_language_name() const { return fLocalisedName; }
  void set_localised_language_name(std::string_view v) { Change(fLocalisedName, std::string(v)); }
  const std::string& english_language_name() const { return fEnglishName; }
  void set_english_language_name(std::string_view v) { Change(fEnglishName, std::string(v)); }
  const std::string& translator_name() const { return fTranslator; }
  void set_translator_name(std::string_view v) { Change(fTranslator, std::string(v)); }
  const std::string& email() const { return fEmail; }
  void set_email(std::string_view v) { Change(fEmail, std::string(v)); }
  const std::string& comment() const { return fComment; }
  void set_comment(std::string_view v) { Change(fComment, std::string(v)); }
  TDateTime translation_date() const { return fDate; }
  void set_translation_date(TDateTime v) { Change(fDate, v); }
  const std::string& translation_date_locale() const { return fDateLocale; }
  void set_translation_date_locale(std::string_view v) { Change(fDateLocale, std::string(v)); }
  const std::string& flag_file() const { return fFlagFile; }
  void set_flag_file(std::string_view v);

 private:
  template <class T>
  void Change(T& field, const T& value) {
    if (field == value) return;
    field = value;
    OwnerModified();
  }
  void OwnerModified();
  void ReadHeader(const class TUnicodeIniFile& ini);

  TLocaliser* fOwner;
  std::string fFileName, fFQFileName;
  uint32_t fLCID = 0;
  int32_t fCodePage = 0;
  std::string fLocalisedName, fEnglishName, fTranslator, fEmail, fComment, fDateLocale, fFlagFile;
  TDateTime fDate = 0;
  uint32_t fFlagGeneration = 0;
};

// The files found, in the order found; the list owns them.
class TLocale_files {
 public:
  explicit TLocale_files(TLocaliser* owner) : fOwner(owner) {}
  ~TLocale_files();
  TLocale_files(const TLocale_files&) = delete;
  TLocale_files& operator=(const TLocale_files&) = delete;

  int Count() const { return int(fItems.size()); }
  TLocale_file& Item(int index) const { return *fItems.at(size_t(index)); }
  int IndexOf(const TLocale_file* file) const;
  // Adding tells the owner's language choosers; so do extracting and deleting. A file
  // that leaves the list stops being the selection.
  TLocale_file& Add(std::unique_ptr<TLocale_file> file);
  std::unique_ptr<TLocale_file> Extract(int index);
  void Delete(int index);
  void Clear();

  TLocale_file* selected() const { return fSelected; }
  // Runs the owner's selection change (which may refuse it).
  void set_selected(TLocale_file* file);
  // The first valid file of that name, ignoring the case of A to Z; an empty name
  // selects by the user's locale. True when a file matched, even when the change was refused.
  bool Select(std::string_view fileName);
  // The first valid file of the locale (0: the user's).
  bool Select(uint32_t lcid);

 private:
  friend class TLocaliser;
  TLocaliser* fOwner;
  std::vector<std::unique_ptr<TLocale_file>> fItems;
  TLocale_file* fSelected = nullptr;
};

}  // namespace foundation
