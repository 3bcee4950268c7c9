// Settings: defaults, and loading and saving through the registry or the
// portable INI section, value by value.
#include "foundation/profiles/VorpexSettings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "foundation/ini/IniDocument.h"
#include "platform/Registry.h"

namespace foundation {
namespace {

// Drives the settings from one table, in which an entry joins a name and value shape to a getter
// and a setter on TSettingsFields; defaults, loading and saving are loops over it. Load converts
// INI text or typed registry values to TPropValue and sets the fields, and Save goes the other
// way. Errors are collected as text and reported once at the end. While fImportOld is set, Load
// reads the older section or key, but Save still writes the current one.
#define TW_P(expr) [](const TSettingsFields& s) -> TPropValue { return expr; }
#define TW_S(stmt) [](TSettingsFields& s, const TPropValue& v) { stmt; }
// The field's identifier becomes the stored name through #name, so renaming a field loses the
// values users have already saved. The once argument fills CreateOnly.
#define TW_BOOL(name, once) \
  {{#name, {TPropType::Boolean, {}, 0, 1}, TW_P(bool(s.name)), TW_S(s.name = std::get<bool>(v))}, once}
// TPropValue carries integers as int64_t, so the setter narrows them; the INT32 bounds in the
// shape describe the range that survives this.
#define TW_INT(name)                                                                                   \
  {{#name, {TPropType::Integer, {}, INT32_MIN, INT32_MAX}, TW_P(int64_t(s.name)),                      \
    TW_S(s.name = int32_t(std::get<int64_t>(v)))},                                                     \
   false}
#define TW_TEXT(name, once) \
  {{#name, {TPropType::Text, {}, 0, 0}, TW_P(s.name), TW_S(s.name = std::get<std::string>(v))}, once}

// A field without an entry here is neither reset by SetDefaults nor loaded or saved. Entries
// marked true, such as LastPath and the RecentMask texts, get their defaults only when the object
// is created.
const TSettingsProperty kProperties[] = {
    TW_BOOL(FirstRun, true),
    TW_BOOL(ResizeOriginalWarning, false),
    TW_BOOL(TutorialPrompt, false),
    TW_BOOL(ShowSpecialProfiles, false),
    TW_BOOL(SortProfiles, false),
    TW_BOOL(SyncStockProfiles, false),
    TW_TEXT(SyncStockChecksum, false),
    TW_BOOL(NamePromptOnSave, false),
    TW_BOOL(DebugInfo, true),
    TW_BOOL(PreviewImageDetails, false),
    TW_BOOL(PreviewOriginal, false),
    TW_BOOL(QualityWarning, false),
    TW_BOOL(AutoDisplayHelp, false),
    TW_TEXT(LastPath, true),
    TW_TEXT(Folder, true),
    TW_TEXT(ProfileStr, false),
    TW_INT(AutoSaveProfile),
    TW_INT(Sort),
    TW_INT(SortDir),
    TW_INT(View),
    TW_INT(Action),
    TW_INT(PdfPageSizeUnit),
    TW_TEXT(RecentDestination1, false),
    TW_TEXT(RecentDestination2, false),
    TW_TEXT(RecentDestination3, false),
    TW_TEXT(RecentDestination4, false),
    TW_TEXT(RecentMask1, true),
    TW_TEXT(RecentMask2, true),
    TW_TEXT(RecentMask3, true),
    TW_TEXT(RecentMask4, true),
    TW_TEXT(RecentProfile1, false),
    TW_TEXT(RecentProfile2, false),
    TW_TEXT(RecentProfile3, false),
    TW_TEXT(RecentProfile4, false),
    TW_INT(MainFormWidth),
    TW_INT(MainFormHeight),
    TW_INT(MainFormTop),
    TW_INT(MainFormLeft),
    TW_BOOL(MainFormMaximized, false),
    TW_BOOL(UseWIC, false),
    TW_BOOL(GdiPTextRendering, false),
    TW_BOOL(UseDefaultProfile, false),
    TW_BOOL(ShowRecentProfiles, false),
    TW_BOOL(IncludeSubfolders, false),
    TW_BOOL(RecreateFolderStruct, false),
    TW_BOOL(SaveWindowSize, false),
    TW_BOOL(SearchDigitalFrames, false),
    TW_BOOL(CheckForUpdates, false),
    TW_BOOL(CollectUsageInfo, false),
    TW_BOOL(ShowPreview, false),
    TW_BOOL(BackupOnOverwrite, false),
    TW_BOOL(RecycleBackups, false),
    TW_BOOL(Multithread, false),
    TW_INT(Threads),
    {{"ReplacementColor", {TPropType::Colour, {}, INT32_MIN, INT32_MAX}, TW_P(int64_t(s.ReplacementColor)),
      TW_S(s.ReplacementColor = TColor(std::get<int64_t>(v)))},
     false},
    TW_BOOL(CopyFilenames, false),
    TW_BOOL(AutoClose, false),
    TW_BOOL(ShellExtSubmenu, false),
    TW_BOOL(QuickProfilesImmediate, false),
    TW_BOOL(QuickProfileDesktopRes, false),
    TW_BOOL(QuickProfileOriginalRes, false),
    TW_TEXT(QuickProfilesChecksum, false),
    TW_BOOL(AttachmentWarning, false),
    TW_INT(AttachmentWarningLimit),
};

#undef TW_P
#undef TW_S
#undef TW_BOOL
#undef TW_INT
#undef TW_TEXT

constexpr const char* kCaption = "Tarnowell";

// The text a value is stored as in the portable INI: Booleans as 0 or 1.
std::string IniText(const TSettingsProperty& p, const TVorpexSettings& s) {
  // The getter works on TSettingsFields, the base of TVorpexSettings, so the settings object can
  // be passed directly.
  const TPropValue value = p.Get(s);
  if (p.Shape.Type == TPropType::Boolean) return std::get<bool>(value) ? "1" : "0";
  return PropertyToText(p.Shape, value);
}

// A registry value decoded for a property, or the reason it cannot be.
std::optional<TPropValue> FromRegistry(const TSettingsProperty& p, const platform::TRegValue& value,
                                       std::string& error) {
  using platform::rdInteger;
  using platform::rdString;
  const bool numeric = p.Shape.Type == TPropType::Boolean || p.Shape.Type == TPropType::Integer;
  // Any nonzero number is true for a Boolean. Integers pass through int32_t, so a stored
  // 0xFFFFFFFF comes back as -1, the default of MainFormLeft.
  if (numeric && value.Type == rdInteger)
    return p.Shape.Type == TPropType::Boolean ? TPropValue(value.Number != 0) : TPropValue(int64_t(int32_t(value.Number)));
  if (p.Shape.Type == TPropType::Text && value.Type == rdString) return TPropValue(value.Text);
  // Colours are accepted as a number or as text, matching the two forms that RegistryValue writes.
  if (p.Shape.Type == TPropType::Colour) {
    if (value.Type == rdInteger) return TPropValue(int64_t(int32_t(value.Number)));
    if (value.Type == rdString) {
      if (auto colour = TextToProperty(p.Shape, value.Text)) return colour;
    }
  }
  // Reached for a wrong type and also for colour text that cannot be parsed; the caller then
  // leaves the field as it was.
  error = "Invalid data type for '" + std::string(p.Name) + "'";
  return std::nullopt;
}

// The counterpart of FromRegistry: a type written here must be one accepted there, or the setting
// fails at the next Load.
platform::TRegValue RegistryValue(const TSettingsProperty& p, const TVorpexSettings& s) {
  const TPropValue value = p.Get(s);
  switch (p.Shape.Type) {
    case TPropType::Boolean: return platform::TRegValue::Integer(std::get<bool>(value) ? 1 : 0);
    case TPropType::Integer: return platform::TRegValue::Integer(int32_t(std::get<int64_t>(value)));
    case TPropType::Colour: {
      const auto colour = TColor(std::get<int64_t>(value));
      // A colour with an identifier is stored by that name, any other as its 32-bit number.
      if (auto ident = ColorToIdent(colour)) return platform::TRegValue::String(*ident);
      return platform::TRegValue::Integer(int32_t(colour));
    }
    // Only Text reaches this among the types in kProperties; a new type holding something else
    // would make std::get throw.
    default: return platform::TRegValue::String(std::get<std::string>(value));
  }
}

}  // namespace

// The span refers to a static table, so it stays valid while the program runs.
std::span<const TSettingsProperty> SettingsProperties() { return kProperties; }

std::string DefaultSettingsIniFilename() {
  std::error_code ec;
  // On Linux this link leads to the running executable, whatever the current directory is.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without the link, the relative name places the file in the current directory.
  if (ec) return "Tarnowell.ini";
  // Only the extension changes: "/opt/app/tool" gives "/opt/app/tool.ini", and "tool.bin" would
  // give "tool.ini".
  return exe.replace_extension(".ini").string();
}

// An empty file name selects the default one and an empty reporter is replaced by the stderr
// writer. Defaults are set here, so Load only has to overwrite what it finds.
TVorpexSettings::TVorpexSettings(bool portable, std::string iniFilename, TReporter reporter)
    : fPortable(portable),
      fIniFilename(iniFilename.empty() ? DefaultSettingsIniFilename() : std::move(iniFilename)),
      fReporter(reporter ? std::move(reporter) : TReporter([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
      })) {
  SetDefaults(true);
}

void TVorpexSettings::SetDefaults(bool create) {
  // A fresh object supplies the defaults, which keeps the initialisers in TSettingsFields their
  // only source.
  const TSettingsFields defaults;
  for (const auto& p : kProperties)
    if (create || !p.CreateOnly) p.Set(*this, p.Get(defaults));
}

bool TVorpexSettings::Load() {
  std::string firstError;
  // Sets a decoded value or keeps the first error and goes on, so one bad value does not stop
  // those after it. Load can thus return false with most settings taken over.
  auto apply = [&](const TSettingsProperty& p, std::optional<TPropValue> value, const std::string& error) {
    if (value) {
      p.Set(*this, *value);
    } else if (firstError.empty()) {
      firstError = error;
    }
  };
  if (fPortable) {
    TIniDocument ini(false);
    // A failed reading takes the place of the first error, so the report names it rather than a
    // value.
    if (!ini.LoadFromFile(fIniFilename)) firstError = "Cannot read \"" + fIniFilename + "\"";
    const char* section = fImportOld ? "TNW4" : "TNW5";
    for (const auto& p : kProperties) {
      auto text = ini.ReadString(section, p.Name);
      // An absent name is no error: the field keeps its current value.
      if (text) apply(p, TextToProperty(p.Shape, *text), "'" + *text + "' is not a valid value for " + std::string(p.Name));
    }
  } else {
    // One reading of the hive: every value from the same state of the file.
    const platform::TRegHive hive = platform::ReadRegistryHive(platform::HKEY_CURRENT_USER);
    // A missing key leaves the settings unchanged and still counts as success.
    if (const platform::TRegKeyData* key = hive.FindKey(fImportOld ? kOldSettingsKey : kSettingsKey)) {
      for (const auto& p : kProperties) {
        const platform::TRegValue* value = platform::TRegHive::FindValue(*key, p.Name);
        if (!value) continue;
        std::string error;
        auto decoded = FromRegistry(p, *value, error);
        apply(p, decoded, error);
      }
    }
  }
  if (firstError.empty()) return true;
  if (fReporter)
    fReporter(kCaption, std::string(fPortable ? "Error loading settings from file: " : "Error loading settings from registry: ") +
                            firstError);
  return false;
}

bool TVorpexSettings::Save() {
  std::string error;
  if (fPortable) {
    // The file may hold other sections: one that cannot be read is not replaced.
    TIniDocument ini(false);
    // The existing document is loaded first, so that writing this section back keeps the others.
    if (!ini.LoadFromFile(fIniFilename)) {
      error = "Cannot read \"" + fIniFilename + "\"";
    } else {
      for (const auto& p : kProperties) ini.WriteString("TNW5", p.Name, IniText(p, *this));
      if (!ini.SaveToFile(fIniFilename)) error = "Cannot create file \"" + fIniFilename + "\"";
    }
  } else {
    try {
      platform::TRegistry reg(platform::HKEY_CURRENT_USER);
      // A refusal becomes an exception, so it reaches the same handler as the errors thrown by the
      // registry calls.
      if (!reg.OpenKey(kSettingsKey, true)) throw platform::ERegistryException("Failed to create key " + std::string(kSettingsKey));
      // One replacement of the hive: a crash never leaves half of the settings written.
      std::vector<std::pair<std::string, platform::TRegValue>> values;
      // All values are gathered before the first is written, as WriteValues takes them in one
      // call.
      for (const auto& p : kProperties) values.emplace_back(std::string(p.Name), RegistryValue(p, *this));
      reg.WriteValues(values);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  if (error.empty()) return true;
  if (fReporter)
    fReporter(kCaption, std::string(fPortable ? "Error saving settings to file: " : "Error saving settings to registry: ") + error);
  return false;
}

// The flag is set only around Load and is cleared on the exception path too; left on, it would
// make later loads read the old storage.
bool TVorpexSettings::ImportOldVersion() {
  fImportOld = true;
  bool ok = false;
  try {
    ok = Load();
  } catch (...) {
    fImportOld = false;
    throw;
  }
  fImportOld = false;
  // Save stands first so that it runs even when some old values failed. Once the current storage
  // exists, LoadOrImport no longer imports.
  return Save() && ok;
}

bool TVorpexSettings::LoadOrImport() {
  auto exists = [&](bool old) {
    if (fPortable) {
      TIniDocument ini(false);
      return ini.LoadFromFile(fIniFilename) && ini.SectionExists(old ? "TNW4" : "TNW5");
    }
    platform::TRegistry reg(platform::HKEY_CURRENT_USER);
    return reg.KeyExists(old ? kOldSettingsKey : kSettingsKey);
  };
  // The current storage has priority; the old one is looked for only when this is absent.
  if (exists(false)) return Load();
  if (exists(true)) return ImportOldVersion();
  // With neither storage present, the constructor's defaults stay and this is not a failure.
  return true;
}

// Only the returned index is clamped: a View of 9 gives 4 and -1 gives 0, while the field keeps
// its number and is saved unchanged.
int32_t TVorpexSettings::ViewIndex() const { return std::clamp(View, 0, 4); }
int32_t TVorpexSettings::SortIndex() const { return std::clamp(Sort, 0, 4); }
int32_t TVorpexSettings::SortDirIndex() const { return std::clamp(SortDir, 0, 1); }
int32_t TVorpexSettings::ActionIndex() const { return std::clamp(Action, 0, 6); }
int32_t TVorpexSettings::PdfPageSizeUnitIndex() const { return std::clamp(PdfPageSizeUnit, 0, 1); }

}  // namespace foundation
