// The profile drop-down opened on the virtual display (its headers, items and footer), the
// border dialog and the profile-name prompt, each on screen as its own grab with a text drawn.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "app/mainwindow/MainForm.h"
#include "dialogs/AddBorder.h"
#include "dialogs/ProfileName.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

// Each test builds one window on the stack, fills it and hands it to CheckWindowOnScreen, which
// shows it and compares the screen with the window's own grab. The fixture answers prompts with a
// default-made answer meanwhile and keeps the profile file in a scratch folder.
class ProfileScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  }
  // Instance() is shared by the whole program, so an answerer left in place would carry over into
  // the next test.
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }
  testsupport::ScratchXdg fXdg;
};

TEST_F(ProfileScreenshot, TheOpenedDropDownShowsHeadersItemsAndTheFooter) {
  std::filesystem::create_directories(fXdg.AppDataFolder());
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // main window is built; binary mode keeps the \r\n as written.
  std::ofstream(fXdg.AppDataFolder() + "/vorpex5_profiles.ini", std::ios::binary)
      << "[Web]\r\nWidth=800\r\n\r\n[Print]\r\nWidth=3000\r\n\r\n[Email]\r\nWidth=640\r\n\r\n"
         "[Holiday prints for the family album]\r\nWidth=1800\r\n";
  app::TfrmMain main(app::TCommandLine(std::vector<std::string>{}));
  main.Settings().RecentProfile1 = "Web";
  main.Settings().RecentProfile2 = "Email";
  main.Settings().FirstRun = false;  // no first-run hint over the window
  main.AppEventsActivate();
  main.FillProfileList();
  main.SelectProfile("Web");
  main.ShowPage(app::pgOptions);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  app::TProfileComboBox& box = *main.ProfileBox();
  box.showPopup();
  // The list's parent is the popup's own top-level window; the footer must lie inside it, because
  // the check maps the footer's place to this window.
  QWidget* popup = box.view()->parentWidget();
  ASSERT_TRUE(popup->isVisible());
  screenshot::CheckWindowOnScreen(*popup, *box.Footer(), "profile_dropdown");
  box.hidePopup();
  main.close();
}

TEST_F(ProfileScreenshot, TheBorderDialogShowsItsUnitSidesAndColour) {
  dialogs::TfrmAddBorder dialog;
  foundation::TBorderInfo border;
  border.SetBorder(foundation::RU_Percent, 150, 1000, 150, 1000, 0x0000FF);
  // Filled before the check, which shows the dialog itself.
  dialog.Prepare(border);
  screenshot::CheckWindowOnScreen(dialog, *dialog.SymmetricalBox(), "border_dialog");
  dialog.close();
}

TEST_F(ProfileScreenshot, TheNamePromptShowsItsLabelNameAndButtons) {
  dialogs::TfrmProfileName prompt(nullptr);
  prompt.Prepare("Save profile", "Holiday prints");
  QLabel* label = prompt.findChild<QLabel*>("lbName");
  // Stops here if no label has that object name, before the pointer is dereferenced below.
  ASSERT_NE(label, nullptr);
  screenshot::CheckWindowOnScreen(prompt, *label, "profile_name_prompt");
  prompt.close();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Widgets need the application object first; GoogleTest has already taken its own flags out of
  // argv.
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
