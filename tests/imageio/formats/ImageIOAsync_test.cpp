// The image I/O object's other attachments and its asynchronous mode: loads into a viewer's
// raster (following the viewer's changes and its going away) and into a wrapped window-system
// bitmap; with AsyncMode each call runs on a worker of its own, which pauses on request, and a
// viewer in a window hears of progress, the finish and the new image on its own thread only.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxLayer.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxImageViewer.h"
#include "raster/core/PxVclBitmap.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/support/TestSupport.h"

using namespace imageio;

namespace {

// A viewer without a window: posted calls wait in a queue until the test runs them.
class TFakeViewer : public IPxImageViewer {
 public:
  raster::TPxBitmap Shown;
  raster::TPxBitmap* Current = &Shown;
  raster::TColor Colour = 0x123456;
  bool Single = true, Parent = false;
  int32_t DpiX = 72, DpiY = 72;
  std::vector<std::string> Events;  // what the viewer was asked, on the test's thread only
  std::map<const void*, std::function<void(bool)>> Listeners;

  raster::TPxBitmap* ViewerBitmap() override { return Current; }
  raster::TColor ViewerBackground() const override { return Colour; }
  void SetViewerBackground(raster::TColor c) override { Note("background " + std::to_string(c)), Colour = c; }
  bool IsSingleImage() const override { return Single; }
  void ViewerResolution(int32_t& x, int32_t& y) const override { x = DpiX, y = DpiY; }
  void SetViewerResolution(int32_t x, int32_t y) override {
    Note("resolution " + std::to_string(x) + "x" + std::to_string(y));
    DpiX = x, DpiY = y;
  }
  bool HasParent() const override { return Parent; }
  void Post(std::function<void()> Call) override {
    const std::lock_guard lock(fLock);
    fPosted.push_back(std::move(Call));
  }
  void Repaint() override { Note("repaint"); }
  void ImageChanged() override { Note("changed"); }
  void AddBitmapListener(const void* Key, std::function<void(bool)> Listener) override { Listeners[Key] = Listener; }
  void RemoveBitmapListener(const void* Key) override { Listeners.erase(Key); }
  void TakeLayers(std::vector<codecs::TPxLayer> Layers, bool Replace) override {
    Note("layers " + std::to_string(Layers.size()) + (Replace ? " replace" : " add"));
    Taken = std::move(Layers);
  }
  std::vector<codecs::TPxLayer> Taken;

  // Runs what was posted, in order; how many calls there were.
  size_t RunPosted() {
    std::vector<std::function<void()>> calls;
    {
      const std::lock_guard lock(fLock);
      calls.swap(fPosted);
    }
    for (auto& call : calls) call();
    return calls.size();
  }
  void Tell(bool goingAway) {
    for (auto& [key, listener] : std::map(Listeners)) listener(goingAway);
    if (goingAway) Listeners.clear();
  }
  void Note(const std::string& event) {
    EXPECT_EQ(std::this_thread::get_id(), fOwner) << event;
    Events.push_back(event);
  }

 private:
  std::thread::id fOwner = std::this_thread::get_id();
  std::mutex fLock;
  std::vector<std::function<void()>> fPosted;
};

// Holds a worker's first progress report until this thread is about to ask for the pause, and
// a while longer, so the request finds the worker before its last report however the threads
// are scheduled: a load of five rows is otherwise over before the request on a busy machine.
struct THeldWorker {
  std::atomic<bool> Suspending{false};
  std::atomic<int32_t> HeldAt{-1};  // the percent of the report held

  explicit THeldWorker(TImageIO& io) {
    io.OnProgress = [this](void*, int32_t percent) {
      int32_t none = -1;
      if (!HeldAt.compare_exchange_strong(none, percent)) return;
      while (!Suspending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
  }
  void Suspend(TImageIO& io) {
    Suspending = true;
    io.SuspendThreads();
  }
};

class ImageIOAsync : public imageio::testing::ImageIOModuleTest {
 protected:
  void SetUp() override {
    ImageIOModuleTest::SetUp();
    raster::TPxBitmap source(5, 4, raster::px24RGB);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        uint8_t* p = source.GetScanline(y) + 3 * x;
        p[0] = uint8_t(50 * x), p[1] = uint8_t(60 * y), p[2] = 7;
      }
    TImageIO writer(&source);
    writer.Params().SetDpiX(150);
    writer.Params().SetDpiY(150);
    writer.SaveToStream(fBmp, pxftBMP);
    ASSERT_FALSE(writer.Aborting());
    testsupport::WriteFileBytes(fFile, fBmp.Bytes());
  }
  static uint8_t Blue(raster::TPxBitmap& b, int32_t x, int32_t y) { return b.GetScanline(y)[3 * x]; }

  raster::TPxMemoryStream fBmp;
  testsupport::ScratchDir fDir;
  std::string fFile = fDir.File("five.bmp");
};

// A layered document asked for with its layers: a single-image viewer takes them (after its
// own, when they are not replaced) and shows the merged image.
TEST_F(ImageIOAsync, AViewerTakesTheLayersOfALayeredDocument) {
  std::vector<codecs::TPxLayer> layers(2);
  layers[0].Bitmap = std::make_unique<raster::TPxBitmap>(5, 4, raster::px24RGB);
  layers[1].Bitmap = std::make_unique<raster::TPxBitmap>(2, 2, raster::px24RGB);
  layers[1].PosX = 3;
  raster::TPxBitmap merged(5, 4, raster::px24RGB);
  merged.FillBytes(40);
  raster::TPxMemoryStream psd;
  {
    TImageParams params;
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxEncodeArgs args{psd, &merged, params, progress};
    args.Layers = &layers;
    ASSERT_EQ(CodecEncode(pxftPSD, args), 1);
  }
  const std::string path = fDir.File("layers.psd");
  testsupport::WriteFileBytes(path, psd.Bytes());
  for (const bool replace : {true, false}) {
    TFakeViewer viewer;
    TImageIO io;
    io.SetAttachedViewer(&viewer);
    io.Params().SetPSD_LoadLayers(true);
    io.Params().SetPSD_ReplaceLayers(replace);
    io.LoadFromFile(path);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(viewer.Events.front(), replace ? "layers 2 replace" : "layers 2 add");
    ASSERT_EQ(viewer.Taken.size(), 2u);
    EXPECT_EQ(viewer.Taken[1].PosX, 3);
    EXPECT_EQ(viewer.Shown.Width(), 5);
    EXPECT_EQ(Blue(viewer.Shown, 4, 3), 40);
  }
  // Without the flag the viewer hears of no layers.
  TFakeViewer viewer;
  TImageIO io;
  io.SetAttachedViewer(&viewer);
  io.LoadFromFile(path);
  EXPECT_TRUE(viewer.Taken.empty());
  EXPECT_EQ(viewer.Shown.Width(), 5);
}

TEST_F(ImageIOAsync, AViewersRasterIsLoadedAndTheViewerFollowedUntilItGoesAway) {
  TFakeViewer viewer;
  TImageIO io;
  io.ChangeBackground = true;
  io.SetAttachedViewer(&viewer);
  EXPECT_EQ(io.PxBitmap(), &viewer.Shown);
  EXPECT_EQ(io.Background, 0x123456);  // the viewer's
  io.LoadFromFile(fFile);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(viewer.Shown.Width(), 5);
  EXPECT_EQ(Blue(viewer.Shown, 4, 0), 200);
  EXPECT_EQ(viewer.Events, (std::vector<std::string>{"resolution 150x150", "background 1193046", "repaint", "changed"}));
  EXPECT_EQ(viewer.RunPosted(), 0u);  // nothing posted without a worker
  // The viewer shows another raster: the object follows it and takes its resolution.
  raster::TPxBitmap other;
  viewer.Current = &other;
  viewer.DpiX = 96, viewer.DpiY = 120;
  viewer.Tell(false);
  EXPECT_EQ(io.PxBitmap(), &other);
  EXPECT_EQ(io.Params().DpiX(), 96);
  EXPECT_EQ(io.Params().DpiY(), 120);
  // Gone: a raster of the object's own, which the viewer's never sees.
  viewer.Tell(true);
  EXPECT_EQ(io.AttachedViewer(), nullptr);
  io.LoadFromFile(fFile);
  EXPECT_EQ(io.PxBitmap()->Width(), 5);
  EXPECT_TRUE(other.IsEmpty());
  // Detaching stops the listening.
  TImageIO second;
  second.SetAttachedViewer(&viewer);
  EXPECT_EQ(viewer.Listeners.size(), 1u);
  second.SetAttachedViewer(nullptr);
  EXPECT_TRUE(viewer.Listeners.empty());
  ASSERT_NE(second.PxBitmap(), nullptr);
  EXPECT_NE(second.PxBitmap(), viewer.ViewerBitmap());
}

// Attaching no raster while a viewer is attached changes nothing: the object still listens, so
// the viewer's going away still detaches it and no pointer to the gone viewer is left.
TEST_F(ImageIOAsync, NoRasterLeavesTheViewerAttachedAndListenedTo) {
  auto viewer = std::make_unique<TFakeViewer>();
  TImageIO io;
  io.SetAttachedViewer(viewer.get());
  io.SetAttachedPxBitmap(nullptr);
  EXPECT_EQ(io.AttachedViewer(), viewer.get());
  EXPECT_EQ(io.PxBitmap(), &viewer->Shown);
  EXPECT_EQ(viewer->Listeners.size(), 1u);
  viewer->Tell(true);
  viewer.reset();
  EXPECT_EQ(io.AttachedViewer(), nullptr);
  io.LoadFromFile(fFile);  // into a raster of its own, never the gone viewer's
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(io.PxBitmap()->Width(), 5);
}

TEST_F(ImageIOAsync, AWindowBitmapTakesTheLoadedPixelsWithoutAnAlphaPlane) {
  raster::TBitmap window;
  TImageIO io;
  io.SetAttachedBitmap(&window);
  io.LoadFromFile(fFile);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(window.Width(), 5);
  EXPECT_EQ(window.Height(), 4);
  EXPECT_EQ(window.ScanLine(0)[3 * 4], 200);  // top row first, blue first
  EXPECT_FALSE(io.PxBitmap()->HasAlphaChannel());
  // A raster attached afterwards ends the bitmap link.
  raster::TPxBitmap raster;
  io.SetAttachedPxBitmap(&raster);
  EXPECT_EQ(io.AttachedBitmap(), nullptr);
}

// A call hands itself to a worker and returns; the worker pauses at its next progress report
// when asked, so the finish waits for ResumeThreads; WaitThreads sees the end. An exception on
// the worker becomes Aborting. With a raster of its own the object stays synchronous.
TEST_F(ImageIOAsync, WorkersRunTheCallsPauseOnRequestAndReportFailuresThroughAborting) {
  raster::TPxBitmap target;
  TImageIO io(&target);
  io.AsyncMode = true;
  int finished = 0;
  std::thread::id finishedOn;
  io.OnFinishWork = [&](void*) { ++finished, finishedOn = std::this_thread::get_id(); };
  THeldWorker held(io);
  fBmp.SetPosition(0);
  EXPECT_EQ(io.LoadFormatFromStream(fBmp, pxftBMP, *FormatLoader(pxftBMP)), -1);
  held.Suspend(io);
  EXPECT_EQ(io.AsyncRunning(), 1);
  EXPECT_EQ(finished, 0);  // paused before its finish at the latest
  EXPECT_FALSE(io.InAsyncThread());
  io.ResumeThreads();
  io.WaitThreads(false);
  EXPECT_EQ(io.AsyncRunning(), 0);
  EXPECT_EQ(finished, 1);
  EXPECT_NE(finishedOn, std::this_thread::get_id());
  EXPECT_FALSE(io.Aborting());
  EXPECT_LT(held.HeldAt, 100);  // held before the last report, where the pause is taken
  EXPECT_EQ(Blue(target, 4, 0), 200);

  io.LoadFromFile(fDir.File("missing.bmp"));  // the file form raises on the worker
  io.WaitThreads(false);
  EXPECT_TRUE(io.Aborting());
  io.WaitThreads(true);  // nothing runs: returns at once, Aborting set
  EXPECT_TRUE(io.Aborting());

  TImageIO own;
  own.AsyncMode = true;
  own.LoadFromFile(fFile);
  EXPECT_EQ(own.AsyncRunning(), 0);
  EXPECT_EQ(own.PxBitmap()->Width(), 5);
}

// SuspendThreads pauses the workers running when it is called; a worker started afterwards
// runs to its end while they stay paused.
TEST_F(ImageIOAsync, SuspendThreadsLeavesLaterWorkersRunning) {
  raster::TPxBitmap target;
  TImageIO io(&target);
  io.AsyncMode = true;
  THeldWorker held(io);
  fBmp.SetPosition(0);
  io.LoadFromStream(fBmp);
  held.Suspend(io);
  ASSERT_EQ(io.AsyncRunning(), 1);
  raster::TPxMemoryStream saved;
  io.SaveToStream(saved, pxftBMP);  // a worker of its own, reading the paused load's raster
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (io.AsyncRunning() > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(io.AsyncRunning(), 1) << "the later worker paused too";
  EXPECT_GT(saved.Size(), 0);
  io.ResumeThreads();
  io.WaitThreads(false);
  EXPECT_EQ(io.AsyncRunning(), 0);
  EXPECT_EQ(Blue(target, 4, 0), 200);
}

// When no worker thread can be started the call runs on the caller's thread and leaves no
// entry behind that WaitThreads would wait for. The process limit that makes thread starts
// fail is set in a child process (as a user without privileges when the test runs as root).
TEST_F(ImageIOAsync, AWorkerThatCannotStartLeavesTheCallToTheCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [this] {
    alarm(60);  // a wait for ever ends the child
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(4);
    try {
      std::thread([] {}).join();
      std::_Exit(5);  // threads still start: the limit does not hold here
    } catch (const std::system_error&) {
    }
    raster::TPxBitmap target;
    TImageIO io(&target);
    io.AsyncMode = true;
    fBmp.SetPosition(0);
    io.LoadFromStream(fBmp);
    const bool ran = io.AsyncRunning() == 0 && !io.Aborting() && target.Width() == 5;
    io.WaitThreads(false);
    std::_Exit(ran && Blue(target, 4, 0) == 200 ? 0 : 6);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A viewer in a window hears nothing on the worker: progress, the finish and the new image come
// as posted calls, in order, run on the viewer's thread; posted calls of an object that ended
// do nothing.
TEST_F(ImageIOAsync, AViewerInAWindowHearsOfAWorkersLoadOnItsOwnThread) {
  TFakeViewer viewer;
  viewer.Parent = true;
  {
    TImageIO io;
    io.SetAttachedViewer(&viewer);
    io.AsyncMode = true;
    io.OnProgress = [&](void*, int32_t percent) {
      viewer.Note("progress " + std::to_string(percent));
    };
    io.OnFinishWork = [&](void*) { viewer.Note("finished"); };
    io.LoadFromFile(fFile);
    io.WaitThreads(false);
    EXPECT_EQ(viewer.Shown.Width(), 5);
    EXPECT_TRUE(viewer.Events.empty());
    EXPECT_GT(viewer.RunPosted(), 0u);
    ASSERT_GE(viewer.Events.size(), 5u);
    const std::vector<std::string> last(viewer.Events.end() - 5, viewer.Events.end());
    EXPECT_EQ(last, (std::vector<std::string>{"resolution 150x150", "repaint", "changed", "progress 100", "finished"}));
    io.LoadFromFile(fFile);
    io.WaitThreads(false);
  }
  viewer.Events.clear();
  viewer.RunPosted();
  EXPECT_TRUE(viewer.Events.empty());
}

}  // namespace
