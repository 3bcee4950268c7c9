// The main window on the virtual display (platform xcb, no window manager): on screen as
// its own grab, with its heading drawn; the window comes up through the program's entry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <memory>

#include "app/Entry.h"
#include "app/MainForm.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

TEST(MainWindowScreenshot, ShowsTheWindowAsItDrawsItself) {
  testsupport::ScratchXdg xdg;
  foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  app::TEntryServices services = app::DefaultEntryServices();
  bool checked = false;
  services.OnMainWindow = [&](app::TfrmMain& main) {
    QLabel* heading = main.findChild<QLabel*>("lbImages");
    ASSERT_NE(heading, nullptr);
    screenshot::CheckWindowOnScreen(main, *heading, "main_window");
    checked = true;
    main.close();
  };
  EXPECT_EQ(app::TarnowellMain({}, services), 0);
  EXPECT_TRUE(checked);
  foundation::TPrompter::Instance().SetAnswerer({});
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
