// Runs from the main window that depend on the destination, driven by clicks offscreen in a
// scratch user's environment: the added folder's name kept when the folder structure is
// recreated, a recent archive picked from the destination menu, the menu's recent entries
// after a run, and a mask typed with characters a file name may not hold.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "app/options/DestinationMenu.h"
#include "app/options/OptionsPage.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/qt/MessageBoxes.h"
#include "tests/app/RunWindows.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/FieldKeys.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class DestinationRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is needed");
  }
  // A small JPEG at the run's path.
  static void Jpeg(apptest::TRunWindows& run, const std::string& name) {
    fs::create_directories(fs::path(run.P(name)).parent_path());
    ASSERT_TRUE(imtest::Convert("-size 40x30 xc:gray '" + run.P(name) + "'"));
  }
  // The settings of the scratch user before the window reads them.
  static void EditSettings(apptest::TRunWindows& run, const std::function<void(foundation::TVorpexSettings&)>& edit) {
    foundation::TVorpexSettings settings(false, run.P("unused.ini"));
    settings.LoadOrImport();
    edit(settings);
    settings.Save();
  }
  static void ClickProcess(apptest::TRunWindows& run) {
    // Process takes clicks again a moment after a page was shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Main->ProcessButton()->isEnabled(); }));
    QTest::mouseClick(run.Main->ProcessButton(), Qt::LeftButton);
  }

  apptest::TPromptRecorder fPrompts{{foundation::IDOK, false}};
};

TEST_F(DestinationRun, TheRecreatedTreeKeepsTheAddedFoldersName) {
  const struct {
    const char* Folder;
    std::vector<std::string> Sources, Outputs;
  } cases[] = {
      {"Photos", {"pool.jpg", "A/snow.jpg"}, {"Photos/pool.jpg", "Photos/A/snow.jpg"}},
      {"Only", {"A/snow.jpg", "A/B/ice.jpg"}, {"Only/A/snow.jpg", "Only/A/B/ice.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    apptest::TRunWindows run;
    for (const std::string& source : c.Sources) Jpeg(run, std::string("in/") + c.Folder + "/" + source);
    ASSERT_TRUE(run.AddProfile("Web"));
    EditSettings(run, [](foundation::TVorpexSettings& s) {
      s.RecreateFolderStruct = true;
      s.IncludeSubfolders = true;
    });
    run.Start("Web");
    run.Main->show();
    const std::string folder = run.P(std::string("in/") + c.Folder);
    run.Main->PickFolder = [&] { return folder; };
    auto* addFolder = run.Main->findChild<QPushButton*>("btAddFolder");
    ASSERT_NE(addFolder, nullptr);
    QTest::mouseClick(addFolder, Qt::LeftButton);
    ASSERT_EQ(run.Main->ImageFiles().size(), c.Sources.size());
    ClickProcess(run);
    ASSERT_NE(run.Main->PicVorpex(), nullptr);
    ASSERT_TRUE(run.WaitForEnd());
    for (const std::string& output : c.Outputs) EXPECT_TRUE(fs::is_regular_file(run.P("out/" + output))) << output;
    // Starting over with other images forgets the added folder.
    run.Main->StartOver(app::soMoreImages);
    EXPECT_EQ(run.Main->OriginalRoot(), "");
  }
}

TEST_F(DestinationRun, ARecentArchivePickedFromTheMenuSwitchesToZipAndTheRunWritesIt) {
  apptest::TRunWindows run;
  const std::vector<std::string> files = run.MakeJpegs({"a.jpg", "b.jpg"});
  ASSERT_TRUE(run.AddProfile("Web"));
  const std::string zip = run.P("out/x.zip");
  EditSettings(run, [&](foundation::TVorpexSettings& s) {
    s.RecentDestination1 = run.P("out");
    s.RecentDestination2 = zip;
    s.AutoSaveProfile = 0;
  });
  run.Start("Web");
  run.Main->show();
  run.Main->AddPaths(files);
  run.Main->ShowPage(app::pgOptions);
  // The window's own timers after the start have run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.Main->ProcessButton()->isEnabled(); }));
  QTest::qWait(1500);
  app::TDestinationMenu& menu = *run.Main->DestinationMenu();
  ASSERT_EQ(run.Main->OptionsPage()->Action(), foundation::AC_Copies);
  ASSERT_FALSE(run.Main->SettingsModified());

  // The field's drop-down button, then the archive's entry.
  QToolButton* dropDown = nullptr;
  for (auto* button : run.Main->DestinationEdit()->findChildren<QToolButton*>())
    if (button->defaultAction() == menu.DropDownButton()) dropDown = button;
  ASSERT_NE(dropDown, nullptr);
  QTest::mouseClick(dropDown, Qt::LeftButton);
  ASSERT_TRUE(menu.Menu()->isVisible());
  const std::vector<QAction*> recent = menu.RecentItems();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[1]->text().toStdString(), zip);
  // The archive's picture is not the folder's.
  EXPECT_NE(recent[0]->icon().pixmap(16).toImage(), recent[1]->icon().pixmap(16).toImage());
  QTest::mouseClick(menu.Menu(), Qt::LeftButton, {}, menu.Menu()->actionGeometry(recent[1]).center());
  EXPECT_FALSE(menu.Menu()->isVisible());
  EXPECT_EQ(run.Main->DestinationEdit()->text().toStdString(), zip);
  EXPECT_EQ(run.Main->OptionsPage()->Action(), foundation::AC_Zip);
  EXPECT_TRUE(run.Main->SettingsModified());

  ClickProcess(run);
  for (const foundation::TPrompt& prompt : fPrompts.Prompts) ADD_FAILURE() << prompt.Content.toStdString();
  ASSERT_NE(run.Main->PicVorpex(), nullptr);
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_TRUE(fs::is_regular_file(zip)) << run.Progress->StatusText().toStdString();
  const std::vector<uint8_t> head = testsupport::ReadFileBytes(zip);
  ASSERT_GE(head.size(), 4u);
  EXPECT_EQ(std::string(head.begin(), head.begin() + 4), std::string("PK\x03\x04", 4));

  // Back to copies: the archive's folder is the destination again.
  run.Main->StartOver(app::soSameImages);
  run.Main->ShowPage(app::pgOptions);
  auto* action = run.Main->findChild<QComboBox*>("cbAction");
  ASSERT_NE(action, nullptr);
  action->setFocus();
  QTest::keyClick(action, Qt::Key_Home);
  EXPECT_EQ(run.Main->OptionsPage()->Action(), foundation::AC_Copies);
  EXPECT_EQ(run.Main->DestinationEdit()->text().toStdString(), run.P("out") + "/");
}

TEST_F(DestinationRun, ADestinationUsedByARunIsInTheMenuAtOnce) {
  apptest::TRunWindows run;
  const std::vector<std::string> files = run.MakeJpegs({"a.jpg"});
  ASSERT_TRUE(run.AddProfile("Web"));
  EditSettings(run, [](foundation::TVorpexSettings& s) { s.AutoSaveProfile = 0; });
  run.Start("Web");
  run.Main->show();
  app::TDestinationMenu& menu = *run.Main->DestinationMenu();
  EXPECT_TRUE(menu.RecentItems().empty());
  const std::string other = run.P("other");
  fs::create_directories(other);
  run.Main->AddPaths(files);
  run.Main->ShowPage(app::pgOptions);
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.Main->ProcessButton()->isEnabled(); }));
  QTest::qWait(1500);
  QLineEdit* edit = run.Main->DestinationEdit();
  edit->selectAll();
  QTest::keyClicks(edit, QString::fromStdString(other));
  // A click on Process while the completion list is open only closes the list.
  ClickProcess(run);
  if (!run.Main->PicVorpex()) ClickProcess(run);
  for (const foundation::TPrompt& prompt : fPrompts.Prompts) ADD_FAILURE() << prompt.Content.toStdString();
  ASSERT_NE(run.Main->PicVorpex(), nullptr);
  ASSERT_TRUE(run.WaitForEnd());
  const std::vector<QAction*> recent = menu.RecentItems();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]->text().toStdString(), other);
  EXPECT_TRUE(recent[0]->isChecked());
}

// The keys go where a keyboard's go: the field drops the refused characters, the run names its
// output without them.
TEST_F(DestinationRun, MaskCharactersTheFieldRefusesNeverReachTheOutputName) {
  apptest::TRunWindows run;
  const std::vector<std::string> files = run.MakeJpegs({"photo.jpg"});
  ASSERT_TRUE(run.AddProfile("Web"));
  EditSettings(run, [](foundation::TVorpexSettings& s) { s.AutoSaveProfile = 0; });
  run.Start("Web");
  run.Main->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(run.Main.get()));
  run.Main->AddPaths(files);
  run.Main->ShowPage(app::pgOptions);
  int beeps = 0;
  run.Main->OptionsPage()->Beep = [&] { ++beeps; };
  QComboBox* mask = run.Main->OptionsPage()->MaskBox();
  ASSERT_EQ(mask->currentText(), "%F");
  QWidget* keyboard = qttest::ClickIntoField(mask);
  ASSERT_NE(keyboard, nullptr);
  QTest::keyClick(keyboard, Qt::Key_End);
  QTest::keyClicks(keyboard, " x*:?|<\"");
  EXPECT_EQ(beeps, 6);
  ClickProcess(run);
  for (const foundation::TPrompt& prompt : fPrompts.Prompts) ADD_FAILURE() << prompt.Content.toStdString();
  ASSERT_NE(run.Main->PicVorpex(), nullptr);
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(enginetest::NamesBelow(run.P("out")), "photo x.jpg");
}

}  // namespace
