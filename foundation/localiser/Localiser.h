// The localiser: the English tables, the language files found beside the program,
// the chosen language and the global translation of every text the user sees.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/localiser/LocaleFile.h"
#include "foundation/localiser/LocaliserTables.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/localiser/SavedProps.h"
#include "foundation/system/FolderPaths.h"

namespace foundation {

// Marks an English text for the in-code table where it is not passed to
// TranslateText at once (tables of messages translated later).
constexpr const char* TT(const char* text) { return text; }

// Without a localiser the text comes back unchanged. Safe on any thread: it reads the
// translations of the last applied language, which a language switch replaces whole.
std::string TranslateText(std::string_view text);
// The up-to-date translation of a component text ("frmSettings.ckFoo.Caption"),
// else an empty text. Main thread.
std::string TranslateComponentText(std::string_view controlKey);
// The translated pattern formatted by SafeFormat: a translation whose specifiers do
// not fit the arguments is shown as written, never handed to printf.
template <class... TArgs>
std::string FormatTranslated(std::string_view pattern, const TArgs&... args) {
  return SafeFormat(TranslateText(pattern), args...);
}

// The in-code English texts gathered from the sources at build time.
std::span<const std::string_view> StoredEnglishTexts();
// Whether an in-code English text is protected: its links ("href=") name what the program
// does when they are clicked, so a translation is shown only with the key made for it.
bool IsProtectedEnglishText(std::string_view text);
// The revision of the English tables that new entries take.
inline constexpr int kStoredTablesRevision = 213;

enum class Tlocalenotification { lnAddLocale, lnRemoveLocale, lnLocaleChange };
using enum Tlocalenotification;

class TLocaliser;

// A language chooser that follows the localiser's files and selection.
class ILanguageChoice {
 public:
  virtual void locale_notif(TLocaliser& sender, Tlocalenotification what, TLocale_file* file) = 0;
  // Empties the chooser's list (on unregistering).
  virtual void ClearLocales() = 0;
  // The localiser goes away: forget it without calling back.
  virtual void LocaliserFreed(TLocaliser& sender) = 0;
  virtual bool IsDestroying() const = 0;

 protected:
  ~ILanguageChoice() = default;
};

class ILocaliser {
 public:
  virtual std::string localise(std::string_view original) const = 0;

 protected:
  ~ILocaliser() = default;
};

// Translations of up-to-date in-code entries, by English text; never changed once published.
struct TTranslationSnapshot;

// The published snapshot: readers copy the pointer under a short lock and then read
// the snapshot without one, however long the main thread takes to build the next.
class TTranslationCell {
 public:
  std::shared_ptr<const TTranslationSnapshot> load() const {
    std::lock_guard lock(fLock);
    return fSnapshot;
  }
  void store(std::shared_ptr<const TTranslationSnapshot> snapshot) {
    std::lock_guard lock(fLock);
    fSnapshot.swap(snapshot);
  }

 private:
  mutable std::mutex fLock;
  std::shared_ptr<const TTranslationSnapshot> fSnapshot;
};

// The handlers of the start-up failure and of a selection change.
using TLocaleFileErrorEvent =
    std::function<void(TLocaliser&, const std::string& fileName, const std::string& message)>;
using TLocaleFileChangingEvent =
    std::function<void(TLocaliser&, TLocale_file* oldFile, TLocale_file* newFile, bool& allowed)>;
using TLocaleFileChangedEvent = std::function<void(TLocaliser&, TLocale_file* newFile)>;

class TLocaliser : public ILocaliser, private IStoredStringsOwner {
 public:
  // The first localiser becomes the current one, which the global functions use.
  TLocaliser();
  ~TLocaliser();
  TLocaliser(const TLocaliser&) = delete;
  TLocaliser& operator=(const TLocaliser&) = delete;

  static TLocaliser* Current();

  // Fills the in-code table with the English texts of the program (StoredEnglishTexts)
  // at kStoredTablesRevision; texts with links are protected entries tagged "TsLinks".
  void LoadStoredTables();

  std::string localise(std::string_view original) const override;

  // ---- properties ----
  Tsaved_props prop_list;
  Tin_code_strings in_code{this};
  Tin_comps_strings in_comps{this};
  int revision = kStoredTablesRevision;
  std::string folder_name = "Lang";
  Tspecial_Path folder_origin = SP_EXELOCATION;
  std::string file_prefix = "VPX_";
  std::string reg_key;
  // Reads as false while reg_key is empty.
  bool auto_load() const { return fAutoLoad && !reg_key.empty(); }
  void set_auto_load(bool value) { fAutoLoad = value; }

  TLocaleFileErrorEvent OnAutoLoadFailed;
  TLocaleFileChangingEvent OnLocaleFileChanging;
  TLocaleFileChangedEvent OnLocaleFileChanged;
  std::function<void(TLocaliser&, bool& editMode)> OnInit;
  std::function<void(TLocaliser&)> OnInitDone;
  std::function<void(TLocaliser&, TLocale_file& file, bool& allowed)> OnLocaleFileFound;
  std::function<void(TLocaliser&)> OnLocaleFilesParsed;
  std::function<void(TLocaliser&, const std::string& fileName)> OnFileSaved;
  std::function<void(TLocaliser&, TStored_string& entry, TStoredStringAction action)> OnStoredStringNotify;

  // Links the component entries to the windows that exist (set by the window side;
  // step 2 of the initialisation). Answers the number of entries linked.
  std::function<int(TLocaliser&)> ComponentWalker;

  // ---- public state ----
  TLocale_files locale_files{this};
  TLocale_file* selected() const { return locale_files.selected(); }
  void set_selected(TLocale_file* file) { ChangeSelection(file); }
  int32_t selected_code_page() const;
  uint32_t selected_LCID() const;
  bool EditMode = false;
  int nb_Parsed = 0, nb_updated = 0, nb_AddedOrMissing = 0;
  std::string original_file_name;
  TDateTime original_date = 0;
  std::string original_date_locale, exe_rev;
  bool Modified() const { return fModified; }
  void SetModified() override { fModified = true; }
  void ClearModified() { fModified = false; }

  // ---- operations ----
  // The initialisation at the first activation: links the windows, writes the
  // original file when the command line holds "/co" or "-co", reads an original file
  // beside the program, searches the language files and chooses one.
  void Initialise(std::vector<std::string> commandLine);
  bool do_load();
  void Reload();
  void load_original(const std::string& fileName = {});
  // The path written; empty on any error.
  std::string save_original(const std::string& fileName = {});
  bool apply_translation_file(TLocale_file& file);
  bool load_translation_file(const std::string& fileName);
  std::unique_ptr<TLocale_file> build_translation_file(uint32_t lcid);
  std::string Generate_translation_file(uint32_t lcid);
  void restore_original();
  void clear_localisation();
  int remove_obsolete();
  void next_rev() { ++revision; }
  void reset_parse_component_counters() { nb_Parsed = nb_updated = nb_AddedOrMissing = 0; }
  void enum_locales(const std::function<void(TLocale_file&, bool isSelected)>& callback) const;
  std::vector<std::string> GetAllOriginalFiles() const;
  bool parse_original();
  void HotLanguageSwitch() { Initialise(fCommandLine); }

  void RegisterLanguageChoice(ILanguageChoice* choice);
  void UnregisterLanguageChoice(ILanguageChoice* choice);
  void DoStoredStringNotify(TStored_string& entry, TStoredStringAction action) override;

  // ---- used by the language files and the window side ----
  // The folder of the language files with a trailing "/" (empty when unknown).
  std::string LanguageFolder() const;
  void AddLoadError(const std::string& fileName, const std::string& message);
  std::string LoadErrorFor(std::string_view fileName) const;
  void NotifyChoosers(Tlocalenotification what, TLocale_file* file);
  // The selection change: the Changing event, the choosers, the translation, the
  // registry value and the Changed event.
  void ChangeSelection(TLocale_file* file);

  // Links of live components: the localiser keeps them; a freed component is unlinked.
  TLocalisedComponent& AdoptComponent(std::unique_ptr<TLocalisedComponent> component);
  TLocalisedComponent* FindComponent(const std::function<bool(const TLocalisedComponent&)>& match) const;
  void ComponentFreed(const TLocalisedComponent* component);

 private:
  int CurrentRevision() const override { return revision; }
  std::string WordingTranslation(std::string_view english) const override { return localise(english); }
  void SearchLanguageFiles();
  bool ApplyFile(TLocale_file& file, bool removeObsolete);
  bool ReadOriginal(const std::string& path);
  std::string ReadStoredFileName() const;
  void WriteStoredFileName(const std::string& fileName);
  // Publishes the translations that TranslateText answers with.
  void PublishTranslations();

  bool fAutoLoad = true;
  bool fModified = false;
  bool fDestroying = false;
  std::vector<std::string> fCommandLine;
  std::vector<std::pair<std::string, std::string>> fLoadErrors;
  std::vector<ILanguageChoice*> fChoosers;
  std::vector<std::unique_ptr<TLocalisedComponent>> fComponents;
  TTranslationCell fTranslations;
};

}  // namespace foundation
