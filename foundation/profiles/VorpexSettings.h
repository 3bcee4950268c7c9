// The application settings that are not part of a profile, persisted property
// by property in the user's registry key or, in portable mode, in an INI
// section beside the program.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "foundation/profiles/Colors.h"
#include "foundation/profiles/PersistedProperty.h"
#include "foundation/ini/RegistryAccess.h"

namespace foundation {

// The persisted fields with the defaults of a new settings object.
struct TSettingsFields {
  bool FirstRun = true;
  bool ResizeOriginalWarning = true, TutorialPrompt = true, ShowSpecialProfiles = true, SortProfiles = true,
       SyncStockProfiles = true;
  std::string SyncStockChecksum;
  bool NamePromptOnSave = false, DebugInfo = false, PreviewImageDetails = true, PreviewOriginal = false,
       QualityWarning = true, AutoDisplayHelp = true;
  std::string LastPath, Folder, ProfileStr;
  int32_t AutoSaveProfile = 2, Sort = 0, SortDir = 0, View = 2, Action = 0, PdfPageSizeUnit = 0;
  std::string RecentDestination1, RecentDestination2, RecentDestination3, RecentDestination4;
  std::string RecentMask1 = "%F [%P]", RecentMask2 = "%F %M-%D-%YYYY", RecentMask3 = "Image_%N",
              RecentMask4 = "Image_%NNN";
  std::string RecentProfile1, RecentProfile2, RecentProfile3, RecentProfile4;
  int32_t MainFormWidth = -1, MainFormHeight = -1, MainFormTop = -1, MainFormLeft = -1;
  bool MainFormMaximized = false, UseWIC = true, GdiPTextRendering = true, UseDefaultProfile = false,
       ShowRecentProfiles = true, IncludeSubfolders = false, RecreateFolderStruct = false, SaveWindowSize = false,
       SearchDigitalFrames = false, CheckForUpdates = true, CollectUsageInfo = true, ShowPreview = false,
       BackupOnOverwrite = true, RecycleBackups = true, Multithread = true;
  int32_t Threads = 0;
  TColor ReplacementColor = 0x00FFFFFF;
  bool CopyFilenames = false, AutoClose = false, ShellExtSubmenu = false, QuickProfilesImmediate = false,
       QuickProfileDesktopRes = false, QuickProfileOriginalRes = false;
  std::string QuickProfilesChecksum;
  bool AttachmentWarning = true;
  int32_t AttachmentWarningLimit = 10;
};

struct TSettingsProperty : TPersistedProperty<TSettingsFields> {
  bool CreateOnly;
};

// The 64 persisted properties in storage order.
std::span<const TSettingsProperty> SettingsProperties();

inline constexpr std::string_view kSettingsKey = kRegistrySettingsKey;
inline constexpr std::string_view kOldSettingsKey = "Software\\Pemberlake\\Tarnowell\\4.0";

class TVorpexSettings : public TSettingsFields {
 public:
  // Shows an error: caption and text (a message box in the program). Without one,
  // errors are written to stderr, where a run without a display shows them.
  using TReporter = std::function<void(const std::string& caption, const std::string& text)>;

  explicit TVorpexSettings(bool portable, std::string iniFilename = {}, TReporter reporter = {});

  void SetDefaults(bool create);
  // Reads value by value; a value that cannot be read keeps the property's
  // current value, and one error box names the first failure. False then.
  bool Load();
  bool Save();
  bool ImportOldVersion();
  // The start-up order: Load when the current storage exists, else import the
  // previous version's when that exists, else keep the defaults.
  bool LoadOrImport();

  bool Portable() const { return fPortable; }
  const std::string& IniFilename() const { return fIniFilename; }
  bool ImportOld() const { return fImportOld; }

  // Index-like values clamped to their ranges where they are used.
  int32_t ViewIndex() const;
  int32_t SortIndex() const;
  int32_t SortDirIndex() const;
  int32_t ActionIndex() const;
  int32_t PdfPageSizeUnitIndex() const;
  int32_t ThreadCount() const { return Threads < 0 ? 0 : Threads; }

 private:
  bool fPortable;
  std::string fIniFilename;
  TReporter fReporter;
  bool fImportOld = false;
};

// The program file's full name with its extension replaced by ".ini".
std::string DefaultSettingsIniFilename();

}  // namespace foundation
