// The main window on the virtual display (platform xcb, no window manager) on its Images,
// Options and About pages, each on screen as its own grab with a text drawn; the window comes
// up through the program's entry. Also a task dialog with command links and a verification box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <fstream>
#include <memory>

#include "app/Entry.h"
#include "app/MainForm.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

TEST(MainWindowScreenshot, ShowsEachPageAsItDrawsItself) {
  testsupport::ScratchXdg xdg;
  foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  const std::string a = xdg.Dir().File("holiday_0001.jpg"), b = xdg.Dir().File("holiday_0002.png");
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  app::TEntryServices services = app::DefaultEntryServices();
  bool checked = false;
  services.OnMainWindow = [&](app::TfrmMain& main) {
    main.AppEventsActivate();
    main.AddPaths({a, b});
    struct TPageCheck {
      app::TMainPage Page;
      const char* TextWidget;
      const char* Name;
    };
    for (const TPageCheck& page : {TPageCheck{app::pgImages, "lbImages", "main_window"},
                                   TPageCheck{app::pgOptions, "lbProfile", "main_window_options"},
                                   TPageCheck{app::pgAbout, "lbProductName", "main_window_about"}}) {
      main.ShowPage(page.Page);
      QLabel* text = main.findChild<QLabel*>(page.TextWidget);
      ASSERT_NE(text, nullptr);
      screenshot::CheckWindowOnScreen(main, *text, page.Name);
    }
    checked = true;
    main.close();
  };
  EXPECT_EQ(app::TarnowellMain({}, services), 0);
  EXPECT_TRUE(checked);
  foundation::TPrompter::Instance().SetAnswerer({});
}

TEST(MainWindowScreenshot, ShowsATaskDialogWithCommandLinksAndAVerificationBox) {
  foundation::TPrompt prompt;
  prompt.Kind = foundation::TPrompt::TKind::TaskDialog;
  prompt.Caption = "Tarnowell";
  prompt.Flags = 0x40;  // information
  prompt.Instruction = "No pictures resized";
  prompt.Content = "Would you like to see a quick tutorial?";
  prompt.Buttons = {{"Show Tutorial", {}, 100}, {"Quit", {}, 101}};
  prompt.CommandLinks = true;
  prompt.Verification = "Do not ask again";
  bool checked = false;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChildren<QCommandLinkButton*>().size(), 2);
    QCheckBox* verify = dialog->findChild<QCheckBox*>();
    ASSERT_NE(verify, nullptr);
    screenshot::CheckWindowOnScreen(*dialog, *verify, "task_dialog");
    checked = true;
    verify->setChecked(true);
    dialog->findChildren<QCommandLinkButton*>().at(1)->click();
  });
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(true);
  const foundation::TPromptAnswer answer = foundation::TPrompter::Instance().TaskDialog(prompt);
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(false);
  EXPECT_TRUE(checked);
  EXPECT_EQ(answer.Id, 101);
  EXPECT_TRUE(answer.Verified);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
