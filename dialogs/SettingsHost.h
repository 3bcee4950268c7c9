// What the settings dialog asks of the main window: the settings object, the profile list
// and its file, and the profile actions; the main window implements it, so the dialog never
// depends on the main window's library.
#pragma once

#include <string>
#include <vector>

class QListWidget;

namespace foundation {
class TVorpexSettings;
}

namespace dialogs {

class ISettingsHost {
 public:
  virtual ~ISettingsHost() = default;
  virtual foundation::TVorpexSettings& Settings() = 0;
  // The profiles' display names in display order.
  virtual std::vector<std::string> ProfileNames() const = 0;
  virtual const std::string& ProfilesFile() const = 0;
  virtual void ReloadProfiles() = 0;
  // The profile list shown again as the settings now have it (its recently used profiles).
  virtual void RefillProfileList() = 0;
  // Asks, replaces the profiles by the stock ones and reloads; whether it did.
  virtual bool ResetProfilesToStock() = 0;
  // Merges sourceFile's profiles into destFile: the number added, -1 on failure.
  virtual int SyncProfiles(const std::string& sourceFile, const std::string& destFile, bool overwritePrompt,
                           bool stock) = 0;
  // The quick-access check list from the profiles, and the shell's registration of them.
  virtual void FillQuickProfiles(QListWidget& list) = 0;
  // The same list with the profiles' names in the language of now, the ticks kept as shown.
  virtual void RetranslateQuickProfiles(QListWidget& list) = 0;
  virtual void QuickProfilesToRegistry() = 0;
  // Whether the main window shows its notice that the new language may be unreadable.
  virtual bool FontNoticeShown() const = 0;
  // The desktop's settings page for languages, where a language's support is added: whether
  // there is one, and opening it.
  virtual bool LanguageSettingsAvailable() const = 0;
  virtual void LaunchLanguagesControlPanel() = 0;
};

}  // namespace dialogs
