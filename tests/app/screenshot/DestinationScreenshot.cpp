// The destination menu opened on the virtual display with a recent destination and a digital
// frame on a fake removable medium, on screen as its own grab with its texts drawn.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <filesystem>
#include <fstream>

#include "app/DestinationMenu.h"
#include "app/MainForm.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

class OneFrame : public app::IRemovableMedia {
 public:
  explicit OneFrame(std::string root) : fRoot(std::move(root)) {}
  std::vector<app::TRemovableMount> RemovableMounts() override { return {{fRoot, "FRAME", 1536LL << 20, "vfat"}}; }

 private:
  std::string fRoot;
};

TEST(DestinationScreenshot, TheMenuShowsTheChoicesRecentDestinationsAndAFrame) {
  foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  testsupport::ScratchXdg xdg;
  const std::string root = xdg.Dir().File("media/u/FRAME");
  std::filesystem::create_directories(root);
  std::ofstream(root + "/digitalframe.ini") << "[DigitalFrameData]\nWidth=800\nHeight=480\nResizePreference=rpCrop\n";
  {
    foundation::TVorpexSettings settings(false, xdg.Dir().File("unused.ini"));
    settings.LoadOrImport();
    settings.RecentDestination1 = "/home/u/Pictures/Resized";
    settings.RecentDestination2 = "/home/u/Holiday.zip";
    settings.SearchDigitalFrames = true;
    settings.Save();
  }
  app::TfrmMain main(app::TCommandLine(std::vector<std::string>{}));
  main.DestinationMenu()->SetRemovableMedia(std::make_unique<OneFrame>(root));
  main.Settings().FirstRun = false;  // no first-run hint over the window
  main.AppEventsActivate();
  main.ShowPage(app::pgOptions);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  ASSERT_EQ(main.DestinationMenu()->FrameItems().size(), 1u);
  screenshot::CheckWindowOnScreen(main, *main.DestinationEdit(), "destination_field");
  main.DestinationMenu()->edDestinationClickBtn();
  QMenu* menu = main.DestinationMenu()->Menu();
  ASSERT_TRUE(menu->isVisible());
  screenshot::CheckWindowOnScreen(*menu, *menu, "destination_menu");
  menu->hide();
  main.DestinationEdit()->clear();
  main.close();
  foundation::TPrompter::Instance().SetAnswerer({});
}

}  // namespace
