// The settings dialog's host over the main window and the dialog's opening.
#include <QListWidget>
#include <map>

#include "app/shell/LanguageSettings.h"
#include "app/mainwindow/MainForm.h"
#include "dialogs/Settings.h"
#include "foundation/log/CustomLog.h"

namespace app {
namespace {

// Created on first use, so it is ready whatever the order of static initialisation.
// SetSettingsHooks, SettingsHooks and the host all work on this one object.
TSettingsHooks& Hooks() {
  static TSettingsHooks hooks;
  return hooks;
}

// Lets the dialog work on the main window without knowing its class. It holds only a reference, so
// the window must outlive the host; most calls are passed straight on.
class TSettingsHost : public dialogs::ISettingsHost {
 public:
  explicit TSettingsHost(TfrmMain& main) : fMain(main) {}
  foundation::TVorpexSettings& Settings() override { return fMain.Settings(); }
  std::vector<std::string> ProfileNames() const override {
    std::vector<std::string> names;
    return fMain.GetProfileList(names);
  }
  const std::string& ProfilesFile() const override { return fMain.ProfilesFile(); }
  void ReloadProfiles() override { fMain.ReloadProfiles(); }
  void RefillProfileList() override { fMain.FillProfileList(); }
  bool ResetProfilesToStock() override { return fMain.ResetProfilesToStock(); }
  int SyncProfiles(const std::string& sourceFile, const std::string& destFile, bool overwritePrompt,
                   bool stock) override {
    return fMain.SyncProfiles(sourceFile, destFile, overwritePrompt, stock);
  }
  void FillQuickProfiles(QListWidget& list) override { FillQuickList(list, {}); }
  void RetranslateQuickProfiles(QListWidget& list) override {
    // Taken before FillQuickList clears the list, so ticks the user has not confirmed yet survive
    // a change of language. The key is the profile's address, because the displayed names may
    // differ afterwards.
    std::map<quintptr, bool> ticks;
    for (int i = 0; i < list.count(); ++i)
      ticks[list.item(i)->data(Qt::UserRole).value<quintptr>()] = list.item(i)->checkState() == Qt::Checked;
    FillQuickList(list, ticks);
  }
  void QuickProfilesToRegistry() override {
    // A hook that is set replaces the window's own writing entirely. Without one, errors are shown
    // in a message box as well as logged.
    if (Hooks().QuickProfilesToRegistry) return Hooks().QuickProfilesToRegistry();
    fMain.QuickProfilesToRegistry(true);
  }
  bool FontNoticeShown() const override { return fMain.FontNoticeShown(); }
  bool LanguageSettingsAvailable() const override { return !LanguageSettingsCommand().empty(); }
  void LaunchLanguagesControlPanel() override { app::LaunchLanguagesControlPanel(); }

 private:
  // The profiles by their names of now, each item knowing its profile; a profile found in
  // ticks keeps that tick, any other shows its own mark.
  void FillQuickList(QListWidget& list, const std::map<quintptr, bool>& ticks) {
    list.clear();
    for (const auto& [name, ticked] : fMain.FillQuickProfiles()) {
      auto* item = new QListWidgetItem(QString::fromStdString(name), &list);
      // The address serves purely as an identity for matching ticks. It holds as long as the
      // profiles are not reloaded between two fills.
      const auto profile = quintptr(fMain.Profiles().GetProfileByName(name));
      item->setData(Qt::UserRole, QVariant::fromValue(profile));
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      const auto kept = ticks.find(profile);
      item->setCheckState((kept != ticks.end() ? kept->second : ticked) ? Qt::Checked : Qt::Unchecked);
    }
  }

  TfrmMain& fMain;
};

// The check marks back into the profiles (and the shell); whether one changed.
bool UpdateQuickProfiles(TfrmMain& main, const QListWidget& list) {
  // Profiles are found again by the item's text, so the list must show their current names when
  // this runs. The false leaves the registry alone; ShowSettingsDialog has it written after the
  // profiles are saved.
  std::vector<std::pair<std::string, bool>> marks;
  for (int i = 0; i < list.count(); ++i)
    marks.emplace_back(list.item(i)->text().toStdString(), list.item(i)->checkState() == Qt::Checked);
  return main.UpdateQuickProfiles(marks, false);
}

}  // namespace

// Replaces the whole set; a hook left empty in the new one falls back to the window's own
// behaviour.
void SetSettingsHooks(TSettingsHooks hooks) { Hooks() = std::move(hooks); }
const TSettingsHooks& SettingsHooks() { return Hooks(); }

std::unique_ptr<dialogs::ISettingsHost> MakeSettingsHost(TfrmMain& main) {
  return std::make_unique<TSettingsHost>(main);
}

// Returns without touching the quick profiles if the dialog is not accepted. The host is declared
// before the dialog that refers to it, so it is destroyed after it.
void ShowSettingsDialog(TfrmMain& main, int page) {
  const std::unique_ptr<dialogs::ISettingsHost> host = MakeSettingsHost(main);
  dialogs::TfrmSettings dialog(*host, &main);
  if (!dialog.Execute(page)) return;
  // The list is found by its object name, which must match the one given in the dialog. If it is
  // not found, the marks count as unchanged and just the submenu setting is written.
  const auto* list = dialog.findChild<QListWidget*>("clbQuickProfiles");
  if (list && UpdateQuickProfiles(main, *list)) {
    // A failed save is logged but does not hold back the registry, which is written from the
    // profiles in memory.
    if (!main.Profiles().SaveAll()) foundation::AddLog(foundation::LK_WARNING, "Saving of profiles failed.");
    host->QuickProfilesToRegistry();
  } else {
    // The quick-access submenu switched on or off alone still reaches the shell.
    main.SetShellSubmenuQuietly();
  }
}

}  // namespace app
