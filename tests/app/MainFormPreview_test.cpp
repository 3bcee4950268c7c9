// The main window's preview calls in the scratch user's environment: the left menu toggles the
// window, a double click and the list's selection drive it, an option change reloads it after
// the delay, and the main window going away during a preview leaves nothing behind.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>
#include <QTest>

#include "app/MainForm.h"
#include "app/MainPreview.h"
#include "app/ZefExplorerListview.h"
#include "dialogs/Preview.h"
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

}  // namespace
