// The progress window on the virtual display: during a paused run (the caption's percentage,
// no estimate yet), after a run with its log expanded, the conflict dialog a run with
// "Ask user" puts on the screen, and the poor-quality question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCommandLinkButton>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>
#include <future>

#include "app/run/LogListModel.h"
#include "app/run/OverwriteDialog.h"
#include "app/run/QtRunHost.h"
#include "foundation/qt/MessageBoxes.h"
#include "tests/app/RunWindows.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/support/TestSupport.h"

namespace {

class ProgressWindowScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = apptest::WhyProgramCannotRun(); !why.empty()) TW_SKIP_MISSING(why);
    foundation::TPrompter::Instance().SetAnswerer(
        [](const foundation::TPrompt&) { return foundation::TPromptAnswer{foundation::IDYES, false}; });
  }
  void TearDown() override {
    fRun.Close();
    foundation::TPrompter::Instance().SetAnswerer({});
  }
  apptest::TRunWindows fRun;
};

TEST_F(ProgressWindowScreenshot, DuringAPausedRun) {
  ASSERT_TRUE(fRun.AddProfile("Web"));
  fRun.Start("Web");
  ASSERT_TRUE(fRun.Process(fRun.MakeManyJpegs(40)));
  app::TfrmProgress& progress = *fRun.Progress;
  engine::TPicVorpex& worker = *fRun.Main->PicVorpex();
  ASSERT_TRUE(apptest::SpinUntil([&] { return progress.ProgressBar()->value() > 0; }));
  worker.SetPause(true);
  EXPECT_TRUE(progress.Paused());
  EXPECT_TRUE(progress.windowTitle().startsWith("Processing Images - ")) << progress.windowTitle().toStdString();
  EXPECT_TRUE(progress.windowTitle().endsWith("%"));
  EXPECT_EQ(progress.EtrLabel()->text(), "Estimated remaining time: ???");
  EXPECT_TRUE(progress.StatusText().startsWith("Processing p")) << progress.StatusText().toStdString();
  EXPECT_TRUE(progress.StatusText().endsWith("\nProfile: Web")) << progress.StatusText().toStdString();
  screenshot::CheckWindowOnScreen(progress, *progress.StatusLabel(), "progress_paused");
  // The cancel question is answered Yes: the run ends cancelled.
  progress.close();
  ASSERT_TRUE(apptest::SpinUntil([&] { return fRun.Main->Closed(); }, testsupport::kHangLimit));
}

TEST_F(ProgressWindowScreenshot, AfterARunWithTheLogExpanded) {
  ASSERT_TRUE(fRun.AddProfile("Web"));
  fRun.Start("Web");
  ASSERT_TRUE(fRun.Process(fRun.MakeJpegs({"holiday_0001.jpg", "holiday_0002.jpg"})));
  ASSERT_TRUE(fRun.WaitForEnd());
  app::TfrmProgress& progress = *fRun.Progress;
  progress.SetDetails(true);
  EXPECT_TRUE(progress.StatusText().startsWith("2 images processed in ")) << progress.StatusText().toStdString();
  EXPECT_GT(progress.LogModel().rowCount(), 5);
  screenshot::CheckWindowOnScreen(progress, *progress.StatusLabel(), "progress_finished_log");
  // The log's lines are drawn too.
  screenshot::CheckWindowOnScreen(progress, *progress.LogView()->viewport(), "progress_finished_log_rows");
}

TEST_F(ProgressWindowScreenshot, TheConflictDialogOfARunThatAsks) {
  const std::vector<std::string> files = fRun.MakeJpegs({"a.jpg"});
  ASSERT_TRUE(fRun.AddProfile("Ask", [](foundation::TVorpexProfile& p) { p.OverwriteBehavior = foundation::OW_Prompt; }));
  std::filesystem::create_directories(fRun.P("out"));
  std::filesystem::copy_file(files[0], fRun.P("out/a.jpg"));
  fRun.Start("Ask");
  foundation::TPrompter::Instance().SetAnswerer({});
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(true);
  bool shown = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<app::TfrmOverwrite*>(QApplication::activeModalWidget());
    if (!dialog || shown) return;
    shown = true;
    screenshot::CheckWindowOnScreen(*dialog, *dialog->ContentLabel(), "progress_conflict_dialog");
    dialog->SkipButton()->click();
  });
  poll.start(50);
  ASSERT_TRUE(fRun.Process(files));
  ASSERT_TRUE(fRun.WaitForEnd());
  poll.stop();
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(false);
  EXPECT_TRUE(shown);
  // Skipped: the output that was there stays as it was.
  EXPECT_EQ(testsupport::ReadFileBytes(fRun.P("out/a.jpg")), testsupport::ReadFileBytes(files[0]));
}

// The question a target size that costs too much quality asks: the warning beside the
// instruction and the content, two command links, and the hint as a footer under a line with
// the information icon.
TEST(QualityQuestionScreenshot, ShowsTheHintAsAFooter) {
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(true);
  bool shown = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || shown) return;
    shown = true;
    auto* footer = dialog->findChild<QLabel*>("lbFooter");
    const auto links = dialog->findChildren<QCommandLinkButton*>();
    if (footer && links.size() == 2) {
      screenshot::CheckWindowOnScreen(*dialog, *footer, "quality_question");
      links[1]->click();
    }
    if (dialog->isVisible()) dialog->reject();  // a failed check leaves no dialog waiting
  });
  poll.start(50);
  app::TQtRunHost host;
  std::promise<int> answer;
  std::future<int> result = answer.get_future();
  host.AskQuality("noise.jpg", std::move(answer));
  poll.stop();
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(false);
  EXPECT_TRUE(shown);
  EXPECT_EQ(result.get(), engine::kQualityContinue);
}

}  // namespace
