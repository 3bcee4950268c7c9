// The small thread pool behind the batch worker's parallel loop: a fixed number of tasks take
// the indices of a range in ascending order, a stop handler runs once on the last task to end.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Signalled once to ask a loop to hand out no further index. One token per run: a token
// of a finished run may stay signalled without touching the next run.
class TCancellationToken {
 public:
  void Signal() { fSignalled.store(true); }
  void Clear() { fSignalled.store(false); }
  bool IsSignalled() const { return fSignalled.load(); }

 private:
  std::atomic<bool> fSignalled{false};
};

// What a loop body knows of the task that runs it.
class TLoopTask {
 public:
  TLoopTask(int64_t uniqueId, TCancellationToken& token) : fUniqueId(uniqueId), fToken(token) {}
  // The task's number within its loop, 1 to the number of tasks.
  int64_t UniqueId() const { return fUniqueId; }
  TCancellationToken& CancellationToken() const { return fToken; }

 private:
  int64_t fUniqueId;
  TCancellationToken& fToken;
};

struct TParallelLoopOptions {
  int64_t First = 0;  // the range, both ends included; Last < First is an empty range
  int64_t Last = -1;
  int32_t NumTasks = 1;  // below 1 counts as 1; never more tasks than indices
  // The run's token; without one the loop makes its own.
  std::shared_ptr<TCancellationToken> Token;
  // Called once per index handed out. An exception escaping it is kept (FirstError) and
  // the task goes on with the next index.
  std::function<void(TLoopTask& task, int64_t index)> Body;
  // Called once, on the last task to end, after every body has returned (all indices
  // done, or the token signalled). It may post work to another thread; it must not
  // destroy the loop object.
  std::function<void()> OnStop;
};

// Starts its tasks in the constructor and returns at once. The destructor waits for
// the tasks to end (signalling the token first when asked to).
class TParallelLoop {
 public:
  explicit TParallelLoop(TParallelLoopOptions options);
  ~TParallelLoop();
  TParallelLoop(const TParallelLoop&) = delete;
  TParallelLoop& operator=(const TParallelLoop&) = delete;

  // Blocks until every task has ended and OnStop has returned.
  void WaitFor();
  // True once OnStop has returned.
  bool Stopped() const { return fStopped.load(); }
  int32_t TaskCount() const { return int32_t(fThreads.size()); }
  TCancellationToken& Token() const { return *fOptions.Token; }
  // The first exception that escaped a body, or none.
  std::exception_ptr FirstError() const;

 private:
  void RunTask(int64_t uniqueId);
  bool NextIndex(int64_t& index);
  void JoinAll();

  TParallelLoopOptions fOptions;
  std::atomic<int64_t> fNext;
  std::atomic<int32_t> fLive{0};
  std::atomic<bool> fStopped{false};
  mutable std::mutex fErrorLock;
  std::exception_ptr fFirstError;
  std::mutex fJoinLock;
  std::vector<std::thread> fThreads;
};

}  // namespace platform
