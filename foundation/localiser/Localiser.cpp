// The localiser: searching and choosing language files, applying them to the tables,
// the translators' original file, and the global translation functions.
#include "foundation/localiser/Localiser.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "foundation/localiser/LocaleIds.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/product/ServiceHooks.h"
#include "foundation/ini/UnicodeIniFile.h"
#include "foundation/system/UnicodeUtils.h"

namespace foundation {

// Finds language files, selects one, loads its texts into the code and component tables and
// answers translation requests. Initialise sets the order: collect the components, read the
// original file, search the language folder, then choose a file. A choice goes through
// ChangeSelection to ApplyFile, which fills the tables and publishes a snapshot of the usable
// translations. Lookups read that snapshot and not the code table, so changes to the code table
// show only after PublishTranslations. The global functions serve the one localiser held in
// gCurrent.
struct TTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Filled once and then shared as const; each publication builds a new one. A reader's shared
// pointer keeps the old map alive until its lookup ends.
struct TTranslationSnapshot {
  // The transparent hash and comparison let find take a string_view without first building a
  // string.
  std::unordered_map<std::string, std::string, TTextHash, std::equal_to<>> Texts;
};

namespace {

constexpr std::string_view kOriginalSection = "Original";
constexpr std::string_view kLocaleFileValue = "locale_file";
constexpr std::string_view kOriginalSuffix = "_original.ini";

// Set by the first localiser created while there is none; a second one does not replace it. When
// the current one goes, another that already exists does not move up.
std::atomic<TLocaliser*> gCurrent{nullptr};
// What TranslateText answers with: the current localiser's last published translations.
TTranslationCell gTranslations;

std::string TranslateHook(std::string_view text) { return TranslateText(text); }

// Without a snapshot, or for an unknown text, the answer is the text itself, so callers can always
// show the result.
std::string Lookup(const std::shared_ptr<const TTranslationSnapshot>& snapshot, std::string_view text) {
  if (snapshot) {
    auto it = snapshot->Texts.find(text);
    if (it != snapshot->Texts.end()) return it->second;
  }
  return std::string(text);
}

// The names of the regular files in the folder whose names pass the test, sorted
// without regard to case (the order NTFS lists a folder in).
std::vector<std::string> ListFiles(const std::string& folder, const std::function<bool(std::string_view)>& accept) {
  std::vector<std::string> names;
  std::error_code ec;
  // Errors go to ec instead of being thrown: a missing folder gives an empty list, and a failure
  // midway ends the listing with the names found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && accept(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string fa = FoldAsciiCase(a), fb = FoldAsciiCase(b);
    // Names that differ only in case are ordered by their exact bytes, so the result is the same
    // on each run. Callers depend on the order, as the first matching file wins.
    return fa != fb ? fa < fb : a < b;
  });
  return names;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  // The length is tested first, because the subtraction would wrap around for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() && SameTextAscii(text.substr(text.size() - suffix.size()), suffix);
}

// A folder name or prefix from an original file stays inside its base folder.
bool IsSafePathPart(std::string_view part) {
  // Two dots anywhere refuse the part, so "a..b" fails too; an empty part passes.
  return part.find_first_of("/\\") == std::string_view::npos && part.find("..") == std::string_view::npos;
}

struct TOriginName {
  Tspecial_Path Value;
  std::string_view Name;
};
constexpr TOriginName kOriginNames[] = {
    {SP_NONE, "SP_NONE"},           {SP_EXELOCATION, "SP_EXELOCATION"},   {SP_MYDOCUMENTS, "SP_MYDOCUMENTS"},
    {SP_COMMONDOCUMENTS, "SP_COMMONDOCUMENTS"}, {SP_APPDATA, "SP_APPDATA"}, {SP_COMMONAPPDATA, "SP_COMMONAPPDATA"},
    {SP_WINDOWS, "SP_WINDOWS"},     {SP_SYSTEM, "SP_SYSTEM"},             {SP_ABSOLUTE, "SP_ABSOLUTE"},
};

std::string_view OriginName(Tspecial_Path value) {
  for (const TOriginName& origin : kOriginNames)
    if (origin.Value == value) return origin.Name;
  return {};
}

}  // namespace

std::string TranslateText(std::string_view text) { return Lookup(gTranslations.load(), text); }

// Reads the component table directly instead of a snapshot. An empty result means there is no
// up-to-date translation; unlike TranslateText it does not hand back the input.
std::string TranslateComponentText(std::string_view controlKey) {
  TLocaliser* localiser = gCurrent.load();
  if (!localiser) return {};
  const Tin_comp_string* entry = localiser->in_comps.Find(controlKey);
  return entry && entry->status() == STS_UP_TO_DATE ? entry->locale() : std::string();
}

// ---- life ----

TLocaliser::TLocaliser() {
  reg_key = std::string(kRegistrySettingsKey);
  prop_list.SetDefaultProps();
  TLocaliser* none = nullptr;
  // Succeeds only when no localiser is current. The new one then drops any earlier translations
  // and installs the hook.
  if (gCurrent.compare_exchange_strong(none, this)) {
    gTranslations.store(nullptr);
    SetTranslateTextHook(&TranslateHook);
  }
}

TLocaliser::~TLocaliser() {
  // Set first, so that NotifyChoosers stays silent for whatever the rest of the destruction sets
  // off.
  fDestroying = true;
  // The list is emptied before the calls, so a chooser that unregisters itself inside
  // LocaliserFreed finds no entry and does not disturb the loop.
  for (ILanguageChoice* choice : std::exchange(fChoosers, {})) choice->LocaliserFreed(*this);
  TLocaliser* self = this;
  // Only the current localiser takes down the hook and the global translations; destroying another
  // one leaves them in place.
  if (gCurrent.compare_exchange_strong(self, nullptr)) {
    SetTranslateTextHook(nullptr);
    gTranslations.store(nullptr);
  }
}

TLocaliser* TLocaliser::Current() { return gCurrent.load(); }

bool IsProtectedEnglishText(std::string_view text) { return text.find("href=") != std::string_view::npos; }

void TLocaliser::LoadStoredTables() {
  revision = kStoredTablesRevision;
  in_code.Clear();
  for (std::string_view text : StoredEnglishTexts()) {
    // The cast relies on in_code holding nothing but Tin_code_string entries.
    auto& entry = static_cast<Tin_code_string&>(in_code.Find_or_add(text));
    if (!IsProtectedEnglishText(text)) continue;
    entry.set_ValidationRequired(true);
    entry.tag = "TsLinks";
  }
  // Filling the table from the stored texts is not an edit, so the modified mark is reset.
  ClearModified();
  PublishTranslations();
}

// Answers from this localiser's own snapshot, which differs from TranslateText's when another
// localiser is current.
std::string TLocaliser::localise(std::string_view original) const { return Lookup(fTranslations.load(), original); }

void TLocaliser::PublishTranslations() {
  auto snapshot = std::make_shared<TTranslationSnapshot>();
  for (int i = 0; i < in_code.Count(); ++i) {
    const Tin_code_string& entry = in_code.Item(i);
    // If a wording occurs more than once, only the entry that Find returns for it counts, so a
    // duplicate cannot override its translation.
    if (entry.OkToApply() && in_code.Find(entry.original()) == &entry)
      snapshot->Texts.insert_or_assign(entry.original(), entry.locale());
  }
  std::shared_ptr<const TTranslationSnapshot> published = std::move(snapshot);
  fTranslations.store(published);
  // A localiser that is not the current one publishes for its own localise alone.
  if (gCurrent.load() == this) gTranslations.store(std::move(published));
}

int32_t TLocaliser::selected_code_page() const {
  return selected() ? selected()->code_page() : int32_t(SystemAnsiCodePage());
}

uint32_t TLocaliser::selected_LCID() const { return selected() ? selected()->LCID() : UserDefaultLCID(); }

// ---- initialisation and choice ----

void TLocaliser::Initialise(std::vector<std::string> commandLine) {
  // Taken by value, so load_original can pass fCommandLine itself.
  fCommandLine = std::move(commandLine);
  if (OnInit) OnInit(*this, EditMode);
  // The counters start afresh before the walker goes through the components.
  reset_parse_component_counters();
  if (ComponentWalker) ComponentWalker(*this);
  // The original file is written only after the walker has run, so it includes the components
  // found. When saving fails, OnFileSaved receives an empty name.
  if (std::find_if(fCommandLine.begin(), fCommandLine.end(),
                   [](const std::string& arg) { return arg == "/co" || arg == "-co"; }) != fCommandLine.end()) {
    const std::string written = save_original();
    if (OnFileSaved) OnFileSaved(*this, written);
  }
  if (OnInitDone) OnInitDone(*this);
  // Must come before the search, because an original file can change the folder, its origin and
  // the file prefix. The empty name also keeps load_original out of the branch that calls
  // Initialise again.
  load_original();
  SearchLanguageFiles();
  if (OnLocaleFilesParsed) OnLocaleFilesParsed(*this);
  if (auto_load()) do_load();
}

std::string TLocaliser::LanguageFolder() const {
  const std::string folder = ResolveSpecialPath(folder_origin, folder_name, "");
  // An empty folder stays empty and gets no prefix, since SearchLanguageFiles takes it to mean
  // that there is nothing to search.
  return folder.empty() ? folder : AddLongPathPrefix(folder);
}

void TLocaliser::SearchLanguageFiles() {
  // Clearing also drops the selection and tells the choosers about each file removed.
  locale_files.Clear();
  const std::string folder = LanguageFolder();
  if (folder.empty()) return;
  auto isLanguageFile = [&](std::string_view name) {
    return StartsWithNoCase(name, file_prefix) && EndsWithNoCase(name, ".ini");
  };
  for (const std::string& name : ListFiles(folder, isLanguageFile)) {
    auto file = std::make_unique<TLocale_file>(this);
    // An unreadable file leaves its message in fLoadErrors, where do_load can find it later; the
    // file object itself is dropped.
    if (!file->Load(folder + name)) continue;
    bool allowed = true;
    if (OnLocaleFileFound) OnLocaleFileFound(*this, *file, allowed);
    if (allowed) locale_files.Add(std::move(file));
  }
}

bool TLocaliser::do_load() {
  const std::string name = ReadStoredFileName();
  // Only an empty stored name falls back to the user's locale. A stored name that matches no file
  // counts as a failure and is reported with its load error, if there is one.
  const bool matched = name.empty() ? locale_files.Select(uint32_t(0)) : locale_files.Select(name);
  if (!matched && OnAutoLoadFailed) OnAutoLoadFailed(*this, name, LoadErrorFor(name));
  return matched;
}

// The machine-wide value first (an administrator may fix the language), then the user's.
std::string TLocaliser::ReadStoredFileName() const {
  for (TRegRoot root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    try {
      platform::TRegistry registry(root);
      // A missing key or value moves on to the next root, and so does an empty value below.
      if (!registry.OpenKeyReadOnly(reg_key) || !registry.ValueExists(kLocaleFileValue)) continue;
      std::string name = registry.ReadString(kLocaleFileValue);
      if (!name.empty()) return name;
    } catch (const ERegistryException&) {
      // a value of another type counts as none
    }
  }
  return {};
}

void TLocaliser::WriteStoredFileName(const std::string& fileName) {
  // The reverse of the reading order: the user's hive comes first, and the machine-wide one is
  // tried only if that fails. A machine-wide value already present therefore still wins at the
  // next start.
  for (TRegRoot root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    try {
      platform::TRegistry registry(root);
      if (!registry.OpenKey(reg_key, true)) continue;
      registry.WriteString(kLocaleFileValue, fileName);
      return;
    } catch (const ERegistryException&) {
      // try the next hive
    }
  }
}

void TLocaliser::ChangeSelection(TLocale_file* file) {
  TLocale_file* old = locale_files.fSelected;
  // Choosing the selected file again does nothing; Reload is the way to apply it once more.
  if (file == old) return;
  bool allowed = true;
  // The handler may refuse while nothing has changed yet.
  if (OnLocaleFileChanging) OnLocaleFileChanging(*this, old, file, allowed);
  if (!allowed) return;
  // Written directly, since set_selected would lead back here. It comes before the notices, so
  // choosers that ask for the selection already see the new file.
  locale_files.fSelected = file;
  NotifyChoosers(lnLocaleChange, file);
  // A null file only clears the selection; the texts shown stay as they are until
  // restore_original.
  if (file) {
    apply_translation_file(*file);
    if (auto_load()) WriteStoredFileName(file->file_name());
  }
  if (OnLocaleFileChanged) OnLocaleFileChanged(*this, file);
}

void TLocaliser::enum_locales(const std::function<void(TLocale_file&, bool)>& callback) const {
  for (int i = 0; i < locale_files.Count(); ++i)
    callback(locale_files.Item(i), &locale_files.Item(i) == selected());
}

// ---- applying a language ----

bool TLocaliser::apply_translation_file(TLocale_file& file) { return ApplyFile(file, true); }

// Applies a file that is neither listed nor selected. The temporary header object lives only for
// this call, and obsolete entries are kept.
bool TLocaliser::load_translation_file(const std::string& fileName) {
  TLocale_file file(this);
  return file.Load(fileName) && ApplyFile(file, false);
}

bool TLocaliser::ApplyFile(TLocale_file& file, bool removeObsolete) {
  if (!file.Valid) return false;
  if (removeObsolete) remove_obsolete();
  TUnicodeIniFile ini;
  std::string error;
  // The file is read from disk again, because a TLocale_file holds only its header.
  if (!ini.LoadFromFile(file.FQfile_name(), &error)) {
    AddLoadError(file.file_name(), error);
    return false;
  }
  // Checked again since the file may have changed on disk after its header was loaded.
  if (ini.ReadString("Locale", "Ident", "") != kLocaleFileIdent || ini.ReadInteger("Locale", "version", 0) <= 0)
    return false;
  in_code.Load(ini, false);
  in_comps.Load(ini, false);
  in_code.update_locale(false);
  PublishTranslations();  // before the components: they fall back on the wordings' translations
  in_comps.update_locale(false);
  // Loading went through the tables and may have marked them modified, though the user edited
  // nothing.
  ClearModified();
  return file.Valid;
}

void TLocaliser::Reload() {
  if (TLocale_file* file = selected()) file->Apply();
}

void TLocaliser::restore_original() {
  in_code.restore_original();
  in_code.update_locale(false);
  // Published before the components are restored, in the same order as in ApplyFile.
  PublishTranslations();
  in_comps.restore_original();
}

void TLocaliser::clear_localisation() {
  in_code.clear_localisation();
  in_comps.clear_localisation();
}

int TLocaliser::remove_obsolete() {
  const int removed = in_code.remove_obsolete() + in_comps.remove_obsolete();
  if (removed > 0) {
    SetModified();
    // Without this the last snapshot would go on answering for the removed wordings.
    PublishTranslations();
  }
  return removed;
}

// The caller owns the new file, which is neither saved nor added to locale_files.
std::unique_ptr<TLocale_file> TLocaliser::build_translation_file(uint32_t lcid) {
  auto file = std::make_unique<TLocale_file>(this);
  file->SetLocaleDefaults(lcid);
  return file;
}

// Returns the path written, or an empty text when saving fails. The new file joins the list only
// at the next search.
std::string TLocaliser::Generate_translation_file(uint32_t lcid) {
  std::unique_ptr<TLocale_file> file = build_translation_file(lcid);
  if (!file->Save()) return {};
  if (OnFileSaved) OnFileSaved(*this, file->FQfile_name());
  return file->FQfile_name();
}

// ---- the translators' original file ----

std::vector<std::string> TLocaliser::GetAllOriginalFiles() const {
  return ListFiles(AddLongPathPrefix(GetExeFolder()),
                   [](std::string_view name) { return EndsWithNoCase(name, kOriginalSuffix); });
}

bool TLocaliser::parse_original() {
  const std::string folder = AddLongPathPrefix(GetExeFolder());
  // Files are tried in sorted order and the first one accepted is used; a refused file does not
  // stop the search.
  for (const std::string& name : GetAllOriginalFiles())
    if (ReadOriginal(folder + name)) {
      original_file_name = folder + name;
      return true;
    }
  return false;
}

void TLocaliser::load_original(const std::string& fileName) {
  if (fileName.empty()) {
    parse_original();
    return;
  }
  if (ReadOriginal(fileName)) original_file_name = fileName;
  // A named original may bring another folder and prefix, so the language files are searched
  // afresh with the same command line.
  Initialise(fCommandLine);
}

// An original file may not move the language folder out of its base folder: folder
// names and prefixes with "/", "\" or "..", and an absolute origin, refuse the file.
bool TLocaliser::ReadOriginal(const std::string& path) {
  TUnicodeIniFile ini;
  if (!ini.LoadFromFile(path)) return false;
  // A missing revision reads as 0 and is accepted. All checks that can refuse the file come before
  // the first member is assigned, so a refused file leaves the localiser unchanged.
  const int32_t fileRevision = ini.ReadInteger(kOriginalSection, "revision", 0);
  if (fileRevision < 0) return false;
  const std::string folder = ini.ReadString(kOriginalSection, "folder_name", "");
  const std::string prefix = ini.ReadString(kOriginalSection, "file_prefix", "");
  const std::string originName = ini.ReadString(kOriginalSection, "folder_origin", "");
  if (!IsSafePathPart(folder) || !IsSafePathPart(prefix) || originName == OriginName(SP_ABSOLUTE)) return false;
  revision = fileRevision;
  // A failed conversion leaves its target untouched, so the date is reset here or the one from an
  // earlier file would remain.
  if (!TryTextToDateTimeEnUS(ini.ReadString(kOriginalSection, "save_date", ""), original_date)) original_date = 0;
  original_date_locale = ini.ReadString(kOriginalSection, "save_date_locale", "");
  folder_name = folder;
  // An unknown or missing origin name matches nothing and keeps the present folder_origin.
  for (const TOriginName& origin : kOriginNames)
    if (origin.Name == originName) folder_origin = origin.Value;
  file_prefix = prefix;
  reg_key = ini.ReadString(kOriginalSection, "reg_key", "");
  exe_rev = ini.ReadString(kOriginalSection, "exe_rev", "");
  in_code.Load_original(ini);
  in_comps.Load_original(ini);
  PublishTranslations();
  return true;
}

std::string TLocaliser::save_original(const std::string& fileName) {
  // With the prefix "app_" the default name is "app_original.ini", which ends in the suffix
  // GetAllOriginalFiles looks for; a prefix without the final underscore gives a name it does not
  // list.
  const std::string path =
      fileName.empty() ? ResolveSpecialPath(folder_origin, folder_name, file_prefix + "original.ini") : fileName;
  if (path.empty()) return {};
  original_file_name = path;
  const TDateTime now = NowDateTime();
  exe_rev = UnicodeExtractFileName(GetModuleFileNameLong()) + " (" + GetFileVersionString("") + ")";
  TUnicodeIniFile ini;
  ini.WriteInteger(kOriginalSection, "revision", revision);
  ini.WriteString(kOriginalSection, "save_date", DateTimeToTextEnUS(now));
  ini.WriteString(kOriginalSection, "save_date_locale", DateTimeToLocaleText(now));
  ini.WriteString(kOriginalSection, "folder_name", folder_name);
  ini.WriteString(kOriginalSection, "folder_origin", OriginName(folder_origin));
  ini.WriteString(kOriginalSection, "file_prefix", file_prefix);
  ini.WriteString(kOriginalSection, "reg_key", reg_key);
  ini.WriteString(kOriginalSection, "exe_rev", exe_rev);
  in_code.Save_original(ini);
  in_comps.Save_original(ini);
  return ini.SaveToFile(path) ? path : std::string();
}

// ---- load errors, choosers, component links ----

void TLocaliser::AddLoadError(const std::string& fileName, const std::string& message) {
  fLoadErrors.emplace_back(fileName, message);
}

std::string TLocaliser::LoadErrorFor(std::string_view fileName) const {
  // The first entry recorded under the name wins, regardless of case; an empty text means no error
  // is known.
  for (const auto& [name, message] : fLoadErrors)
    if (SameTextAscii(name, fileName)) return message;
  return {};
}

void TLocaliser::RegisterLanguageChoice(ILanguageChoice* choice) {
  // Null and repeated registrations are ignored, so a chooser gets each notice once.
  if (!choice || std::find(fChoosers.begin(), fChoosers.end(), choice) != fChoosers.end()) return;
  fChoosers.push_back(choice);
  // The files already listed are replayed, followed by the selection, which may be null. A chooser
  // registered late thus ends up with the same list as an early one.
  for (int i = 0; i < locale_files.Count(); ++i) choice->locale_notif(*this, lnAddLocale, &locale_files.Item(i));
  choice->locale_notif(*this, lnLocaleChange, selected());
}

void TLocaliser::UnregisterLanguageChoice(ILanguageChoice* choice) {
  auto it = std::find(fChoosers.begin(), fChoosers.end(), choice);
  // The pointer is only compared up to here, so an unknown or null chooser is never dereferenced.
  if (it == fChoosers.end()) return;
  fChoosers.erase(it);
  if (!choice->IsDestroying()) choice->ClearLocales();
}

void TLocaliser::NotifyChoosers(Tlocalenotification what, TLocale_file* file) {
  if (fDestroying) return;
  // Runs over a copy, because a chooser may register or unregister during its notice and that
  // would invalidate iterators into fChoosers.
  for (ILanguageChoice* choice : std::vector<ILanguageChoice*>(fChoosers))
    if (!choice->IsDestroying()) choice->locale_notif(*this, what, file);
}

void TLocaliser::DoStoredStringNotify(TStored_string& entry, TStoredStringAction action) {
  if (OnStoredStringNotify) OnStoredStringNotify(*this, entry, action);
}

// Takes ownership. The reference stays valid as the list grows, because each component is held by
// pointer, and ends with ComponentFreed.
TLocalisedComponent& TLocaliser::AdoptComponent(std::unique_ptr<TLocalisedComponent> component) {
  fComponents.push_back(std::move(component));
  return *fComponents.back();
}

TLocalisedComponent* TLocaliser::FindComponent(
    const std::function<bool(const TLocalisedComponent&)>& match) const {
  for (const auto& component : fComponents)
    if (match(*component)) return component.get();
  return nullptr;
}

void TLocaliser::ComponentFreed(const TLocalisedComponent* component) {
  // References in the table go first, while the component still exists; the next step destroys it,
  // and the caller's pointer must not be used afterwards.
  in_comps.Remove_component_ref(component);
  std::erase_if(fComponents, [&](const auto& held) { return held.get() == component; });
}

}  // namespace foundation
