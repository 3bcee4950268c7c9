// The main window's preview calls in the scratch user's environment: the left menu toggles the
// window, a double click and the list's selection drive it, an option change reloads it after
// the delay, and the main window going away during a preview leaves nothing behind.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/MainPreview.h"
#include "app/files/ZefExplorerListview.h"
#include "dialogs/Preview.h"
#include "dialogs/RasterView.h"
#include "dialogs/Watermark.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace app;

class MainFormPreview : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { enginetest::StartImageLibraries(); }
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(prompt);
      return foundation::TPromptAnswer{foundation::IDOK, false};
    });
  }
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }
  bool Idle(TfrmMain& main) {
    return apptest::SpinUntil([&] {
      dialogs::TfrmPreview* window = main.PreviewWindow();
      return window && main.Preview().Worker().Worker() && !main.Preview().Worker().Working() &&
             !window->LoadTimerActive();
    }, std::chrono::seconds(60));
  }

  testsupport::ScratchXdg fXdg;
  std::vector<foundation::TPrompt> fPrompts;
};

TEST_F(MainFormPreview, TheMenuTogglesTheWindowAndTheListDrivesIt) {
  auto main = std::make_unique<TfrmMain>(TCommandLine(std::vector<std::string>{}));
  main->AppEventsActivate();
  main->AddPaths({enginetest::MakeTwoColourJpeg(fXdg.Dir(), "a.jpg", 64, 48),
                  enginetest::MakeTwoColourJpeg(fXdg.Dir(), "b.jpg", 48, 64)});
  QListWidget* menu = main->Menu();
  emit menu->itemClicked(menu->item(2));
  ASSERT_NE(main->PreviewWindow(), nullptr);
  EXPECT_TRUE(main->PreviewWindow()->isVisible());
  ASSERT_TRUE(Idle(*main));
  EXPECT_EQ(main->FileList()->SelectedRows(), std::vector<int>{0});

  // Selecting another item previews it.
  TZefExplorerListview& list = *main->FileList();
  list.SelectionModel()->setCurrentIndex(list.Model()->index(1, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(main->PreviewWindow()->LoadIndex(), 1);
  ASSERT_TRUE(Idle(*main));
  EXPECT_EQ(main->Preview().Worker().Worker()->PreviewIndex, 1);

  // An option change reloads after the delay: one more run.
  const int runs = main->Preview().Worker().RunsStarted();
  main->ShowProfile();
  ASSERT_TRUE(apptest::SpinUntil([&] { return main->Preview().Worker().RunsStarted() == runs + 1; }));
  ASSERT_TRUE(Idle(*main));

  // The menu closes it; a double click shows it again.
  emit menu->itemClicked(menu->item(2));
  EXPECT_TRUE(main->PreviewWindow() == nullptr || !main->PreviewWindow()->isVisible());
  emit list.CellView()->doubleClicked(list.Model()->index(0, 0));
  ASSERT_NE(main->PreviewWindow(), nullptr);
  EXPECT_TRUE(main->PreviewWindow()->isVisible());
  EXPECT_TRUE(fPrompts.empty());

  // The program ends while a preview runs.
  main->PreviewWindow()->ReloadImage();
  ASSERT_TRUE(apptest::SpinUntil([&] { return main->Preview().Worker().Working(); }));
  main.reset();
}

TEST_F(MainFormPreview, TheWatermarkEditorsPreviewShowsTheWindowWithTheEditedWatermark) {
  auto main = std::make_unique<TfrmMain>(TCommandLine(std::vector<std::string>{}));
  main->AppEventsActivate();
  main->AddPaths({enginetest::MakeTwoColourJpeg(fXdg.Dir(), "a.jpg", 200, 120)});
  main->ShowPage(pgOptions);
  main->show();
  auto* ckWatermark = main->findChild<QCheckBox*>("ckWatermark");
  auto* btWatermark = main->findChild<QPushButton*>("btWatermark");
  ASSERT_TRUE(ckWatermark && btWatermark);
  QTest::mouseClick(ckWatermark, Qt::LeftButton);
  ASSERT_TRUE(btWatermark->isEnabled());

  // The editor as a person uses it: "Select..." looked at, a text typed, "Preview" pressed.
  QStringList offered;
  QImage marked;
  bool previewDown = false, windowShown = false, textPage = false, editedReached = false;
  foundation::TPrompter::Instance().SetAnswerer([&](const foundation::TPrompt& prompt) -> foundation::TPromptAnswer {
    fPrompts.push_back(prompt);
    if (prompt.Kind != foundation::TPrompt::TKind::Dialog) return {foundation::IDOK, false};
    if (prompt.Caption != "Watermark") {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* files = qobject_cast<QFileDialog*>(w)) offered = files->nameFilters();
      return {foundation::IDCANCEL, false};
    }
    auto* editor = main->findChild<dialogs::TfrmWatermark*>();
    if (!editor) return {foundation::IDCANCEL, false};
    editor->show();
    if (!QTest::qWaitForWindowExposed(editor)) return {foundation::IDCANCEL, false};
    QTest::mouseClick(editor->findChild<QPushButton*>("btSelect"), Qt::LeftButton);
    QTabBar* tabs = editor->ModeTabs()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    textPage = editor->ModeTabs()->currentIndex() == 1;
    QTest::keyClicks(editor->TextMemo(), "WWW");
    editor->FontSizeBox()->setCurrentText("48");
    editor->OpacityEdit()->setValue(100);
    QTest::mouseClick(editor->PreviewButton(), Qt::LeftButton);
    // What the preview window runs with: the editor's watermark over the profile's own.
    foundation::TWatermarkInfo info;
    editedReached = main->Preview().EditedWatermark(info) && info.Mode == foundation::WM_Text && info.Text == "WWW" &&
                    info.Font.Size == 48;
    previewDown = editor->PreviewButton()->isChecked();
    windowShown = main->PreviewWindow() && main->PreviewWindow()->isVisible();
    if (Idle(*main)) marked = main->PreviewWindow()->OutputView().Image();
    editor->hide();
    return {foundation::IDCANCEL, false};
  });
  const int runs = main->Preview().Worker().RunsStarted();
  QTest::mouseClick(btWatermark, Qt::LeftButton);
  for (const foundation::TPrompt& prompt : fPrompts) EXPECT_NE(prompt.Content, "Error: frmPreview not assigned");
  EXPECT_TRUE(textPage);
  EXPECT_TRUE(editedReached);
  EXPECT_TRUE(previewDown);
  EXPECT_TRUE(windowShown);
  ASSERT_FALSE(marked.isNull());
  // The output shows the typed text: its middle holds colours of neither half of the picture.
  int marks = 0;
  for (int y = marked.height() / 3; y < 2 * marked.height() / 3; ++y)
    for (int x = marked.width() / 4; x < 3 * marked.width() / 4; ++x) {
      const QColor c = marked.pixelColor(x, y);
      if (c.green() > 128) ++marks;  // both halves are red or blue
    }
  EXPECT_GT(marks, 100);
  // "Select..." offers the image types (the open dialog's filters), not every file.
  ASSERT_FALSE(offered.isEmpty());
  EXPECT_TRUE(offered.front().contains("*.jpg")) << offered.front().toStdString();
  EXPECT_EQ(offered, main->OpenDialogNameFilters());
  // Cancelled: the preview runs again with the profile's own watermark, after the delay.
  ASSERT_TRUE(apptest::SpinUntil([&] { return main->Preview().Worker().RunsStarted() >= runs + 2; }));
  ASSERT_TRUE(Idle(*main));
  foundation::TWatermarkInfo after;
  EXPECT_FALSE(main->Preview().EditedWatermark(after));
  main.reset();
}

// The watermark editor is open for real (modal) when its "Preview" opens the preview window:
// the window comes to the front and takes clicks (a zoom step) while the editor stays open.
TEST_F(MainFormPreview, ThePreviewOpenedFromTheWatermarkEditorIsInFrontAndTakesClicks) {
  auto main = std::make_unique<TfrmMain>(TCommandLine(std::vector<std::string>{}));
  main->AppEventsActivate();
  main->AddPaths({enginetest::MakeTwoColourJpeg(fXdg.Dir(), "a.jpg", 400, 240)});
  main->ShowPage(pgOptions);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
  auto* ckWatermark = main->findChild<QCheckBox*>("ckWatermark");
  auto* btWatermark = main->findChild<QPushButton*>("btWatermark");
  ASSERT_TRUE(ckWatermark && btWatermark);
  QTest::mouseClick(ckWatermark, Qt::LeftButton);
  ASSERT_TRUE(btWatermark->isEnabled());

  bool editorShown = false, active = false, zoomed = false, editorStillOpen = false;
  QString before, after;
  QTimer::singleShot(0, [&] {
    auto* editor = dynamic_cast<dialogs::TfrmWatermark*>(QApplication::activeModalWidget());
    if (!editor) return;
    editorShown = QTest::qWaitForWindowExposed(editor);
    QTest::mouseClick(editor->PreviewButton(), Qt::LeftButton);
    dialogs::TfrmPreview* window = main->PreviewWindow();
    if (window && window->isVisible() && Idle(*main)) {
      active = QTest::qWaitForWindowActive(window);
      // A click through the window system, as a person's reaches the window.
      QToolButton* zoomIn = window->ZoomInButton();
      before = window->windowTitle();
      QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, zoomIn->mapTo(window, zoomIn->rect().center()));
      after = window->windowTitle();
      zoomed = zoomIn->isEnabled() && after != before;
    }
    editorStillOpen = editor->isVisible();
    editor->reject();
  });
  foundation::TPrompter::Instance().SetAnswerer({});
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(true);
  QTest::mouseClick(btWatermark, Qt::LeftButton);
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(false);
  EXPECT_TRUE(editorShown);
  EXPECT_TRUE(active);
  EXPECT_TRUE(zoomed) << before.toStdString() << " / " << after.toStdString();
  EXPECT_TRUE(editorStillOpen);
  main.reset();
}

TEST_F(MainFormPreview, ThePreviewOpensBesideTheMainWindowAndEscapeClosesIt) {
  auto main = std::make_unique<TfrmMain>(TCommandLine(std::vector<std::string>{}));
  main->AppEventsActivate();
  main->AddPaths({enginetest::MakeTwoColourJpeg(fXdg.Dir(), "a.jpg", 64, 48)});
  main->setGeometry(10, 20, 600, 450);  // the offscreen screen is 800 pixels wide
  main->show();
  QListWidget* menu = main->Menu();
  emit menu->itemClicked(menu->item(2));
  dialogs::TfrmPreview* window = main->PreviewWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->isVisible());
  // Not at the screen's corner: the side of the main window with more room.
  EXPECT_NE(window->frameGeometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(window->frameGeometry().top(), main->frameGeometry().top());
  EXPECT_EQ(window->frameGeometry().right(), window->screen()->availableGeometry().right());
  ASSERT_TRUE(Idle(*main));
  QTest::keyClick(&window->OutputView(), Qt::Key_Escape);
  EXPECT_TRUE(main->PreviewWindow() == nullptr || !main->PreviewWindow()->isVisible());
  // Opened again, it is beside the main window again.
  emit menu->itemClicked(menu->item(2));
  ASSERT_NE(main->PreviewWindow(), nullptr);
  EXPECT_EQ(main->PreviewWindow()->frameGeometry().top(), main->frameGeometry().top());
  QTest::keyClick(main->PreviewWindow(), Qt::Key_Escape);
  EXPECT_TRUE(main->PreviewWindow() == nullptr || !main->PreviewWindow()->isVisible());
  EXPECT_TRUE(fPrompts.empty());
}

}  // namespace
