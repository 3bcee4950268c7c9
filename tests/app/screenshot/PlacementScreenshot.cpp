// The windows where a window manager puts them, on a virtual display at the scale the test is
// registered with (QT_SCALE_FACTOR 1 and 1.5): the options page at its minimum size, the
// profile drop-down with two profiles, the preview beside the main window and over a maximised
// one, the progress window with its thumbnail over the main window's place, the help panel
// beside the main window and following it, the pickers' and border dialog's whole titles, and
// "<Desktop Resolution>" in the screen's own pixels. Each PNG is named with the scale.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/MainFormHelp.h"
#include "app/mainwindow/MainPreview.h"
#include "app/options/OptionsPage.h"
#include "app/mainwindow/ProfileComboBox.h"
#include "dialogs/AddBorder.h"
#include "dialogs/DialogSupport.h"
#include "dialogs/Help.h"
#include "dialogs/Preview.h"
#include "dialogs/RasterView.h"
#include "dialogs/TagPickers.h"
#include "engine/PicVorpex.h"
#include "foundation/profiles/VorpexProfile.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/RunWindows.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/app/screenshot/WindowManager.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/ImageLibraries.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

// The virtual display's size (see the test's registration).
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1200;

// The window manager of the program (see main).
const screenshot::TWindowManager*& WindowManager() {
  static const screenshot::TWindowManager* manager = nullptr;
  return manager;
}

std::string Scale() {
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  return scale && *scale ? scale : "1";
}

std::string Name(const std::string& what) { return what + "_x" + Scale(); }

// The screen around the window's frame (its title bar included).
void FrameShot(const QWidget& window, const std::string& name) {
  QTest::qWait(500);
  const std::string screen = screenshot::Folder() + "/" + name + "_screen.png";
  const std::string frame = screenshot::Folder() + "/" + name + ".png";
  ASSERT_EQ(std::system(("import -window root '" + screen + "'").c_str()), 0);
  // The frame in device pixels.
  const double ratio = window.devicePixelRatio();
  const QRect f = window.frameGeometry();
  const QRect pixels(int(f.x() * ratio), int(f.y() * ratio), int(f.width() * ratio), int(f.height() * ratio));
  ASSERT_EQ(std::system(("convert '" + screen + "' -crop " + screenshot::Geometry(pixels) + " +repage '" + frame + "'")
                            .c_str()),
            0);
}

// Two frames overlap.
bool Overlap(const QWidget& a, const QWidget& b) { return a.frameGeometry().intersects(b.frameGeometry()); }

class PlacementScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(WindowManager(), nullptr);
    if (WindowManager()->Missing()) TW_SKIP_MISSING(WindowManager()->Problem());
    ASSERT_TRUE(WindowManager()->Running()) << WindowManager()->Problem();
    enginetest::StartImageLibraries();
    foundation::TPrompter::Instance().SetAnswerer(
        [](const foundation::TPrompt&) { return foundation::TPromptAnswer{foundation::IDYES, false}; });
  }
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }
  // The main window of a scratch user with the two profiles Web and Print.
  std::unique_ptr<app::TfrmMain> MainWindow(const QRect& geometry) {
    std::filesystem::create_directories(fXdg.AppDataFolder());
    std::ofstream(fXdg.AppDataFolder() + "/vorpex5_profiles.ini", std::ios::binary)
        << "[Web]\r\nWidth=800\r\n\r\n[Print]\r\nWidth=3000\r\n\r\n";
    auto main = std::make_unique<app::TfrmMain>(app::TCommandLine(std::vector<std::string>{}));
    main->Settings().TutorialPrompt = false;
    main->setGeometry(geometry);
    main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->AppEventsDone(); }, 10000));
    return main;
  }
  // The preview opened by a click on the menu's item, its output shown.
  static void OpenPreview(app::TfrmMain& main, dialogs::TfrmPreview*& preview) {
    QListWidget* menu = main.Menu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(menu->item(2)->flags() & Qt::ItemIsEnabled); }, 10000));
    QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(menu->item(2)).center());
    preview = main.PreviewWindow();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !main.Preview().Worker().Working() && !preview->OutputView().Image().isNull(); }, 60000));
    QTest::qWait(500);
  }
  testsupport::ScratchXdg fXdg;
};

TEST_F(PlacementScreenshot, TheOptionsPageAtTheMinimumSizeNeedsNoSideways) {
  auto main = MainWindow({20, 40, 600, 450});
  main->resize(main->minimumSize());
  main->ShowPage(app::pgOptions);
  auto* scroll = main->findChild<QScrollArea*>("pgOptions");
  ASSERT_NE(scroll, nullptr);
  QTabWidget* tabs = main->OptionsPage()->Tabs();
  for (int i = 0; i < tabs->count(); ++i) {
    if (!tabs->isTabVisible(i)) continue;
    tabs->setCurrentIndex(i);
    QTest::qWait(100);
    // On failure: the controls wider than the room, by name.
    std::string wide;
    for (QWidget* w : scroll->widget()->findChildren<QWidget*>())
      if (w->isVisible() && w->minimumSizeHint().width() > scroll->viewport()->width() - 20)
        wide += " " + w->objectName().toStdString() + "(" + w->metaObject()->className() + ")=" +
                std::to_string(w->minimumSizeHint().width());
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0)
        << "tab " << i << ": " << scroll->widget()->minimumSizeHint().width() << " wide in "
        << scroll->viewport()->width() << ":" << wide;
  }
  tabs->setCurrentIndex(0);
  FrameShot(*main, Name("options_minimum"));
}

TEST_F(PlacementScreenshot, TheProfileDropDownShowsEveryItemWithoutScrolling) {
  auto main = MainWindow({20, 40, 760, 540});
  main->ShowPage(app::pgOptions);
  app::TProfileComboBox& box = *main->ProfileBox();
  QTest::mouseClick(&box, Qt::LeftButton);
  QWidget* popup = box.view()->parentWidget();
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
  QTest::qWait(300);
  EXPECT_EQ(box.view()->verticalScrollBar()->maximum(), 0) << box.count() << " items";
  // The last item lies wholly inside the list.
  const QRect last = box.view()->visualRect(box.model()->index(box.count() - 1, 0));
  EXPECT_LE(last.bottom(), box.view()->viewport()->height()) << last.bottom();
  screenshot::CheckWindowOnScreen(*popup, *box.Footer(), Name("profile_dropdown_open"));
  box.hidePopup();
}

TEST_F(PlacementScreenshot, ThePreviewOpensBesideTheMainWindow) {
  auto main = MainWindow({20, 40, 600, 450});
  main->AddPaths({enginetest::MakeTwoColourJpeg(fXdg.Dir(), "a.jpg", 320, 200)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return main->ImageFiles().size() == 1; }, 10000));
  dialogs::TfrmPreview* preview = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenPreview(*main, preview));
  EXPECT_FALSE(Overlap(*main, *preview)) << screenshot::Geometry(preview->frameGeometry());
  EXPECT_GT(preview->frameGeometry().left(), main->frameGeometry().right());
  EXPECT_NEAR(preview->frameGeometry().top(), main->frameGeometry().top(), 1);  // scaled pixels round
  screenshot::CheckWindowOnScreen(*preview, preview->OutputView(), Name("preview_beside_main"));
  QTest::keyClick(preview, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !main->PreviewWindow() || !main->PreviewWindow()->isVisible(); }));
}

// A main window half as wide as the screen, in its middle: neither side has room for the
// preview, the screen holds both, so the main window makes room and nothing is covered.
TEST_F(PlacementScreenshot, ThePreviewBesideACentredMainWindowCoversNothing) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QRect centred(0, 0, screen.width() / 2, 450);
  centred.moveCenter(screen.center());
  auto main = MainWindow(centred);
  main->AddPaths({enginetest::MakeTwoColourJpeg(fXdg.Dir(), "a.jpg", 320, 200)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return main->ImageFiles().size() == 1; }, 10000));
  QTest::qWait(300);
  const QRect before = main->frameGeometry();
  ASSERT_LT(screen.right() - before.right(), 500);
  ASSERT_LT(before.left() - screen.left(), 500);
  dialogs::TfrmPreview* preview = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenPreview(*main, preview));
  const QRect after = main->frameGeometry();
  EXPECT_FALSE(Overlap(*main, *preview)) << screenshot::Geometry(preview->frameGeometry()) << " and "
                                         << screenshot::Geometry(after);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_NEAR(after.top(), before.top(), 1);
  EXPECT_TRUE(screen.contains(after) && screen.contains(preview->frameGeometry()))
      << screenshot::Geometry(after) << " " << screenshot::Geometry(preview->frameGeometry());
  EXPECT_NEAR(preview->frameGeometry().top(), after.top(), 1);
  EXPECT_GE(preview->width(), preview->minimumWidth());
  FrameShot(*main, Name("preview_centred_main"));
  screenshot::CheckWindowOnScreen(*preview, preview->OutputView(), Name("preview_beside_centred_main"));
  QTest::keyClick(preview, Qt::Key_Escape);
}

// A maximised main window leaves no room beside it: the preview covers it on the right, its
// frame within the work area however the window manager draws the maximised window's frame.
TEST_F(PlacementScreenshot, ThePreviewOfAMaximisedMainWindowLiesWithinTheWorkArea) {
  auto main = MainWindow({20, 40, 600, 450});
  main->AddPaths({enginetest::MakeTwoColourJpeg(fXdg.Dir(), "a.jpg", 320, 200)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return main->ImageFiles().size() == 1; }, 10000));
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  main->showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return main->isMaximized() && main->width() > work.width() - 20; }, 10000));
  QTest::qWait(300);
  dialogs::TfrmPreview* preview = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenPreview(*main, preview));
  EXPECT_TRUE(work.contains(preview->frameGeometry()))
      << screenshot::Geometry(preview->frameGeometry()) << " in " << screenshot::Geometry(work);
  EXPECT_EQ(preview->frameGeometry().right(), work.right());
  FrameShot(*preview, Name("preview_maximised_main"));
  screenshot::CheckWindowOnScreen(*preview, preview->OutputView(), Name("preview_over_maximised_main"));
  QTest::keyClick(preview, Qt::Key_Escape);
}

TEST_F(PlacementScreenshot, TheProgressWindowShowsItsThumbnailOverTheMainWindowsPlace) {
  apptest::TRunWindows run;
  ASSERT_TRUE(run.AddProfile("Web"));
  run.Start("Web");
  run.Main->Settings().ShowPreview = true;
  run.Main->setGeometry(200, 150, 760, 540);
  run.Main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(run.Main.get()));
  QTest::qWait(300);
  const QPoint centre = run.Main->frameGeometry().center();
  ASSERT_TRUE(run.Process(run.MakeManyJpegs(30)));
  app::TfrmProgress& progress = *run.Progress;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.Thumbnail().Image().isNull(); }, 60000));
  run.Main->PicVorpex()->SetPause(true);
  QTest::qWait(500);
  EXPECT_LE((progress.frameGeometry().center() - centre).manhattanLength(), 4)
      << screenshot::Geometry(progress.frameGeometry());
  screenshot::CheckWindowOnScreen(progress, progress.Thumbnail(), Name("progress_thumbnail"));
  FrameShot(progress, Name("progress_thumbnail_frame"));
  progress.close();  // answered Yes: the run ends cancelled
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.Main->Closed(); }, 120000));
}

TEST_F(PlacementScreenshot, TheHelpPanelStandsBesideTheMainWindowAndFollowsIt) {
  auto main = MainWindow({20, 40, 760, 540});
  main->ShowPage(app::pgOptions);
  auto* mask = main->findChild<QComboBox*>("cbFilenameMask");
  ASSERT_NE(mask, nullptr);
  main->ShowControlHelp(mask, false);
  dialogs::TfrmHelp* panel = main->MainHelp().Panel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  // Scaled pixels round: one pixel either way.
  const auto beside = [&] {
    return std::abs(panel->frameGeometry().left() - (main->frameGeometry().right() + 1 + dialogs::kHelpPanelGap)) <= 1 &&
           std::abs(panel->frameGeometry().top() - main->frameGeometry().top()) <= 1;
  };
  ASSERT_TRUE(QTest::qWaitFor(beside, 5000)) << screenshot::Geometry(panel->frameGeometry()) << " beside "
                                             << screenshot::Geometry(main->frameGeometry());
  EXPECT_FALSE(Overlap(*main, *panel));
  // The page's viewer paints its own grab differently from the screen at a fractional scale:
  // there the frame's shot only.
  if (panel->devicePixelRatio() == 1.0) screenshot::CheckWindowOnScreen(*panel, *panel->Viewer(), Name("help_beside_main"));
  FrameShot(*panel, Name("help_beside_main_frame"));
  // The main window moves: the panel goes with it.
  main->move(60, 80);
  ASSERT_TRUE(QTest::qWaitFor(beside, 5000)) << screenshot::Geometry(panel->frameGeometry()) << " beside "
                                             << screenshot::Geometry(main->frameGeometry());
  main->close();
}

TEST_F(PlacementScreenshot, ThePickersAndTheBorderDialogShowTheirWholeTitles) {
  dialogs::TfrmInsertDateTime date;
  dialogs::TfrmInsertSeqNum sequence;
  dialogs::TfrmAddBorder border;
  foundation::TBorderInfo info;
  border.Prepare(info);
  const std::pair<QDialog*, const char*> windows[] = {
      {&date, "date_picker_title"}, {&sequence, "sequence_picker_title"}, {&border, "border_dialog_title"}};
  for (auto [dialog, name] : windows) {
    dialog->move(100, 100);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_GE(dialog->width(), dialogs::TitleBarWidth(dialog->windowTitle(), dialog->font())) << name;
    FrameShot(*dialog, Name(name));
    dialog->hide();
  }
}

TEST_F(PlacementScreenshot, TheDesktopProfileHasTheScreensOwnPixels) {
  auto main = MainWindow({20, 40, 760, 540});
  ASSERT_TRUE(main->SelectProfile("<Desktop Resolution>"));
  const foundation::TVorpexProfile* desktop = main->Profiles().GetProfileByName("<Desktop Resolution>");
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(desktop->Width, kScreenWidth);
  EXPECT_EQ(desktop->Height, kScreenHeight);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A window manager places and decorates the windows as on a desktop.
  const screenshot::TWindowManager windowManager("openbox", "a window manager for the virtual display",
                                                 {"--sm-disable"});
  WindowManager() = &windowManager;
  int result = 0;
  {
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  WindowManager() = nullptr;
  return result;
}
