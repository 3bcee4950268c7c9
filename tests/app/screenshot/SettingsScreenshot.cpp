// The settings dialog's four pages and the main window in German on the virtual display, each
// on screen as its own grab with a text drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

#include "app/mainwindow/MainForm.h"
#include "dialogs/Settings.h"
#include "tests/app/MainWindowTest.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/localiser/LanguageFileWriter.h"

namespace {

// Each test starts from a main window made over scratch profiles and a small German language file,
// and ends by handing a window and one of its widgets to the screenshot check. SetUp writes the
// profiles and loads the languages before it makes the window. The dialog test then reuses one
// dialog for all its pages, while the other test switches the language of the finished window.
constexpr int kRev = foundation::kStoredTablesRevision;

class SettingsScreenshot : public apptest::TMainWindowTest<> {
 protected:
  void SetUp() override {
    WriteProfiles("[Web]\r\nWidth=800\r\n\r\n[Print]\r\nWidth=3000\r\nQuickAccess=1\r\n\r\n[Email]\r\nWidth=640\r\n");
    testsupport::TLanguageFileContents german;
    german.InCode = {{"Images", "Bilder", kRev},    {"Options", "Optionen", kRev},
                     {"Preview", "Vorschau", kRev}, {"Settings", "Einstellungen", kRev},
                     {"About", "Info", kRev}};
    EXPECT_TRUE(testsupport::WriteLanguageFile(fLang + "/VPX_German.ini", german));
    LoadLanguages(fLang);
    MakeMainWindow();
    fMain->Settings().FirstRun = false;  // no first-run hint over the window
    fMain->AppEventsActivate();
  }
  // The base class is constructed first, so fXdg already exists when this initialiser asks it for
  // a path.
  std::string fLang = fXdg.Dir().File("Lang");
};

TEST_F(SettingsScreenshot, EachPageOfTheSettingsDialog) {
  fMain->Settings().UseDefaultProfile = true;
  fMain->Settings().ProfileStr = "Print";
  fMain->Settings().ShellExtSubmenu = true;
  // Declared before the dialog, which is built on it, so it is also destroyed after the dialog.
  const auto host = app::MakeSettingsHost(*fMain);
  dialogs::TfrmSettings dialog(*host);
  struct TPage {
    int Page;
    const char* TextWidget;
    const char* Name;
  };
  // Each row pairs a page with the object name of a widget whose text the grab is checked for.
  for (const TPage& page : {TPage{dialogs::TfrmSettings::tsGeneral, "ckRecentProfiles", "settings_general"},
                            TPage{dialogs::TfrmSettings::tsProcessing, "ckShowPreview", "settings_processing"},
                            TPage{dialogs::TfrmSettings::tsAdvanced, "ckDeleteExistingProfiles", "settings_advanced"},
                            TPage{dialogs::TfrmSettings::tsLanguage, "LocaleListBox1", "settings_language"}}) {
    dialog.Prepare(page.Page);
    QWidget* text = dialog.findChild<QWidget*>(page.TextWidget);
    // An assertion that stops the test, because the pointer is dereferenced in the next step.
    ASSERT_NE(text, nullptr) << page.TextWidget;
    screenshot::CheckWindowOnScreen(dialog, *text, page.Name);
  }
  dialog.close();
}

TEST_F(SettingsScreenshot, TheMainWindowInGerman) {
  // The window already exists when German is chosen, so "Bilder" on its label shows that the
  // change reaches a live window.
  ASSERT_TRUE(fLocaliser->locale_files.Select(std::string_view("VPX_German.ini")));
  QLabel* title = fMain->findChild<QLabel*>("lbImages");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Bilder");
  screenshot::CheckWindowOnScreen(*fMain, *title, "main_window_german");
  fMain->hide();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
