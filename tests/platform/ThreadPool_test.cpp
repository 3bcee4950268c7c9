// The parallel loop: ordered hand-out of every index exactly once, task numbers, the stop
// handler after the last body, cancellation by the run's own token, and a signal stack of each
// task's own for the crash reporter.
#include "platform/ThreadPool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using namespace platform;
using namespace std::chrono_literals;

struct TRecorder {
  std::mutex lock;
  std::vector<int64_t> handedOut;
  std::set<int64_t> taskIds;
  int stops = 0;
  size_t bodiesAtStop = 0;
};

TEST(ParallelLoop, HandsOutEveryIndexOnceInAscendingOrderAndStopsAfterTheLastBody) {
  for (int tasks : {1, 3, 8}) {
    TRecorder rec;
    TParallelLoopOptions options;
    options.First = 5;
    options.Last = 104;
    options.NumTasks = tasks;
    options.Body = [&](TLoopTask& task, int64_t index) {
      std::this_thread::sleep_for(50us);
      std::lock_guard lock(rec.lock);
      rec.handedOut.push_back(index);
      rec.taskIds.insert(task.UniqueId());
    };
    options.OnStop = [&] {
      std::lock_guard lock(rec.lock);
      ++rec.stops;
      rec.bodiesAtStop = rec.handedOut.size();
    };
    TParallelLoop loop(std::move(options));
    loop.WaitFor();
    EXPECT_TRUE(loop.Stopped());
    EXPECT_EQ(loop.TaskCount(), tasks);
    std::vector<int64_t> sorted = rec.handedOut;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted.size(), 100u) << tasks;
    for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], int64_t(i) + 5);
    if (tasks == 1) {
      EXPECT_EQ(rec.handedOut, sorted);  // one task sees the run order
    }
    EXPECT_EQ(rec.stops, 1);
    EXPECT_EQ(rec.bodiesAtStop, 100u);
    EXPECT_GE(*rec.taskIds.begin(), 1);
    EXPECT_LE(*rec.taskIds.rbegin(), tasks);
  }
}

TEST(ParallelLoop, NeverStartsMoreTasksThanIndicesAndStopsAnEmptyRange) {
  TParallelLoop two({.First = 0, .Last = 1, .NumTasks = 8, .Token = {}, .Body = [](TLoopTask&, int64_t) {}, .OnStop = {}});
  two.WaitFor();
  EXPECT_EQ(two.TaskCount(), 2);

  std::atomic<int> stops{0}, bodies{0};
  TParallelLoop empty({.First = 0, .Last = -1, .NumTasks = 4, .Token = {},
                       .Body = [&](TLoopTask&, int64_t) { ++bodies; }, .OnStop = [&] { ++stops; }});
  empty.WaitFor();
  EXPECT_EQ(stops.load(), 1);
  EXPECT_EQ(bodies.load(), 0);
}

TEST(ParallelLoop, ASignalledTokenStopsTheHandOutAndTheStopHandlerStillRuns) {
  auto token = std::make_shared<TCancellationToken>();
  std::atomic<int> bodies{0}, stops{0};
  TParallelLoopOptions options;
  options.First = 0;
  options.Last = 9999;
  options.NumTasks = 4;
  options.Token = token;
  options.Body = [&](TLoopTask& task, int64_t index) {
    ++bodies;
    if (index == 10) task.CancellationToken().Signal();
    std::this_thread::sleep_for(100us);
  };
  options.OnStop = [&] { ++stops; };
  TParallelLoop loop(std::move(options));
  loop.WaitFor();
  EXPECT_TRUE(token->IsSignalled());
  EXPECT_LT(bodies.load(), 100);
  EXPECT_EQ(stops.load(), 1);

  // The next run has its own token: the old one stays signalled and does not stop it.
  std::atomic<int> second{0};
  TParallelLoop next({.First = 0, .Last = 49, .NumTasks = 4, .Token = std::make_shared<TCancellationToken>(),
                      .Body = [&](TLoopTask&, int64_t) { ++second; }, .OnStop = {}});
  next.WaitFor();
  EXPECT_EQ(second.load(), 50);
}

TEST(ParallelLoop, KeepsTheFirstEscapingExceptionAndGoesOn) {
  std::atomic<int> bodies{0};
  TParallelLoop loop({.First = 0, .Last = 19, .NumTasks = 2, .Token = {},
                      .Body = [&](TLoopTask&, int64_t index) {
                        ++bodies;
                        if (index % 5 == 0) throw std::runtime_error("bad index");
                      },
                      .OnStop = {}});
  loop.WaitFor();
  EXPECT_EQ(bodies.load(), 20);
  ASSERT_TRUE(loop.FirstError());
  EXPECT_THROW(std::rethrow_exception(loop.FirstError()), std::runtime_error);
}

TEST(ParallelLoop, DestructionWaitsForRunningTasks) {
  std::atomic<int> finished{0};
  {
    TParallelLoop loop({.First = 0, .Last = 3, .NumTasks = 4, .Token = {},
                        .Body = [&](TLoopTask&, int64_t) {
                          std::this_thread::sleep_for(20ms);
                          ++finished;
                        },
                        .OnStop = {}});
  }
  EXPECT_EQ(finished.load(), 4);
}

// Each task has an alternate signal stack of its own, with room for the crash reporter, so a task
// that overflows its stack is still reported; the stacks differ from task to task.
TEST(ParallelLoop, EachTaskHasASignalStackOfItsOwn) {
  std::mutex lock;
  std::set<void*> stacks;
  bool allLarge = true;
  TParallelLoopOptions options;
  options.First = 0;
  options.Last = 3;
  options.NumTasks = 4;
  std::atomic<int> arrived{0};
  options.Body = [&](TLoopTask&, int64_t) {
    ++arrived;
    while (arrived < 4) std::this_thread::sleep_for(1ms);  // all four alive at once
    stack_t current{};
    ASSERT_EQ(::sigaltstack(nullptr, &current), 0);
    std::lock_guard guard(lock);
    allLarge = allLarge && (current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= 64 * 1024;
    stacks.insert(current.ss_sp);
  };
  TParallelLoop loop(std::move(options));
  loop.WaitFor();
  EXPECT_TRUE(allLarge);
  EXPECT_EQ(stacks.size(), 4u);
}

}  // namespace
