// The destination menu opened on the virtual display with a recent destination and a digital
// frame on a fake removable medium, on screen as its own grab with its texts drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/options/BrowseFolder.h"
#include "app/options/DestinationMenu.h"
#include "app/mainwindow/MainForm.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

// Reports a single mount whose root is the folder the test passes in, so the frame search runs
// over plain scratch files and needs no medium plugged in.
class OneFrame : public app::IRemovableMedia {
 public:
  explicit OneFrame(std::string root) : fRoot(std::move(root)) {}
  // 1536LL << 20 is 1536 * 1,048,576 = 1,610,612,736, which is 1.5 GiB when counted in bytes.
  std::vector<app::TRemovableMount> RemovableMounts() override { return {{fRoot, "FRAME", 1536LL << 20, "vfat"}}; }

 private:
  std::string fRoot;
};

TEST(DestinationScreenshot, TheMenuShowsTheChoicesRecentDestinationsAndAFrame) {
  // The prompter is one shared instance, so this answerer stays set until the end of the test
  // replaces it with an empty one. Prompts in between get a default answer instead of waiting for
  // a user.
  foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  testsupport::ScratchXdg xdg;
  const std::string root = xdg.Dir().File("media/u/FRAME");
  std::filesystem::create_directories(root);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a search can read it.
  std::ofstream(root + "/digitalframe.ini") << "[DigitalFrameData]\nWidth=800\nHeight=480\nResizePreference=rpCrop\n";
  {
    // Saved and destroyed before the main window is built: the window has a settings object of its
    // own, so the destinations and the frame search reach it through the store.
    foundation::TVorpexSettings settings(false, xdg.Dir().File("unused.ini"));
    settings.LoadOrImport();
    settings.RecentDestination1 = "/home/u/Pictures/Resized";
    settings.RecentDestination2 = "/home/u/Holiday.zip";
    settings.RecentDestination3 = "/home/u/Report.pdf";
    settings.SearchDigitalFrames = true;
    settings.Save();
  }
  app::TfrmMain main(app::TCommandLine(std::vector<std::string>{}));
  // Put in before the activation and the options page, so that the frame is among the menu's items
  // when they are counted below.
  main.DestinationMenu()->SetRemovableMedia(std::make_unique<OneFrame>(root));
  main.Settings().FirstRun = false;  // no first-run hint over the window
  main.AppEventsActivate();
  main.ShowPage(app::pgOptions);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  ASSERT_EQ(main.DestinationMenu()->FrameItems().size(), 1u);
  screenshot::CheckWindowOnScreen(main, *main.DestinationEdit(), "destination_field");
  // The handler returns while the menu is still open, so the test can grab the menu and has to
  // hide it itself.
  main.DestinationMenu()->edDestinationClickBtn();
  QMenu* menu = main.DestinationMenu()->Menu();
  ASSERT_TRUE(menu->isVisible());
  screenshot::CheckWindowOnScreen(*menu, *menu, "destination_menu");
  menu->hide();
  main.DestinationEdit()->clear();
  main.close();
  foundation::TPrompter::Instance().SetAnswerer({});
}

TEST(DestinationScreenshot, TheFolderPickerShowsItsTitleFoldersAndStatus) {
  testsupport::ScratchXdg xdg;
  for (const char* name : {"Holiday", "Pictures", "Resized"}) std::filesystem::create_directories(xdg.Dir().File(name));
  bool shown = false;
  // Finds the dialog by its object name and runs it here. exec blocks, so the grab is queued first
  // with a zero timer: it fires inside exec's event loop, takes the picture and rejects the
  // dialog, which lets exec return.
  foundation::TPrompter::Instance().SetAnswerer([&](const foundation::TPrompt&) {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<QDialog*>(widget); window && window->objectName() == "BrowseFolder") {
        QTimer::singleShot(0, window, [&, window] {
          EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
          QTest::qWait(200);  // the folders listed
          screenshot::CheckWindowOnScreen(*window, *window, "folder_picker");
          shown = true;
          window->reject();
        });
        window->exec();
      }
    return foundation::TPromptAnswer{-1, false};
  });
  app::TBrowseFolder picker(nullptr);
  picker.Title = "Please select the destination folder:";
  picker.Path = xdg.Dir().File("");
  picker.Status = "The resized pictures go into the folder chosen here.";
  EXPECT_FALSE(picker.Execute());
  // The answerer gives the same answer whether or not it found the dialog, so only this flag
  // proves that the grab took place.
  EXPECT_TRUE(shown);
  foundation::TPrompter::Instance().SetAnswerer({});
}

// "Resize Original" greys the field and its Browse button; a ZIP greys the same-folder and
// desktop entries of the menu.
TEST(DestinationScreenshot, TheActionGreysTheChoicesItCannotUse) {
  foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  testsupport::ScratchXdg xdg;
  app::TfrmMain main(app::TCommandLine(std::vector<std::string>{}));
  main.Settings().FirstRun = false;
  main.AppEventsActivate();
  main.ShowPage(app::pgOptions);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  auto* action = main.findChild<QComboBox*>("cbAction");
  auto* browse = main.findChild<QPushButton*>("btBrowse");
  ASSERT_TRUE(action && browse);
  const auto choose = [&](const char* caption) {
    const int index = action->findText(caption);
    action->setCurrentIndex(index);
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so the signal is
    // sent by hand to reach the slots that listen to it.
    emit action->activated(index);
  };
  choose("Resize Original");
  EXPECT_FALSE(browse->isEnabled());
  screenshot::CheckWindowOnScreen(main, *browse, "destination_resize_original");
  choose("Compress (ZIP)");
  EXPECT_TRUE(browse->isEnabled());
  main.DestinationMenu()->edDestinationClickBtn();
  QMenu* menu = main.DestinationMenu()->Menu();
  ASSERT_TRUE(menu->isVisible());
  screenshot::CheckWindowOnScreen(*menu, *menu, "destination_menu_zip");
  menu->hide();
  main.close();
  foundation::TPrompter::Instance().SetAnswerer({});
}

}  // namespace
