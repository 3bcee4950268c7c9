// The main window on a language change, with a German language file the tests write: the
// user's choices stay and nothing counts as a change of options, the texts given in code and
// the shell extension's texts follow the language (not in portable mode), the notice for a
// language the fonts do not cover, and the report of a language file that cannot be loaded.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/MainFormHelp.h"
#include "app/options/OptionsPage.h"
#include "dialogs/Settings.h"
#include "foundation/qt/LocaleListBox.h"
#include "app/mainwindow/ProfileComboBox.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductModule.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/strings/TextUtils.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/LanguageTestSupport.h"
#include "tests/app/MainWindowTest.h"
#include "tests/foundation/localiser/LanguageFileWriter.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace app;
namespace fs = std::filesystem;

constexpr const char* kShellExtKey = "Software\\Pemberlake\\Tarnowell\\ShellExt";
constexpr int kRev = foundation::kStoredTablesRevision;

class LanguageChange : public apptest::TMainWindowTest<> {
 protected:
  void SetUp() override {
    WriteProfiles("[Web]\r\nWidth=800\r\n\r\n[Print]\r\nWidth=3000\r\n\r\n");
    testsupport::TLanguageFileContents german;
    german.InCode = {{"Images", "Bilder", kRev},
                     {"<Desktop Resolution>", "<Desktop-Aufloesung>", kRev},
                     {"<Same Folder as Original>", "<Wie Original>", kRev},
                     {"Process selected files with %s", "Dateien mit %s bearbeiten", kRev},
                     // texts the options page gives its controls in code
                     {"Unit:", "Einheit:", kRev},
                     {"Resize", "Groesse", kRev},
                     {"Integrate watermark", "Wasserzeichen einfuegen", kRev},
                     {"Calculate automatic", "Automatisch berechnen", kRev},
                     {"as Original", "wie Original", kRev},
                     {"KB", "kB", kRev},
                     {"&Other...", "&Andere...", kRev},
                     {"Brightness:", "Helligkeit:", kRev},
                     {"Contrast", "Kontrast", kRev},
                     // the default copy mask's word
                     {"Copy", "Kopie", kRev},
                     // the crash reporter's words
                     {"Error occured", "Fehler aufgetreten", kRev},
                     {"Your email address (optional):", "Ihre E-Mail-Adresse (optional):", kRev},
                     // the font notice's link: a protected text, shown with the key made for it
                     {"Click <a href=\"inst-ealang\">here</a> to install it.",
                      "Klicken Sie <a href=\"inst-ealang\">hier</a>.", kRev,
                      testsupport::ProofKeyFor("Klicken Sie <a href=\"inst-ealang\">hier</a>.", kRev)}};
    testsupport::TLanguageFileContents japanese;
    japanese.LangCode = 1041;
    japanese.LocName = "Japanese";
    japanese.InCode = {{"Images", "Gazou", kRev}};
    ASSERT_TRUE(testsupport::WriteLanguageFile(fLang + "/VPX_German.ini", german));
    ASSERT_TRUE(testsupport::WriteLanguageFile(fLang + "/VPX_Japanese.ini", japanese));
    LoadLanguages(fLang);
  }
  void TearDown() override {
    TMainWindowTest::TearDown();
    foundation::PortableMode = false;
  }
  TfrmMain& Start(std::vector<std::string> params = {}) {
    MakeMainWindow(std::move(params));
    fMain->FontsCoverLanguage = [this](const std::string& language) {
      fAskedFonts.push_back(language);
      return fFontsCover;
    };
    fMain->AppEventsActivate();
    return *fMain;
  }
  bool Select(const char* file) { return fLocaliser->locale_files.Select(std::string_view(file)); }
  static std::string ShellText(const char* name) {
    return foundation::ReadRegString(foundation::HKEY_CURRENT_USER, kShellExtKey, name, false, "<none>");
  }

  std::string fLang = fXdg.Dir().File("Lang");
  std::vector<std::string> fAskedFonts;
  bool fFontsCover = true;
};

TEST_F(LanguageChange, SwitchingKeepsTheUsersChoicesAndTheChangeMark) {
  TfrmMain& main = Start();
  ASSERT_TRUE(main.SelectProfile("Print"));
  main.DestinationEdit()->setText("/data/out");
  emit main.DestinationEdit()->textEdited("/data/out");  // as typed
  const foundation::TVorpexProfile* shown = main.CurrentProfile();
  // A typed destination marks the profile changed; the switch keeps that mark as it was.
  const bool saveBefore = main.SaveProfileButton()->isEnabled();
  const bool modifiedBefore = main.SettingsModified();
  ASSERT_TRUE(Select("VPX_German.ini"));
  EXPECT_EQ(main.Menu()->item(pgImages)->text(), "Bilder");
  EXPECT_EQ(main.findChild<QLabel*>("lbImages")->text(), "Bilder");
  EXPECT_GE(main.Menu()->width(), 140);
  EXPECT_EQ(main.ProfileBox()->currentText(), "Print");
  EXPECT_EQ(main.CurrentProfile(), shown);
  EXPECT_EQ(main.DestinationEdit()->text(), "/data/out");
  EXPECT_EQ(main.SaveProfileButton()->isEnabled(), saveBefore);
  EXPECT_EQ(main.SettingsModified(), modifiedBefore);
  EXPECT_TRUE(fPrompts.empty());
  // The size units follow the language; untranslated, the plural stays.
  EXPECT_EQ(foundation::FormatByteSize(954), "954 bytes");
}

TEST_F(LanguageChange, TheSpecialProfileAndTheFixedDestinationTakeTheirNewNames) {
  TfrmMain& main = Start();
  ASSERT_TRUE(main.SelectProfile("<Desktop Resolution>"));
  const foundation::TVorpexProfile* shown = main.CurrentProfile();
  ASSERT_EQ(main.DestinationTag(), 1);
  ASSERT_TRUE(Select("VPX_German.ini"));
  EXPECT_EQ(main.ProfileBox()->currentText(), "<Desktop-Aufloesung>");
  EXPECT_EQ(main.DestinationEdit()->text(), "<Wie Original>");
  EXPECT_EQ(main.DestinationTag(), 1);
  EXPECT_EQ(main.CurrentProfile(), shown);
  EXPECT_FALSE(main.SaveProfileButton()->isEnabled());
  ASSERT_TRUE(Select("VPX_Japanese.ini"));  // no translation of the name: English again
  EXPECT_EQ(main.ProfileBox()->currentText(), "<Desktop Resolution>");
  EXPECT_EQ(main.CurrentProfile(), shown);
}

TEST_F(LanguageChange, TheShellExtensionTextsFollowTheLanguageOutsidePortableMode) {
  Start();
  EXPECT_EQ(ShellText("HelpText"), "Process selected files with Tarnowell");
  EXPECT_EQ(ShellText("Submenu_Name"), "Quick Profile");
  EXPECT_EQ(ShellText("Submenu_HelpText"), "Direct access to selected profiles");
  ASSERT_TRUE(Select("VPX_German.ini"));
  EXPECT_EQ(ShellText("HelpText"), "Dateien mit Tarnowell bearbeiten");
}

TEST_F(LanguageChange, APortableCopyNeverWritesTheShellExtensionTexts) {
  foundation::PortableMode = true;
  Start();
  ASSERT_TRUE(Select("VPX_German.ini"));
  EXPECT_EQ(ShellText("HelpText"), "<none>");
}

TEST_F(LanguageChange, TheOptionsPagesTextsGivenInCodeFollowTheLanguage) {
  TfrmMain& main = Start();
  ASSERT_TRUE(main.SelectProfile("Print"));
  TOptionsPage& page = *main.OptionsPage();
  const auto label = [&](const char* text) {
    for (QLabel* l : page.findChildren<QLabel*>())
      if (l->text() == text) return true;
    return false;
  };
  auto* format = page.findChild<QComboBox*>("cbFormat");
  auto* padColor = page.findChild<QComboBox*>("clPadColor");
  auto* watermark = page.findChild<QCheckBox*>("ckWatermark");
  auto* autoWidth = page.findChild<QToolButton*>("btAutoWidth");
  auto* size = page.findChild<QSpinBox*>("sedSize");
  ASSERT_TRUE(format && padColor && watermark && autoWidth && size);
  const int formatShown = format->currentIndex();
  const bool saveBefore = main.SaveProfileButton()->isEnabled();
  ASSERT_TRUE(Select("VPX_German.ini"));
  EXPECT_TRUE(label("Einheit:"));
  EXPECT_TRUE(label("Helligkeit:"));
  EXPECT_EQ(page.Tabs()->tabText(0), "Groesse");
  EXPECT_EQ(watermark->text(), "Wasserzeichen einfuegen");
  EXPECT_EQ(autoWidth->toolTip(), "Automatisch berechnen");
  // The contrast bar's hint, which its caption and its edit share.
  for (const char* name : {"tbContrast", "seContrast"})
    EXPECT_EQ(page.findChild<QWidget*>(name)->toolTip(), "Kontrast") << name;
  for (QLabel* l : page.findChildren<QLabel*>())
    if (l->text() == "Contrast:") {
      EXPECT_EQ(l->toolTip(), "Kontrast");
    }
  EXPECT_EQ(format->itemText(0), "wie Original");
  EXPECT_EQ(format->currentIndex(), formatShown);
  EXPECT_EQ(padColor->itemText(padColor->count() - 1), "Andere...");
  EXPECT_EQ(size->suffix(), " kB");
  EXPECT_EQ(main.SaveProfileButton()->isEnabled(), saveBefore);
  // A language without these texts: English again.
  ASSERT_TRUE(Select("VPX_Japanese.ini"));
  EXPECT_TRUE(label("Unit:"));
  EXPECT_FALSE(label("Einheit:"));
  EXPECT_EQ(page.Tabs()->tabText(0), "Resize");
  EXPECT_EQ(watermark->text(), "Integrate watermark");
  EXPECT_EQ(format->itemText(0), "as Original");
  EXPECT_EQ(page.findChild<QWidget*>("seContrast")->toolTip(), "Contrast");
  EXPECT_EQ(size->suffix(), " KB");
}

// The default copy mask that came by itself is put again in the new language (and in English for
// a language without the word); a mask the user typed stays as typed.
TEST_F(LanguageChange, TheAutomaticCopyMaskFollowsTheLanguageAndATypedMaskStays) {
  TfrmMain& main = Start();
  main.Settings().TutorialPrompt = false;
  main.ShowPage(pgOptions);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  ASSERT_TRUE(main.SelectProfile("Web"));
  auto* action = main.findChild<QComboBox*>("cbAction");
  QComboBox* mask = main.OptionsPage()->MaskBox();
  ASSERT_TRUE(action && mask);

  const auto type = [&](const char* text) {
    mask->lineEdit()->selectAll();
    QTest::keyClicks(mask->lineEdit(), text);
  };
  // "%F" beside the originals as they are, for copies: the default copy mask comes by itself.
  type("%F");
  apptest::ChooseItem(action, "Move");
  apptest::ChooseItem(action, "Create Copies");
  ASSERT_EQ(mask->currentText(), "%F (Copy)");
  ASSERT_TRUE(main.OptionsPage()->MaskAutomatic());
  ASSERT_TRUE(Select("VPX_German.ini"));
  EXPECT_EQ(mask->currentText(), "%F (Kopie)");
  EXPECT_TRUE(main.OptionsPage()->MaskAutomatic());
  ASSERT_TRUE(Select("VPX_Japanese.ini"));
  EXPECT_EQ(mask->currentText(), "%F (Copy)");

  type("%F small");
  EXPECT_FALSE(main.OptionsPage()->MaskAutomatic());
  ASSERT_TRUE(Select("VPX_German.ini"));
  EXPECT_EQ(mask->currentText(), "%F small");
  // Typed, the German default is the user's mask: it stays in English too.
  type("%F (Kopie)");
  ASSERT_TRUE(Select("VPX_Japanese.ini"));
  EXPECT_EQ(mask->currentText(), "%F (Kopie)");
  main.hide();
}

TEST_F(LanguageChange, TheFontNoticeShowsForALanguageNoFontCovers) {
  TfrmMain& main = Start();
  fFontsCover = false;
  ASSERT_TRUE(Select("VPX_Japanese.ini"));
  EXPECT_EQ(fAskedFonts, std::vector<std::string>{"ja"});
  EXPECT_TRUE(main.FontNoticeShown());
  EXPECT_NE(main.FontNoticeLabel()->text().indexOf("href=\"systemlang\""), -1);
  ASSERT_TRUE(Select("VPX_German.ini"));  // not a language the notice is for
  EXPECT_FALSE(main.FontNoticeShown());
  fFontsCover = true;
  ASSERT_TRUE(Select("VPX_Japanese.ini"));
  EXPECT_FALSE(main.FontNoticeShown());
  // "Dismiss" hides the notice.
  fFontsCover = false;
  ASSERT_TRUE(Select("VPX_German.ini"));
  ASSERT_TRUE(Select("VPX_Japanese.ini"));
  ASSERT_TRUE(main.FontNoticeShown());
  emit main.FontNoticeLabel()->linkActivated("dismiss");
  EXPECT_FALSE(main.FontNoticeShown());
}

TEST_F(LanguageChange, TheSettingsDialogsListSwitchesAtOnceAndItsNoticeFollowsTheMainWindows) {
  TfrmMain& main = Start();
  fFontsCover = false;
  const auto host = MakeSettingsHost(main);
  dialogs::TfrmSettings dialog(*host, &main);
  dialog.Prepare(dialogs::TfrmSettings::tsLanguage);
  dialog.show();
  auto* list = dialog.findChild<foundation::TLocaleListBox*>("LocaleListBox1");
  ASSERT_NE(list, nullptr);
  const QList<QListWidgetItem*> japanese = list->findItems("Japanese", Qt::MatchExactly);
  ASSERT_EQ(japanese.size(), 1);
  list->setCurrentItem(japanese[0]);
  EXPECT_EQ(main.Menu()->item(pgImages)->text(), "Gazou");
  EXPECT_TRUE(main.FontNoticeShown());
  EXPECT_FALSE(dialog.FontNotice()->isHidden());
  EXPECT_TRUE(dialog.FontNotice()->text().startsWith("Note:  If interface text is not readable"));
  {
    dialogs::TfrmSettings reopened(*host, &main);  // a new opening shows the main window's notice too
    reopened.Prepare(dialogs::TfrmSettings::tsGeneral);
    EXPECT_FALSE(reopened.FontNotice()->isHidden());
  }
  list->setCurrentItem(list->findItems("Deutsch", Qt::MatchExactly).value(0));
  EXPECT_EQ(main.Menu()->item(pgImages)->text(), "Bilder");
  EXPECT_TRUE(dialog.FontNotice()->isHidden());
  EXPECT_FALSE(main.FontNoticeShown());
  dialog.hide();
}

// The words at the head of a crash report (what happened, the questions to the sender) follow
// the language.
TEST_F(LanguageChange, TheCrashReportsWordsFollowTheLanguage) {
  TfrmMain& main = Start();
  main.MainHelp().StartCrashReports();
  // Without a run the report lies beside the main crash log, in the data folder.
  const std::string report = fXdg.AppDataFolder() + "/Tarnowell_crash_report.txt";
  const auto reported = [&] {
    main.MainHelp().ManualException();
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(report);
    return std::string(bytes.begin(), bytes.end());
  };
  std::string text = reported();
  EXPECT_TRUE(text.starts_with("Tarnowell crash report\nError occured\nThe application has encountered a problem."))
      << text;
  EXPECT_NE(text.find("\n\nYour email address (optional):\n\nTime="), std::string::npos) << text;
  ASSERT_TRUE(Select("VPX_German.ini"));
  text = reported();
  EXPECT_TRUE(text.starts_with("Tarnowell crash report\nFehler aufgetreten\nThe application has")) << text;
  EXPECT_NE(text.find("\n\nIhre E-Mail-Adresse (optional):\n\nTime="), std::string::npos) << text;
  fMain.reset();  // the reporter goes with the window
}

// The settings dialog's notice links to the desktop's language settings where the desktop has
// them (a script stands in for its program and notes its arguments); elsewhere it has no link.
TEST_F(LanguageChange, TheSettingsNoticeLinksToTheDesktopsLanguageSettingsWhereThereAreSome) {
  const std::string bin = fXdg.Dir().File("bin"), asked = fXdg.Dir().File("asked.txt");
  apptest::WriteText(bin + "/gnome-control-center", "#!/bin/sh\nprintf '%s' \"$*\" > '" + asked + "'\n",
                     fs::perms::owner_all);
  testsupport::ScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));
  TfrmMain& main = Start();
  const auto host = MakeSettingsHost(main);
  ASSERT_TRUE(Select("VPX_German.ini"));
  {
    testsupport::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    dialogs::TfrmSettings dialog(*host, &main);
    dialog.Prepare(dialogs::TfrmSettings::tsLanguage);
    dialog.ShowFontNotice(true);
    EXPECT_EQ(dialog.FontNotice()->text().indexOf("inst-ealang"), -1);
  }
  testsupport::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  dialogs::TfrmSettings dialog(*host, &main);
  dialog.Prepare(dialogs::TfrmSettings::tsLanguage);
  dialog.ShowFontNotice(true);
  EXPECT_TRUE(dialog.FontNotice()->text().endsWith(" Klicken Sie <a href=\"inst-ealang\">hier</a>."))
      << dialog.FontNotice()->text().toStdString();
  emit dialog.FontNotice()->linkActivated("inst-ealang");
  ASSERT_TRUE(apptest::SpinUntil([&] { return fs::exists(asked) && !testsupport::ReadFileBytes(asked).empty(); }));
  const std::vector<uint8_t> arguments = testsupport::ReadFileBytes(asked);
  EXPECT_EQ(std::string(arguments.begin(), arguments.end()), "region");
}

TEST_F(LanguageChange, AMissingLanguageFileIsReportedExceptForARun) {
  foundation::WriteRegString(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, "locale_file",
                             "VPX_Missing.ini");
  for (bool run : {false, true}) {
    fPrompts.clear();
    fMain.reset();
    std::vector<std::string> params;
    if (run) params = {"-run", "-autoclose"};
    fLocaliser.reset();  // the new one becomes the current localiser
    fLocaliser = apptest::MakeLocaliser(fLang);
    Start(params);
    if (run) {
      EXPECT_TRUE(fPrompts.empty());
      continue;
    }
    ASSERT_EQ(fPrompts.size(), 1u);
    EXPECT_TRUE(fPrompts[0].Content.startsWith("Unable to load locale file \"VPX_Missing.ini\""))
        << fPrompts[0].Content.toStdString();
    EXPECT_EQ(fPrompts[0].Caption, "Tarnowell");
  }
}

}  // namespace
