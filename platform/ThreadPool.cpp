// The parallel loop: an atomic counter hands the indices out in ascending order; the task
// that ends last runs the stop handler.
#include "platform/ThreadPool.h"

#include <algorithm>

#include "platform/CrashHandler.h"

namespace platform {

TParallelLoop::TParallelLoop(TParallelLoopOptions options) : fOptions(std::move(options)), fNext(fOptions.First) {
  if (!fOptions.Token) fOptions.Token = std::make_shared<TCancellationToken>();
  const int64_t count = fOptions.Last >= fOptions.First ? fOptions.Last - fOptions.First + 1 : 0;
  // Even an empty range gets one task, so that the stop handler runs on a task as always.
  const int64_t tasks = std::clamp<int64_t>(std::min<int64_t>(fOptions.NumTasks, count), 1, 4096);
  fLive.store(int32_t(tasks));
  fThreads.reserve(size_t(tasks));
  for (int64_t id = 1; id <= tasks; ++id) fThreads.emplace_back([this, id] { RunTask(id); });
}

TParallelLoop::~TParallelLoop() { JoinAll(); }

void TParallelLoop::WaitFor() { JoinAll(); }

std::exception_ptr TParallelLoop::FirstError() const {
  std::lock_guard lock(fErrorLock);
  return fFirstError;
}

bool TParallelLoop::NextIndex(int64_t& index) {
  if (fOptions.Token->IsSignalled()) return false;
  index = fNext.fetch_add(1);
  return index <= fOptions.Last;
}

void TParallelLoop::RunTask(int64_t uniqueId) {
  KeepThreadCrashStack();
  TLoopTask task(uniqueId, *fOptions.Token);
  int64_t index = 0;
  while (NextIndex(index)) {
    try {
      if (fOptions.Body) fOptions.Body(task, index);
    } catch (...) {
      std::lock_guard lock(fErrorLock);
      if (!fFirstError) fFirstError = std::current_exception();
    }
  }
  if (fLive.fetch_sub(1) != 1) return;
  try {
    if (fOptions.OnStop) fOptions.OnStop();
  } catch (...) {
    std::lock_guard lock(fErrorLock);
    if (!fFirstError) fFirstError = std::current_exception();
  }
  fStopped.store(true);
}

// A task never joins itself: when the last owner goes away on one of the loop's own
// threads, that thread is detached and ends on its own.
void TParallelLoop::JoinAll() {
  std::lock_guard lock(fJoinLock);
  for (std::thread& thread : fThreads) {
    if (!thread.joinable()) continue;
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();
    else
      thread.join();
  }
}

}  // namespace platform
