// The preview window offscreen in a scratch user's environment, over a list of pictures the
// tests make: status lines and caption, navigation and the load timer, zoom, a file that cannot
// be decoded, replaced runs, closing during a run, the failure box and the quality balloon.
#include <gtest/gtest.h>

#include <QFrame>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <fstream>

#include "dialogs/Preview.h"
#include "dialogs/PreviewLink.h"
#include "dialogs/PreviewRunHost.h"
#include "dialogs/PreviewWorker.h"
#include "dialogs/RasterView.h"
#include "engine/Watermark.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "tests/dialogs/PreviewTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/QtTestEnvironment.h"

namespace {

using namespace dialogs;
using Clock = std::chrono::steady_clock;

using previewtest::TFakeMain;

// Drives the real preview window and its background worker over pictures written to a scratch
// directory. A fake main window supplies the file list, profile and settings; the window asks the
// owner for runs, and the tests wait in the event loop until the worker is idle before reading
// status lines, views and zoom. Steps through the list go through a load timer first, so the index
// changes at once and the run starts later. Teardown order matters: the window goes first, then
// the owner it was given, then the prompter's answerer.
class PreviewWindow : public ::testing::Test {
 protected:
  // Done once for the whole suite and not per test, before the first picture is made.
  static void SetUpTestSuite() { enginetest::StartImageLibraries(); }
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      prompts.push_back(prompt);
      return foundation::TPromptAnswer{foundation::IDOK, false};
    });
    // The profile asks for 800 by 600, the same 4:3 shape as the 4000 by 3000 photo used below, so
    // that output fills the box exactly.
    main.profile.Width = 800;
    main.profile.Height = 600;
    main.profile.Format = foundation::FM_Jpeg;
    main.profile.Quality = 80;
    // With this mask the output keeps its source's name, which the status line checks rely on:
    // photo.jpg in, photo.jpg out.
    main.profile.FilenameMask = "%F";
  }
  void TearDown() override {
    // The window was built with a reference to the owner, so it has to be destroyed before it. The
    // answerer goes last, as a prompt could still arrive while the other two are closing down.
    window.reset();
    owner.reset();
    foundation::TPrompter::Instance().SetAnswerer({});
  }
  std::string Picture(const std::string& name, int width, int height) {
    return enginetest::MakeTwoColourJpeg(fXdg.Dir(), name, width, height);
  }
  // A noisy picture: it compresses badly.
  std::string Noise(const std::string& name, int width, int height) {
    const std::string path = fXdg.Dir().File(name);
    // An ASSERT cannot be used in a function that returns a value, so a failed conversion is
    // recorded and the path is returned all the same.
    EXPECT_TRUE(imtest::Convert("-size " + std::to_string(width) + "x" + std::to_string(height) +
                                " xc:gray +noise Random -quality 95 " + enginetest::Quote(path)));
    return path;
  }
  // The returned reference is good until the window pointer is reset or Open is called again.
  TfrmPreview& Open() {
    window = std::make_unique<TfrmPreview>(main, *owner);
    // The unique_ptr owns the window. If Qt also deleted it on close, the pointer would be left
    // dangling and the window deleted twice.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    return *window;
  }
  // Until the first run was started and the latest has ended.
  bool WaitIdle(int timeoutMs = 120000) {
    // Three conditions are needed: a worker exists, so a run was started at all; none is working
    // now; and the load timer is not about to start another. qWaitFor keeps handling events
    // meanwhile, without which neither the timer nor the worker's results would get through.
    return QTest::qWaitFor([&] { return owner->Worker() && !owner->Working() && !window->LoadTimerActive(); },
                           timeoutMs);
  }
  std::string SizeLine(int width, int height, int64_t bytes) {
    return foundation::SafeFormat("%d x %d  |  %s", width, height, foundation::FormatKBSize(bytes));
  }

  // Members are built in this order and destroyed in reverse. The scratch directory comes first
  // because the settings file lies in it, and the host precedes the owner that is given a
  // reference to it.
  testsupport::ScratchXdg fXdg;
  TFakeMain main{fXdg.Dir().File("settings.ini")};
  TPreviewRunHost host;
  std::unique_ptr<TPreviewWorker> owner = std::make_unique<TPreviewWorker>(host);
  std::unique_ptr<TfrmPreview> window;
  std::vector<foundation::TPrompt> prompts;
};

// A name wider than its status line shows its start and its extension with the middle left
// out, inside the line; the whole name stays the line's text and tooltip.
TEST_F(PreviewWindow, ALongOutputNameKeepsItsStartAndExtensionInsideItsLine) {
  const std::string name = "a summer evening at the harbour with the fishing boats coming home late.jpg";
  main.files = {Picture(name, 40, 30)};
  // The original's status lines are checked as well, so the second picture has to be switched on
  // before the window opens.
  main.settings.PreviewOriginal = true;
  TfrmPreview& w = Open();
  ASSERT_TRUE(WaitIdle());
  for (TStatusLine* line : {&w.OutputStatus(1), &w.OriginalStatus(1)}) {
    EXPECT_EQ(line->text().toStdString(), name);
    EXPECT_EQ(line->toolTip().toStdString(), name);
    const QString shown = line->ShownText();
    EXPECT_TRUE(shown.startsWith("a summer")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".jpg")) << shown.toStdString();
    // The shortened text is measured in the line's own font, so the check holds whatever font the
    // machine supplies.
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width()) << shown.toStdString();
  }
}

TEST_F(PreviewWindow, ItShowsTheOutputAndTheOriginalWithTheirSizesAndTheZoomInTheCaption) {
  const std::string photo = Picture("photo.jpg", 4000, 3000);
  main.files = {photo, Picture("other.jpg", 40, 30)};
  main.settings.PreviewOriginal = true;
  TfrmPreview& w = Open();
  EXPECT_TRUE(main.previewDown);
  // The status lines and views are filled by the run, so nothing about the picture can be read
  // before it has ended.
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(prompts.empty()) << prompts.front().Content.toStdString();
  engine::TPicVorpex& worker = *owner->Worker();

  EXPECT_EQ(w.OutputStatus(0).text(), "Output:");
  EXPECT_EQ(w.OutputStatus(1).text(), "photo.jpg");
  // A size of 0 would let the comparison below succeed without any output having been encoded.
  ASSERT_GT(worker.SpaceAfter(), 0);
  EXPECT_EQ(w.OutputStatus(2).text().toStdString(), SizeLine(800, 600, worker.SpaceAfter()));
  EXPECT_NE(w.OutputStatus(2).text().indexOf("800 x 600  |  "), -1);
  EXPECT_EQ(w.OriginalStatus(0).text(), "Original:");
  // The original's byte count is expected to match the file on disk, while the output's comes from
  // the worker.
  EXPECT_EQ(w.OriginalStatus(2).text().toStdString(),
            SizeLine(4000, 3000, int64_t(std::filesystem::file_size(photo))));
  EXPECT_TRUE(w.OriginalStatus(2).isVisible());
  EXPECT_FALSE(w.OutputOverlay().isVisible());
  EXPECT_EQ(w.OutputView().Image().size(), QSize(800, 600));
  // The caption shows a whole number, so the exact zoom is rounded the same way before comparing.
  const int zoom = int(std::lrint(w.OutputView().Zoom()));
  EXPECT_EQ(w.windowTitle().toStdString(), "Preview (1/2) - " + std::to_string(zoom) + "%");
  EXPECT_LT(zoom, 100) << "fitted into half of a 730-pixel window";
  EXPECT_EQ(main.selected, std::vector<int>{0}) << "nothing selected: the first item is selected and shown";

  // Details off hides both status blocks; the menu and the button mirror "Show original image".
  w.PopupMenu()->actions()[0]->trigger();
  // The menu is addressed by position: action 0 switches the details, action 1 the original
  // picture. Moving an entry breaks these lines.
  EXPECT_FALSE(w.OutputStatus(2).isVisible());
  w.PopupMenu()->actions()[1]->trigger();
  EXPECT_FALSE(w.ShowOriginalButton()->isChecked());
  // The original's view is squeezed to no width, so the output gets the whole window.
  EXPECT_EQ(w.OriginalView().width(), 0);
  w.close();
  EXPECT_FALSE(main.previewDown);
  EXPECT_FALSE(main.settings.PreviewImageDetails);
  EXPECT_FALSE(main.settings.PreviewOriginal);
}

TEST_F(PreviewWindow, NavigationWrapsAndRapidStepsStartOneRunAfterTheLast) {
  main.files = {Picture("a.jpg", 60, 40), Picture("b.jpg", 40, 60)};
  main.profile.Width = 50;
  main.profile.Height = 50;
  TfrmPreview& w = Open();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(w.LoadIndex(), 0);
  QTest::mouseClick(w.BackButton(), Qt::LeftButton);
  // The index moves with the click itself; the picture follows after the timer and the run, hence
  // the wait before the next click.
  EXPECT_EQ(w.LoadIndex(), 1) << "Back on the first goes to the last";
  ASSERT_TRUE(WaitIdle());
  QTest::mouseClick(w.NextButton(), Qt::LeftButton);
  EXPECT_EQ(w.LoadIndex(), 0) << "Next on the last goes to the first";
  ASSERT_TRUE(WaitIdle());

  // Five steps within 100 ms: one run, 200 ms after the last step.
  const int before = owner->RunsStarted();
  Clock::time_point last;
  for (int i = 0; i < 5; ++i) {
    // The time is taken before the key press, so the measured gap can only come out longer than
    // the true one. The 5 ms below 200 allow for a timer that fires slightly early.
    last = Clock::now();
    QTest::keyClick(&w, Qt::Key_Right);
    QTest::qWait(15);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return owner->RunsStarted() > before; }, 5000));
  EXPECT_GE(Clock::now() - last, std::chrono::milliseconds(195));
  ASSERT_TRUE(WaitIdle());
  // 300 ms is longer than the load delay, so a second run still waiting on the timer would have
  // started by now and be counted.
  QTest::qWait(300);
  EXPECT_EQ(owner->RunsStarted(), before + 1);
  // Five steps over two files starting at 0 go 1, 0, 1, 0, 1, so the last one asked for index 1.
  EXPECT_EQ(owner->Worker()->PreviewIndex, 1);
  EXPECT_EQ(w.windowTitle().left(14), "Preview (2/2) ");

  // A step made during a run is loaded after that run has ended.
  main.files[0] = Picture("big.jpg", 6000, 4000);
  w.GoToFile(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return owner->Working(); }, 5000));
  // Pausing makes the next checks independent of the machine's speed: a fast run could otherwise
  // end within the 500 ms.
  owner->Worker()->SetPause(true);  // the run stays under way meanwhile
  const int during = owner->RunsStarted();
  QTest::keyClick(&w, Qt::Key_End);
  QTest::qWait(500);
  EXPECT_EQ(owner->RunsStarted(), during) << "no run starts while one is under way";
  // Although 500 ms is well past the load delay, the timer is still active: the step is put off,
  // not dropped.
  EXPECT_TRUE(w.LoadTimerActive());
  owner->Worker()->SetPause(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return owner->RunsStarted() == during + 1; }, 120000));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(owner->Worker()->PreviewIndex, 1);
  EXPECT_EQ(w.OutputStatus(1).text(), "b.jpg");
}

TEST_F(PreviewWindow, ZoomStepsFitAndOriginalSize) {
  main.files = {Picture("photo.jpg", 4000, 3000)};
  TfrmPreview& w = Open();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(w.FitButton()->isEnabled());
  EXPECT_TRUE(w.FitButton()->isChecked());
  QTest::keyClick(&w, Qt::Key_Right);
  EXPECT_FALSE(w.LoadTimerActive()) << "one item: Next does nothing";

  struct TCase {
    double from;
    int direction;
    double to;
  };
  // The last two cases are the ends of the range, where a further click changes nothing: 3200
  // going up and 5 going down.
  for (const TCase& c : {TCase{75, 1, 100}, TCase{75, -1, 50}, TCase{3200, 1, 3200}, TCase{5, -1, 5}}) {
    w.OutputView().SetZoom(c.from);
    // The original's view is set as well, so that both start from the same zoom and the click has
    // to move both.
    w.OriginalView().SetZoom(c.from);
    QTest::mouseClick(c.direction > 0 ? w.ZoomInButton() : w.ZoomOutButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(w.OutputView().Zoom(), c.to) << c.from;
    EXPECT_DOUBLE_EQ(w.OriginalView().Zoom(), c.to) << "both views take the zoom";
    if (c.from != c.to) {
      EXPECT_TRUE(w.windowTitle().endsWith(QString(" - %1%").arg(c.to))) << w.windowTitle().toStdString();
    }
  }
  EXPECT_FALSE(w.FitButton()->isChecked());
  EXPECT_FALSE(w.OriginalSizeButton()->isChecked());

  // Original size centres the output at 100 %; dragging it moves the scroll bars with it.
  QTest::mouseClick(w.OriginalSizeButton(), Qt::LeftButton);
  TRasterView& view = w.OutputView();
  EXPECT_DOUBLE_EQ(view.Zoom(), 100);
  // Half of the largest offset leaves equal parts of the picture hidden on either side.
  EXPECT_EQ(view.OffsetX(), view.MaxOffsetX() / 2);
  const QPoint middle = view.rect().center();
  // The scroll bars show only while the button is held, so they are checked between press and
  // release.
  QTest::mousePress(&view, Qt::LeftButton, {}, middle);
  EXPECT_TRUE(view.HorzBar()->isVisible());
  QTest::mouseMove(&view, middle + QPoint(30, 20));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, middle + QPoint(30, 20));
  // Dragging to the right pulls the picture along and uncovers its left part, so the offset falls
  // by the 30 pixels moved.
  EXPECT_EQ(view.OffsetX(), view.MaxOffsetX() / 2 - 30);
  EXPECT_FALSE(view.HorzBar()->isVisible());

  // An output that fits its view: nothing to fit, original size pressed.
  main.profile.Width = 200;
  main.profile.Height = 150;
  QTest::mouseClick(w.FitButton(), Qt::LeftButton);
  // Changing the profile does not by itself redraw the preview in this test; the reload asks for a
  // run with the new size.
  w.ReloadImage();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(view.Image().size(), QSize(200, 150));
  EXPECT_FALSE(w.FitButton()->isEnabled());
  EXPECT_TRUE(w.OriginalSizeButton()->isChecked());
  // A picture smaller than its view is shown at 100 per cent and not enlarged to fill it, even
  // though fitting was just chosen.
  EXPECT_DOUBLE_EQ(view.Zoom(), 100);
}

TEST_F(PreviewWindow, AFileThatCannotBeDecodedShowsUnableToLoad) {
  const std::string broken = fXdg.Dir().File("broken.jpg");
  // The file exists and has a picture's extension, so the failure comes from decoding its contents
  // and not from a missing file.
  std::ofstream(broken, std::ios::binary) << "\xFF\xD8\xFF\xE0 not a picture at all";
  main.files = {broken};
  TfrmPreview& w = Open();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(w.OutputOverlay().isVisible());
  EXPECT_EQ(w.OutputOverlay().text(), " (unable to load) ");
  EXPECT_EQ(w.OutputStatus(0).text(), "Output:");
  EXPECT_EQ(w.OutputStatus(1).text(), "---");
  EXPECT_EQ(w.OutputStatus(2).text(), "");
  // Besides the message, the view must hold no picture, and with nothing to enlarge the zoom
  // button is off.
  EXPECT_TRUE(w.OutputView().Blank());
  EXPECT_FALSE(w.ZoomInButton()->isEnabled());
}

// Whatever order the runs end in, the last picture asked for is the one shown.
TEST_F(PreviewWindow, AReplacedRunNeverBlanksTheViewNorStartsAnother) {
  main.files = {Picture("huge.jpg", 6000, 4000), Picture("small.jpg", 300, 200)};
  // Both pictures have the shape 3:2, so either one gives an output of 300 by 200. The output size
  // therefore cannot tell them apart, and the checks below look at the original's size and the
  // file name instead.
  main.profile.Width = 300;
  main.profile.Height = 200;
  TfrmPreview& w = Open();
  ASSERT_TRUE(WaitIdle());
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // Both counters run on over the 50 rounds, so each round compares with its own starting
    // values.
    const int replaced = owner->ReplacedRunsEnded(), started = owner->RunsStarted();
    w.StartPreview(0, true);
    // In rounds 1, 6, 11 up to 46 the first run gets that many milliseconds before it is replaced;
    // in the others it is replaced at once. This catches it at different stages of its work.
    if (round % 5 == 1) QTest::qWait(round);
    w.StartPreview(1, true);
    // Waiting for the replaced run to end as well matters, since its late result is what could
    // blank the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner->Working() && owner->ReplacedRunsEnded() == replaced + 1; },
                                120000));
    QTest::qWait(5);
    EXPECT_EQ(owner->RunsStarted(), started + 2) << "the load timer started nothing more";
    EXPECT_EQ(w.OriginalView().Image().size(), QSize(300, 200));
    EXPECT_EQ(w.OutputStatus(1).text(), "small.jpg");
    EXPECT_FALSE(w.OutputOverlay().isVisible());
  }
}

TEST_F(PreviewWindow, ClosingDuringARunFreesTheWorkerWhenTheRunEnds) {
  main.files = {Picture("huge.jpg", 6000, 4000)};
  Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return owner->Working(); }, 5000));
  window->close();
  window.reset();
  // The window is gone but the run is not: the owner keeps the worker alive until the run has
  // ended and frees it then.
  ASSERT_NE(owner->Worker(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return owner->Worker() == nullptr; }, 120000));
  EXPECT_TRUE(prompts.empty());

  // Again, and the program ends at once: the owner goes with the run still under way.
  Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return owner->Working(); }, 5000));
  window->close();
  window.reset();
  // Here the owner itself is destroyed in the middle of a run, after the window that refers to it.
  owner.reset();
  // There is nothing left to compare. The event loop gets a moment so that anything the run had
  // still queued is handled now, inside this test.
  QTest::qWait(50);
}

TEST_F(PreviewWindow, AFailureShowsAWarningAndPoorQualityTheBalloon) {
  main.files = {Noise("noise.jpg", 800, 600)};
  // The watermark has to be in use, or the failure switched on below would never be reached.
  main.profile.UseWatermark = true;
  main.profile.WatermarkInfo().Mode = foundation::WM_Text;
  main.profile.WatermarkInfo().Text = "x";
  // The switch is global, not part of the window. It is turned off again before the first ASSERT,
  // because a failed ASSERT leaves the test at once and would leave it on for later tests; the
  // wait's result is kept in a variable for that reason.
  engine::SetWatermarkFailureForTests(true);
  TfrmPreview& w = Open();
  const bool idle = WaitIdle();
  engine::SetWatermarkFailureForTests(false);
  ASSERT_TRUE(idle);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].Caption, "Preview");
  EXPECT_EQ(prompts[0].Flags & 0xF0u, unsigned(foundation::MB_ICONWARNING));
  EXPECT_NE(prompts[0].Content.indexOf("injected failure"), -1);
  // A failed run brings up the message box but not the balloon, which is kept for runs that end
  // with a poor picture.
  EXPECT_FALSE(w.Balloon()->isVisible());

  // A target size far too small for the picture.
  main.profile.UseWatermark = false;
  // With this type the Quality value is taken as a target size. Noise compresses so badly that the
  // target 1 can be approached only by giving up picture quality.
  main.profile.QualityType = foundation::QT_Size;
  main.profile.Quality = 1;
  w.ReloadImage();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(w.Balloon()->isVisible());
  EXPECT_EQ(w.BalloonHeader(), "Poor output quality");
}

}  // namespace
