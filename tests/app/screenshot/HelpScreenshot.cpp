// The help panel on the virtual display beside the main window, showing the file-name mask's
// tags: the panel 6 pixels right of the window, its page and status text drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTextBrowser>

#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/MainFormHelp.h"
#include "dialogs/Help.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

TEST(HelpScreenshot, ThePanelStandsBesideTheMainWindowOnTheMaskTopic) {
  testsupport::ScratchXdg xdg;
  foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  app::TfrmMain main(app::TCommandLine(std::vector<std::string>{}));
  main.ShowPage(app::pgOptions);
  main.move(40, 40);
  // The options page's mask box.
  auto* mask = main.findChild<QComboBox*>("cbFilenameMask");
  ASSERT_NE(mask, nullptr);
  mask->setEditText("%F_%NNN");
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  main.ShowControlHelp(mask, false);
  dialogs::TfrmHelp* panel = main.MainHelp().Panel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  EXPECT_EQ(panel->frameGeometry().left(), main.frameGeometry().right() + 1 + 6);
  EXPECT_EQ(panel->frameGeometry().top(), main.frameGeometry().top());
  screenshot::CheckWindowOnScreen(*panel, *panel->Viewer(), "help_panel_mask");
  screenshot::CheckWindowOnScreen(*panel, *panel->StatusBar(), "help_panel_mask_status");
  main.close();
  foundation::TPrompter::Instance().SetAnswerer({});
}

}  // namespace
