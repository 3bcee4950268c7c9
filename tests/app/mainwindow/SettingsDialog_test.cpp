// The settings dialog over a main window in a scratch user's environment, with scripted
// answers: Cancel writes nothing, OK writes the table (threads, window position, start-up
// profile), the profile list is reloaded only for the recent-profiles choice, the buttons that
// act at once, and imports and exports that never leave a partial profiles file.
#include "dialogs/Settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "app/mainwindow/MainForm.h"
#include "app/shell/ShellIntegration.h"
#include "foundation/ini/IniDocument.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/system/SystemUtils.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "platform/Registry.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
namespace fs = std::filesystem;
using dialogs::TfrmSettings;

// Drives the settings dialog over a live main window and compares three places where a choice can
// land: the settings in memory, the registry and profiles files on disk, and the prompts shown.
// The fixture writes the profiles, builds the window, saves its settings as a baseline and makes
// the host through which the dialog reaches the window. A test usually sets settings in memory,
// calls Open, works controls found by object name, and closes with done. Questions are answered by
// a recorder whose answer stays in force until the test changes it.
constexpr const char* kUserProfiles =
    "[Web]\r\nWidth=800\r\nHeight=600\r\nUserDefined=1\r\n\r\n"
    "[Print]\r\nWidth=3000\r\nHeight=2000\r\nUserDefined=1\r\n\r\n";

class SettingsDialog : public ::testing::Test {
 protected:
  // The order matters: the two profiles are on disk before the window is built and activated, and
  // the host is made last because it needs the finished window. The save gives the registry folder
  // its first files, so Registry() has something to walk; the directory iterator throws when its
  // root does not exist.
  void SetUp() override {
    fs::create_directories(fXdg.AppDataFolder());
    std::ofstream(ProfilesPath(), std::ios::binary) << kUserProfiles;
    fMain = std::make_unique<TfrmMain>(TCommandLine(std::vector<std::string>{}));
    fMain->SetStockProfilesFile(fXdg.Dir().File("stock.ini"));
    fMain->AppEventsActivate();
    fMain->Settings().Save();
    fHost = MakeSettingsHost(*fMain);
  }
  // Undoes SetUp in reverse, because the dialog was built over the host and the host over the main
  // window.
  void TearDown() override {
    fDialog.reset();
    fHost.reset();
    fMain.reset();
  }

  std::string ProfilesPath() const { return fXdg.AppDataFolder() + "/vorpex5_profiles.ini"; }
  // Builds a fresh dialog that reads the settings as they are now, so a test sets them before
  // calling this. A second call destroys the dialog before it, which leaves references and control
  // pointers taken from that one dangling; look them up again.
  TfrmSettings& Open(int page = 0) {
    fDialog = std::make_unique<TfrmSettings>(*fHost);
    fDialog->Prepare(page);
    return *fDialog;
  }
  // ASSERT_NE cannot be used in a function that returns a value, so an unknown name is recorded as
  // a failure and the null pointer still reaches the caller.
  template <class T>
  T* Control(const char* name) {
    T* control = fDialog->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // Every file of the user's registry with its bytes.
  std::map<std::string, std::vector<uint8_t>> Registry() const {
    // Keyed by path, so comparing two snapshots reveals a file that was added or removed as well
    // as one whose bytes changed.
    std::map<std::string, std::vector<uint8_t>> files;
    const fs::path root = fXdg.Dir().File("config") + "/Pemberlake/registry";
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) files[entry.path().string()] = testsupport::ReadFileBytes(entry.path().string());
    return files;
  }
  // Reads the registry, not the settings in memory. The fallback -99 is a value no test expects,
  // so a missing entry cannot pass for a stored one; -1 would not do, since it is what a forgotten
  // window position is stored as.
  static int32_t Stored(const char* name) {
    return foundation::ReadRegInteger(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, name, false, -99);
  }
  // The text counterpart of Stored, with a question mark as the mark of a missing value.
  static std::string StoredText(const char* name) {
    return foundation::ReadRegString(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, name, false, "?");
  }
  // Calling back() on an empty vector is undefined, so having no prompt yet yields an empty text,
  // and a comparison with the expected message then fails normally.
  QString LastMessage() const { return fPrompts.empty() ? QString() : fPrompts.back().Content; }

  // Declared first so that the scratch environment is in place before the other members are built
  // and outlasts them all.
  testsupport::ScratchXdg fXdg;
  apptest::TPromptRecorder fRecorder{foundation::TPromptAnswer{}};
  // A reference into fRecorder, so it has to be declared after it.
  std::vector<foundation::TPrompt>& fPrompts = fRecorder.Prompts;
  std::unique_ptr<TfrmMain> fMain;
  std::unique_ptr<dialogs::ISettingsHost> fHost;
  std::unique_ptr<TfrmSettings> fDialog;
};

TEST_F(SettingsDialog, CancelWritesNothingButKeepsWhatTheButtonsDid) {
  // These two are changed in memory and not saved, so the snapshot below still holds the values
  // from SetUp. ResetConfirmations has to turn them to 2 and true without touching the registry.
  fMain->Settings().AutoSaveProfile = 0;
  fMain->Settings().ResizeOriginalWarning = false;
  const auto before = Registry();
  TfrmSettings& dialog = Open();
  // toggle() makes each box differ from what the dialog loaded, whatever its starting state, so a
  // Cancel that wrote anything back would show.
  for (const char* name : {"ckRecentProfiles", "ckIncludeSubfolders", "ckSaveWindowSize", "ckCheckForUpdates",
                           "ckCollectUsageInfo", "ckShowPreview", "ckMultithread", "ckAutoClose"})
    Control<QCheckBox>(name)->toggle();
  Control<QRadioButton>("rbSelectThisProfile")->click();
  dialog.ThreadsBox()->setCurrentIndex(1);
  dialog.ResetConfirmations();
  EXPECT_EQ(LastMessage(), "All confirmation prompts have been reset.");
  EXPECT_EQ(fPrompts.back().Caption, "Reset Confirmations");
  dialog.done(QDialog::Rejected);
  // Covers both halves at once: neither the changed controls nor the confirmations reset by the
  // button reached the disk.
  EXPECT_EQ(Registry(), before);
  const foundation::TVorpexSettings& s = fMain->Settings();
  EXPECT_TRUE(s.ShowRecentProfiles);
  EXPECT_FALSE(s.IncludeSubfolders);
  EXPECT_FALSE(s.UseDefaultProfile);
  EXPECT_EQ(s.Threads, 0);
  // The reset confirmations stay in memory, for the next save.
  EXPECT_EQ(s.AutoSaveProfile, 2);
  EXPECT_TRUE(s.ResizeOriginalWarning);
}

TEST_F(SettingsDialog, TheThreadListShowsAutoForValuesOutsideItsItems) {
  // Entry 0 is Auto and the entries after it are thread counts, so index and count agree. With
  // GetThreadCount at 8 there are 9 items: 8 selects the last one, while 9, 14 and -1 fall back to
  // index 0.
  const int items = foundation::GetThreadCount(false) + 1;
  struct Case {
    int Threads, Shown;
  };
  for (const Case& c : {Case{0, 0}, Case{-1, 0}, Case{items, 0}, Case{items + 5, 0}, Case{1, 1},
                        Case{items - 1, items - 1}}) {
    fMain->Settings().Threads = c.Threads;
    TfrmSettings& dialog = Open(TfrmSettings::tsProcessing);
    EXPECT_EQ(dialog.ThreadsBox()->count(), items);
    EXPECT_EQ(dialog.ThreadsBox()->currentIndex(), c.Shown) << c.Threads;
    EXPECT_EQ(dialog.ThreadsBox()->itemText(0), "Auto");
    dialog.done(QDialog::Rejected);
  }
  // Starts from a fixed count so that choosing Auto is a real change; OK must store 0 in place of
  // the 1.
  fMain->Settings().Threads = 1;
  Open(TfrmSettings::tsProcessing).ThreadsBox()->setCurrentIndex(0);
  fDialog->done(QDialog::Accepted);
  EXPECT_EQ(Stored("Threads"), 0);
}

TEST_F(SettingsDialog, OkWritesTheWindowPositionAndTheStartUpProfile) {
  foundation::TVorpexSettings& s = fMain->Settings();
  // The dialog opens with a remembered position and a fixed start-up profile, so both choices can
  // be withdrawn in one OK.
  s.SaveWindowSize = true;
  s.MainFormTop = 120;
  s.MainFormLeft = 80;
  s.MainFormWidth = 900;
  s.UseDefaultProfile = true;
  s.ProfileStr = "Print";
  TfrmSettings& dialog = Open();
  auto* profile = Control<QComboBox>("cbDefaultProfile");
  EXPECT_TRUE(profile->isEnabled());
  EXPECT_EQ(profile->currentText(), "Print");
  Control<QCheckBox>("ckSaveWindowSize")->setChecked(false);
  Control<QRadioButton>("rbSelectLastProfile")->click();
  EXPECT_FALSE(profile->isEnabled());
  // Choosing the last used profile clears the selection as well as disabling the box.
  EXPECT_EQ(profile->currentIndex(), -1);
  dialog.done(QDialog::Accepted);
  // With the window position no longer kept, OK overwrites top and left (120 and 80 before) with
  // -1 but leaves the width of 900 alone.
  EXPECT_EQ(Stored("MainFormTop"), -1);
  EXPECT_EQ(Stored("MainFormLeft"), -1);
  EXPECT_EQ(Stored("MainFormWidth"), 900);
  EXPECT_EQ(Stored("UseDefaultProfile"), 0);
  EXPECT_EQ(StoredText("ProfileStr"), "");

  // Choosing the fixed profile again with nothing selected takes the first entry.
  Open();
  // The dialog was reopened after the last-profile choice was stored, so its box starts with
  // nothing selected. The box is looked up anew because the earlier pointer died with the first
  // dialog.
  Control<QRadioButton>("rbSelectThisProfile")->click();
  EXPECT_EQ(Control<QComboBox>("cbDefaultProfile")->currentIndex(), 0);
}

TEST_F(SettingsDialog, OnlyTheRecentProfilesChoiceReloadsTheProfileList) {
  // Appends behind the main window's back, so the new profile becomes known to it only through a
  // reload. The file ends with a blank line each time, which lets the next section start on a line
  // of its own.
  const auto addProfileOnDisk = [this](const char* name) {
    std::ofstream(ProfilesPath(), std::ios::binary | std::ios::app) << "[" << name << "]\r\nWidth=10\r\n\r\n";
  };
  addProfileOnDisk("Added");
  Open();
  Control<QCheckBox>("ckIncludeSubfolders")->toggle();
  Control<QCheckBox>("ckAutoClose")->toggle();
  fDialog->done(QDialog::Accepted);
  // Two other settings changed and OK was pressed, yet the list in memory still lacks the profile
  // that is on disk.
  EXPECT_FALSE(fMain->ProfileExists("Added"));

  Open();
  // The file has not changed since the first OK, so the profile turning up now is due to this one
  // choice.
  Control<QCheckBox>("ckRecentProfiles")->toggle();
  fDialog->done(QDialog::Accepted);
  EXPECT_TRUE(fMain->ProfileExists("Added"));
}

TEST_F(SettingsDialog, ResetToDefaultsAsksThenSavesAndRefillsAtOnce) {
  fMain->Settings().IncludeSubfolders = true;
  // Differs from the default of 10, so the stored value read at the end proves that the reset
  // wrote it.
  fMain->Settings().AttachmentWarningLimit = 55;
  TfrmSettings& dialog = Open();
  fRecorder.Answer = {foundation::IDNO, false};
  dialog.ResetSettings();
  EXPECT_EQ(LastMessage(), "This will reset all settings to default values. Do you want to continue?");
  EXPECT_TRUE(fMain->Settings().IncludeSubfolders);
  // This answer serves two prompts in a row: the question, and the notice that reports the reset.
  fRecorder.Answer = {foundation::IDYES, false};
  dialog.ResetSettings();
  EXPECT_EQ(LastMessage(), "Settings have been reset to default values.");
  EXPECT_EQ(fPrompts.back().Caption, "Reset to defaults");
  // The same dialog is still open and no OK was pressed: its boxes were refilled and the registry
  // written by the button alone.
  EXPECT_FALSE(Control<QCheckBox>("ckIncludeSubfolders")->isChecked());
  EXPECT_EQ(Stored("AttachmentWarningLimit"), 10);
  EXPECT_EQ(Stored("IncludeSubfolders"), 0);
}

// The recently used profiles are settings too: a reset takes them out of the main window's
// profile list at once, not at the next start; the profile shown stays.
TEST_F(SettingsDialog, ResetToDefaultsEmptiesTheRecentProfilesOfTheListAtOnce) {
  std::vector<std::string> all;
  fMain->GetProfileList(all);
  // Each of the four recent slots takes a different entry of the list.
  ASSERT_GE(all.size(), 4u);
  foundation::TVorpexSettings& settings = fMain->Settings();
  settings.ShowRecentProfiles = true;
  std::string* recent[] = {&settings.RecentProfile1, &settings.RecentProfile2, &settings.RecentProfile3,
                           &settings.RecentProfile4};
  for (size_t i = 0; i < 4; ++i) *recent[i] = all[i];
  settings.Save();
  TfrmSettings& dialog = Open();
  // The reset is triggered by a real mouse click further down, so the dialog has to be on screen
  // first.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  fMain->FillProfileList();
  ASSERT_TRUE(fMain->SelectProfile("Print"));
  QComboBox& box = *fMain->ProfileBox();
  const auto items = [&box] {
    std::vector<std::string> texts;
    for (int i = 0; i < box.count(); ++i) texts.push_back(box.itemText(i).toStdString());
    return texts;
  };
  // With 10 profiles, for example, the box holds 16 entries. After the reset it must equal the
  // plain list again, so the headers have to go along with the recent names.
  ASSERT_EQ(items().size(), all.size() + 6);  // two headers and the four recent ones

  fRecorder.Answer = {foundation::IDYES, false};
  auto* reset = Control<QPushButton>("btResetSettings");
  QTest::mouseClick(reset, Qt::LeftButton, {}, reset->rect().center());
  EXPECT_EQ(LastMessage(), "Settings have been reset to default values.");
  EXPECT_EQ(items(), all);
  EXPECT_EQ(box.currentText().toStdString(), "Print");
  for (const char* name : {"RecentProfile1", "RecentProfile4"}) EXPECT_EQ(StoredText(name), "") << name;
  dialog.reject();
  // Closing without OK must not bring the old entries back from what the dialog read when it
  // opened.
  EXPECT_EQ(items(), all);
}

TEST_F(SettingsDialog, ImportsMergeOrReportThatNothingCameIn) {
  TfrmSettings& dialog = Open(TfrmSettings::tsAdvanced);
  const std::string existing = fXdg.Dir().File("existing.ini");
  // Both names are already taken, and the widths differ from the 800 and 3000 in use, so an
  // overwrite would be noticed.
  std::ofstream(existing, std::ios::binary) << "[Web]\r\nWidth=1\r\n\r\n[Print]\r\nWidth=2\r\n";
  const std::string fresh = fXdg.Dir().File("fresh.ini");
  std::ofstream(fresh, std::ios::binary) << "[Poster]\r\nWidth=1\r\n\r\n[Stamp]\r\nWidth=2\r\n";
  std::string chosen;
  // Captures the variable by reference, so assigning chosen picks the file for the next import; an
  // empty path stands for a cancelled file dialog.
  dialog.PickImportFile = [&] { return chosen; };

  chosen = existing;
  fRecorder.Answer = {foundation::IDNO, false};
  dialog.ImportProfiles();
  // Two prompts come from this import: first the question, then the report. Answering No leaves
  // nothing to bring in, as both profiles clash.
  EXPECT_EQ(fPrompts.at(0).Content, "Some profiles already exist. Do you want to overwrite them?");
  EXPECT_EQ(LastMessage(), "No profiles have been imported.");
  EXPECT_EQ(fPrompts.back().Caption, "Tarnowell");
  EXPECT_EQ(fMain->Profiles().GetProfileByName("Web")->Width, 800);

  // The answer is still No, but neither name is taken, so both profiles come in.
  chosen = fresh;
  dialog.ImportProfiles();
  EXPECT_EQ(LastMessage(), "2 profiles have been imported.");
  EXPECT_TRUE(fMain->ProfileExists("Poster"));
  EXPECT_TRUE(fMain->ProfileExists("Stamp"));
  EXPECT_EQ(Control<QListWidget>("clbQuickProfiles")->findItems("Poster", Qt::MatchExactly).size(), 1);

  // Cancelling the file dialog does nothing.
  const size_t prompts = fPrompts.size();
  chosen.clear();
  dialog.ImportProfiles();
  EXPECT_EQ(fPrompts.size(), prompts);
}

TEST_F(SettingsDialog, AReplacingImportAndAnExportReplaceOnlyByACompleteCopy) {
  const testsupport::SmallTmpfs tmpfs(fXdg.AppDataFolder(), "64k");
  if (!tmpfs.Mounted()) TW_SKIP_MISSING("cannot mount a tmpfs here");
  // The tmpfs is mounted over the folder that SetUp wrote to and hides its contents, so the
  // profiles are written again.
  std::ofstream(ProfilesPath(), std::ios::binary) << kUserProfiles;
  const std::string exported = fXdg.AppDataFolder() + "/exported.ini";
  std::ofstream(exported, std::ios::binary) << "[Old]\r\nWidth=1\r\n";
  // Kept outside the small disk, so the source is complete. Its 800 sections come to about 31 KB,
  // which fits into the 64k once the filler is gone but not while it is there.
  const std::string large = fXdg.Dir().File("large.ini");
  {
    std::ofstream out(large, std::ios::binary);
    for (int i = 0; i < 800; ++i) out << "[Profile " << i << "]\r\nWidth=" << i << "\r\nHeight=480\r\n\r\n";
  }
  {  // fill what is left
    std::ofstream filler(fXdg.AppDataFolder() + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Up to 256 KB is offered to a 64 KB disk. Flushing after each block makes the full disk show
    // in the stream state, which ends the loop.
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), std::streamsize(block.size())).flush();
  }
  const std::vector<uint8_t> profiles = testsupport::ReadFileBytes(ProfilesPath());
  const std::vector<uint8_t> oldExport = testsupport::ReadFileBytes(exported);
  TfrmSettings& dialog = Open(TfrmSettings::tsAdvanced);
  Control<QCheckBox>("ckDeleteExistingProfiles")->setChecked(true);
  dialog.PickImportFile = [&] { return large; };
  dialog.ImportProfiles();
  EXPECT_EQ(LastMessage(), "Importing failed.");
  // The failed import must leave the old file byte for byte as it was, and the list in memory too.
  EXPECT_EQ(testsupport::ReadFileBytes(ProfilesPath()), profiles);
  EXPECT_TRUE(fMain->ProfileExists("Print"));

  // The export target on the full disk keeps its old bytes.
  dialog.PickExportFile = [&] { return exported; };
  dialog.ExportProfiles();
  EXPECT_EQ(testsupport::ReadFileBytes(exported), oldExport);

  // With room again both work.
  fs::remove(fXdg.AppDataFolder() + "/filler");
  dialog.ExportProfiles();
  EXPECT_EQ(testsupport::ReadFileBytes(exported), profiles);
  // The chosen file and the switch that deletes existing profiles are unchanged since the failed
  // attempt; free space is the only difference.
  dialog.ImportProfiles();
  EXPECT_EQ(LastMessage(), "Profiles have been imported.");
  EXPECT_EQ(testsupport::ReadFileBytes(ProfilesPath()), testsupport::ReadFileBytes(large));
  EXPECT_TRUE(fMain->ProfileExists("Profile 799"));
  EXPECT_FALSE(fMain->ProfileExists("Print"));
}

TEST_F(SettingsDialog, AMissingDeviceTaggingProgramIsNamed) {
  TfrmSettings& dialog = Open();
  bool started = false;
  // Reports success if it is ever called, so started staying false shows that the search for the
  // program gave up before any launch.
  dialog.StartProgram = [&](const std::string&, const std::string&, const std::string&) { return started = true; };
  dialog.TagDevice();
  EXPECT_FALSE(started);
  EXPECT_EQ(LastMessage(), "tarnowell-tagdevice not found");
  // The mask keeps the icon bits, so the buttons of the message do not matter here.
  EXPECT_EQ(fPrompts.back().Flags & 0xF0, unsigned(foundation::MB_ICONERROR));
}

// The quick-access switch changed alone in the dialog (no profile's mark) and OK pressed: the
// shell's submenu value follows it at once, on and off.
TEST_F(SettingsDialog, OkBringsTheShellSubmenuInLineWithTheQuickAccessSwitch) {
  const auto submenu = [] {
    platform::TRegistry registry;
    if (!registry.OpenKeyReadOnly(kFileVerbKey)) return std::string("<no key>");
    const auto found = registry.GetValue("ExtendedSubCommandsKey");
    return found ? found->Text : std::string("<none>");
  };
  const bool initially = fMain->Settings().ShellExtSubmenu;
  // Flips the switch and then flips it back, so both directions are real changes whatever the
  // starting value.
  for (const bool on : {!initially, initially}) {
    SCOPED_TRACE(on);
    bool clicked = false;
    // Queued before the dialog opens because ShowSettingsDialog blocks; the timer fires inside the
    // dialog's own event loop.
    QTimer::singleShot(0, [&] {
      auto* dialog = dynamic_cast<TfrmSettings*>(QApplication::activeModalWidget());
      if (!dialog || !QTest::qWaitForWindowExposed(dialog)) return;
      auto* box = dialog->findChild<QCheckBox*>("ckShellExtSubmenu");
      // Clicks near the left edge, where the check mark sits, since the widget can be wider than
      // its visible text.
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
      clicked = box->isChecked() == on;
      QTest::mouseClick(dialog->findChild<QPushButton*>("btOK"), Qt::LeftButton);
    });
    foundation::TPrompter::Instance().SetAnswerer({});
    foundation::TPrompter::Instance().SetWindowsDrivenByTest(true);
    ShowSettingsDialog(*fMain, TfrmSettings::tsAdvanced);
    foundation::TPrompter::Instance().SetWindowsDrivenByTest(false);
    // Clearing the answerer took the recorder's own one off, so an equal one that fills the same
    // list is put in its place. This comes before the assertions, so a failed one cannot leave the
    // prompter in the wrong mode.
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(prompt);
      return fRecorder.Answer;
    });
    ASSERT_TRUE(clicked);
    EXPECT_EQ(fMain->Settings().ShellExtSubmenu, on);
    EXPECT_EQ(submenu(), on ? std::string(kSubCommandsName) : std::string("<none>"));
  }
  // A start brings it in line too, whether or not the quick profiles changed.
  fMain->Settings().ShellExtSubmenu = true;
  fMain->Settings().Save();
  fHost.reset();
  fMain.reset();
  // Takes the value away while the saved settings still ask for it, so its return can come only
  // from building the new main window.
  SetShellSubmenu(false);
  ASSERT_EQ(submenu(), "<none>");
  fMain = std::make_unique<TfrmMain>(TCommandLine(std::vector<std::string>{}));
  EXPECT_EQ(submenu(), kSubCommandsName);
}

TEST_F(SettingsDialog, TheDialogHasFourPagesAndItsDependentControlsFollowTheirSwitches) {
  fMain->Settings().ShellExtSubmenu = false;
  fMain->Settings().BackupOnOverwrite = false;
  TfrmSettings& dialog = Open(TfrmSettings::tsLanguage);
  ASSERT_EQ(dialog.Pages()->count(), 4);
  EXPECT_EQ(dialog.Pages()->currentIndex(), TfrmSettings::tsLanguage);
  EXPECT_EQ(dialog.Pages()->tabText(0), "General");
  EXPECT_EQ(dialog.Pages()->tabText(3), "Language");
  EXPECT_EQ(dialog.ColorBox()->itemText(dialog.ColorBox()->count() - 1), "More Colors...");
  EXPECT_FALSE(Control<QCheckBox>("ckRecycleBackups")->isEnabled());
  EXPECT_FALSE(Control<QListWidget>("clbQuickProfiles")->isEnabled());
  EXPECT_TRUE(Control<QCheckBox>("ckShellExtSubmenu")->isEnabled());
  // setChecked emits toggled but not clicked, so the dependent controls have to follow the state
  // of the switch, not the mouse.
  Control<QCheckBox>("ckShellExtSubmenu")->setChecked(true);
  Control<QCheckBox>("ckBackupOriginals")->setChecked(true);
  EXPECT_TRUE(Control<QListWidget>("clbQuickProfiles")->isEnabled());
  EXPECT_TRUE(Control<QCheckBox>("ckQuickProfilesImmediate")->isEnabled());
  EXPECT_TRUE(Control<QCheckBox>("ckRecycleBackups")->isEnabled());
  // The dialog is not shown in this test, so isVisible would be false for any control; isHidden
  // tells whether the notice itself was hidden.
  EXPECT_TRUE(dialog.FontNotice()->isHidden());
}

}  // namespace
