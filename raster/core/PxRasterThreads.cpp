// The thread limit of raster operations and the row-band runner.
#include "raster/core/PxRasterThreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CrashHandler.h"
#include "raster/core/PxBits.h"

namespace raster {

namespace {

// One limit for the whole process, read and written with relaxed order because no other data is
// published through it.
std::atomic<int32_t> gThreadLimit{0};  // 0: the number of cores
// A thread started inside a scope begins with its own 0, so EncodeThreads there falls back to
// RasterThreadLimit.
thread_local int32_t tEncodeThreads = 0;  // 0: no scope

struct TBand {
  int32_t first, last;
};

}  // namespace

int32_t RasterThreadLimit() {
  const int32_t limit = gThreadLimit.load(std::memory_order_relaxed);
  return limit > 0 ? limit : std::max(1, GetLogicalProcessorCount());
}

void SetRasterThreadLimit(int32_t threads) { gThreadLimit.store(std::max(0, threads), std::memory_order_relaxed); }

int32_t EncodeThreads() { return tEncodeThreads > 0 ? tEncodeThreads : RasterThreadLimit(); }

// Raising the value to at least 1 keeps a live scope distinct from 0, the mark for no scope.
// Scopes must end in reverse order on the thread that made them, since each one puts back the
// value it found.
TEncodeThreadsScope::TEncodeThreadsScope(int32_t threads) : fPrevious(tEncodeThreads) {
  tEncodeThreads = std::max(1, threads);
}
TEncodeThreadsScope::~TEncodeThreadsScope() { tEncodeThreads = fPrevious; }

void PxRunJobs(int32_t count, int32_t threads, const TJob& job, const TJob& deliver) {
  if (count <= 0) return;
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  std::unique_ptr<std::atomic<bool>[]> ended(new std::atomic<bool>[size_t(count)]);
  for (int32_t i = 0; i < count; ++i) ended[size_t(i)] = false;
  int32_t delivered = 0;
  std::exception_ptr failure;
  std::mutex failureLock;
  // Must be called from a catch block, where current_exception is set. The first failure is kept,
  // and stop keeps every thread from taking another job.
  auto fail = [&] {
    std::lock_guard<std::mutex> guard(failureLock);
    if (!failure) failure = std::current_exception();
    stop = true;
  };
  // Delivers the unbroken run of ended jobs: if jobs 0 and 2 have ended but 1 has not, only 0 is
  // delivered. The index moves on before the call, so no job is delivered twice.
  auto deliverEnded = [&] {
    while (deliver && !stop.load() && delivered < count && ended[size_t(delivered)].load()) deliver(delivered++);
  };
  auto run = [&](bool own) {
    platform::KeepThreadCrashStack();
    // stop is tested before the counter moves. fetch_add gives each index to one thread; a thread
    // that draws count or more leaves the loop.
    for (int32_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
      try {
        job(i);
        ended[size_t(i)] = true;
        if (own) deliverEnded();
      } catch (...) {
        fail();
        return;
      }
    }
  };
  std::vector<std::thread> helpers;
  const int32_t wanted = std::clamp(threads, 1, count) - 1;
  helpers.reserve(size_t(wanted));
  try {
    for (int32_t t = 0; t < wanted; ++t) helpers.emplace_back(run, false);
  } catch (...) {
    // No more threads to be had: those started and this one share the jobs.
  }
  run(true);
  for (std::thread& helper : helpers) helper.join();
  try {
    deliverEnded();
  } catch (...) {
    fail();
  }
  if (failure) std::rethrow_exception(failure);
}

void PxRunRowWorkers(int32_t count, int32_t threads, const TRowWorkerFactory& makeWorker, const TRowDone& afterRow) {
  if (count <= 0) return;
  // At least one band and never more than rows, so no band is empty. Ten rows on three threads
  // become [0, 3), [3, 6) and [6, 10).
  const int32_t bands = std::clamp(threads, 1, count);
  std::vector<TBand> band(static_cast<size_t>(bands));
  for (int32_t b = 0; b < bands; ++b)
    band[size_t(b)] = {int32_t(int64_t(count) * b / bands), int32_t(int64_t(count) * (b + 1) / bands)};

  std::exception_ptr failure;
  std::mutex failureLock;
  auto runBand = [&](int32_t b, bool report) {
    platform::KeepThreadCrashStack();
    try {
      const TRowWorker worker = makeWorker();
      for (int32_t row = band[size_t(b)].first; row < band[size_t(b)].last; ++row) {
        worker(row);
        if (report && afterRow) afterRow(row);
      }
    } catch (...) {
      std::lock_guard<std::mutex> guard(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };

  // Locks because later bands may still be running and storing their exception.
  auto failed = [&] {
    std::lock_guard<std::mutex> guard(failureLock);
    return bool(failure);
  };

  std::vector<std::thread> helpers;
  helpers.reserve(size_t(bands - 1));
  try {
    for (int32_t b = 1; b < bands; ++b) helpers.emplace_back(runBand, b, false);
  } catch (...) {
    // No more threads to be had: the bands not started run here, after the first.
  }
  runBand(0, true);
  for (int32_t b = 1; b < bands; ++b) {
    const size_t helper = size_t(b - 1);
    // Helper b - 1 runs band b. Joining in band order keeps the afterRow calls in row order, and
    // after a failure no further band is reported.
    if (helper < helpers.size()) helpers[helper].join();
    else runBand(b, false);
    if (afterRow && !failed())
      for (int32_t row = band[size_t(b)].first; row < band[size_t(b)].last; ++row) afterRow(row);
  }
  // Every helper has been joined, so failure is read without the lock.
  if (failure) std::rethrow_exception(failure);
}

// The range passed to work is one row long each time.
void PxRunRowBands(int32_t count, int32_t threads, const TRowBandWork& work, const TRowDone& afterRow) {
  PxRunRowWorkers(
      count, threads, [&] { return TRowWorker([&](int32_t row) { work(row, row + 1); }); }, afterRow);
}

}  // namespace raster
