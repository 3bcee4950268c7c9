// The log's lines reach the window on the main thread through the event loop: workers never
// wait for the main thread, even while it waits for them, and no line is lost or repeated.
#include "foundation/qt/LogWindowLink.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "tests/foundation/qt/QtTestApp.h"

namespace foundation {
namespace {

constexpr int kThreads = 8, kLines = 200;

// A log without files, started.
std::unique_ptr<TCustomLog> StartedLog() {
  auto log = std::make_unique<TCustomLog>();
  log->Files().Clear();
  log->Loaded();
  return log;
}

void RunWorkers(int threads, int perThread) {
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t, perThread] {
      for (int i = 0; i < perThread; ++i) AddLogFmt(LK_INFO, "worker %d line %d", t, i);
    });
  for (auto& worker : workers) worker.join();
}

// Runs the event loop until count lines were shown or nothing more arrives for a while.
void ProcessEventsUntil(const std::vector<TLogRecord>& shown, size_t count) {
  QElapsedTimer quiet;
  quiet.start();
  size_t seen = shown.size();
  while (shown.size() < count && quiet.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (shown.size() != seen) {
      seen = shown.size();
      quiet.restart();
    }
  }
}

TEST(LogWindowLink, WorkersAddLinesWhileTheMainThreadWaitsForThemAndTheWindowGetsEachOnce) {
  testsupport::QtTestApp();
  auto log = StartedLog();
  std::vector<TLogRecord> shown;
  bool offMainThread = false;
  {
    TLogWindowLink link(*log, [&](TCustomLog& sender, const TLogRecord& record) {
      offMainThread = offMainThread || !sender.IsMainThread();
      shown.push_back(record);
    });
    log->AddLog(LK_INFO, "from the main thread");
    ASSERT_EQ(shown.size(), 1u) << "a line of the main thread is shown at once";

    // The main thread blocks in join: a worker that waited for it would never finish.
    RunWorkers(kThreads, kLines);
    EXPECT_EQ(shown.size(), 1u) << "nothing is shown until the event loop runs";
    ProcessEventsUntil(shown, 1 + kThreads * kLines);
  }
  EXPECT_FALSE(offMainThread);
  ASSERT_EQ(shown.size(), size_t(1 + kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  for (size_t k = 1; k < shown.size(); ++k) {
    EXPECT_GT(shown[k].Id, shown[k - 1].Id);
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(shown[k].localised.c_str(), "worker %d line %d", &t, &i), 2) << shown[k].localised;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(i, next[size_t(t)]++);
  }

  // After the link has gone, lines are still kept but reach no window.
  log->AddLog(LK_INFO, "after the window");
  std::thread([] { AddLog(LK_INFO, "after the window, from a worker"); }).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.size(), size_t(1 + kThreads * kLines));
  EXPECT_EQ(log->LastLogEntry(), "after the window, from a worker");
}

// The window closes while workers are still adding lines: nothing reaches the destroyed link.
TEST(LogWindowLink, ALinkDestroyedWhileWorkersPostIsNeverCalledAgain) {
  testsupport::QtTestApp();
  auto log = StartedLog();
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      while (!stop) AddLog(LK_INFO, "busy");
    });
  std::atomic<int> shownWhileAlive{0};
  for (int round = 0; round < 20; ++round) {
    auto link = std::make_unique<TLogWindowLink>(*log, [&](TCustomLog&, const TLogRecord&) { ++shownWhileAlive; });
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    link.reset();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  stop = true;
  for (auto& worker : workers) worker.join();
  const int before = shownWhileAlive;
  QCoreApplication::processEvents();
  EXPECT_EQ(shownWhileAlive, before);
  EXPECT_GT(log->LogEventCount(), 0u);
}

}  // namespace
}  // namespace foundation
