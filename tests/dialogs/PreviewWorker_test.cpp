// The preview worker's owner: only the latest run's end reaches the window, whatever order the
// runs end in; a window that goes away during a run is never called and the worker is freed
// after that run's end, also when the program ends right after.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dialogs/PreviewWorker.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace std::chrono_literals;
using dialogs::TPreviewRequest;
using dialogs::TPreviewWorker;

class PreviewWorker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { enginetest::StartImageLibraries(); }
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
    if (big.empty()) {
      fBigDir = std::make_unique<testsupport::ScratchDir>();
      big = enginetest::MakeTwoColourJpeg(*fBigDir, "big.jpg", 6000, 4000);
    }
    small = enginetest::MakeTwoColourJpeg(dir, "small.jpg", 300, 200);
    profile.Width = 800;
    profile.Height = 600;
    profile.Format = foundation::FM_Jpeg;
  }
  static void TearDownTestSuite() {
    fBigDir.reset();
    big.clear();
  }
  TPreviewRequest Request(int index) {
    TPreviewRequest request;
    request.Files = {big, small};
    request.Profile = &profile;
    request.Index = index;
    return request;
  }

  static inline std::unique_ptr<testsupport::ScratchDir> fBigDir;
  static inline std::string big;
  testsupport::ScratchDir dir;
  std::string small;
  foundation::TVorpexProfile profile;
  engine::TCommandLineRunHost host;
};

TEST_F(PreviewWorker, OnlyTheLatestRunsEndIsShownWhateverOrderTheRunsEndIn) {
  TPreviewWorker owner(host);
  std::vector<std::pair<int, int>> shown;  // the source picture at each end passed on
  owner.OnPreviewFinished = [&](engine::TPicVorpex& worker) {
    shown.emplace_back(worker.SourceImage() ? worker.SourceImage()->Width() : 0,
                       worker.SourceImage() ? worker.SourceImage()->Height() : 0);
  };
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    shown.clear();
    owner.Start(Request(0));
    // Now and then the large picture gets well under way before it is replaced.
    if (round % 5 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(round * 2));
    owner.Start(Request(1));
    ASSERT_TRUE(host.RunUntil([&] { return !owner.Working() && owner.ReplacedRunsEnded() == round + 1; }, testsupport::kHangLimit));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::make_pair(300, 200));
    EXPECT_FALSE(owner.Worker()->Cancelled());
    EXPECT_NE(owner.Worker()->OutputImage(), nullptr);
  }
}

TEST_F(PreviewWorker, AWindowGoneDuringARunIsNeverCalledAndTheWorkerIsFreedAfterTheRunEnds) {
  TPreviewWorker owner(host);
  int calls = 0;
  owner.OnPreviewFinished = [&](engine::TPicVorpex&) { ++calls; };
  owner.Start(Request(0));
  owner.WindowGone();
  ASSERT_NE(owner.Worker(), nullptr) << "not freed while its run is under way";
  ASSERT_TRUE(host.RunUntil([&] { return owner.Worker() == nullptr; }, testsupport::kHangLimit));
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(owner.Working());

  // A new window starts a new worker; closing it when nothing runs keeps the worker.
  owner.OnPreviewFinished = [&](engine::TPicVorpex&) { ++calls; };
  owner.Start(Request(1));
  ASSERT_TRUE(host.RunUntil([&] { return !owner.Working(); }, testsupport::kHangLimit));
  EXPECT_EQ(calls, 1);
  owner.WindowGone();
  host.RunUntil([] { return false; }, 100ms);
  EXPECT_NE(owner.Worker(), nullptr);
}

TEST_F(PreviewWorker, TheProgramEndingRightAfterTheWindowWentAwayLeavesNothingBehind) {
  for (int wait : {0, 1}) {
    auto owner = std::make_unique<TPreviewWorker>(host);
    owner->OnPreviewFinished = [](engine::TPicVorpex&) { ADD_FAILURE() << "the window is gone"; };
    owner->Start(Request(0));
    owner->WindowGone();
    // Either the run still goes on, or its end came and the freeing step waits in the queue.
    if (wait) {
      ASSERT_TRUE(host.RunUntil([&] { return !owner->Working(); }, testsupport::kHangLimit));
    }
    owner.reset();
    host.RunUntil([] { return false; }, 200ms);  // what was posted runs after the owner is gone
  }
}

}  // namespace
