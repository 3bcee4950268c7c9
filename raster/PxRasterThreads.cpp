// The thread limit of raster operations and the row-band runner.
#include "raster/PxRasterThreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "raster/PxBits.h"

namespace raster {

namespace {

std::atomic<int32_t> gThreadLimit{0};  // 0: the number of cores

// Progress chunks of a multi-threaded pass: enough to move a progress bar smoothly.
constexpr int32_t kProgressChunks = 32;

// Splits [first, last) into at most `threads` bands and runs them, one on the calling thread.
void RunBands(int32_t first, int32_t last, int32_t threads, const TRowBandWork& work) {
  const int32_t rows = last - first;
  const int32_t bands = std::max(1, std::min(threads, rows));
  if (bands == 1) {
    work(first, last);
    return;
  }
  std::exception_ptr failure;
  std::mutex failureLock;
  auto runBand = [&](int32_t band) {
    const int32_t from = first + int32_t(int64_t(rows) * band / bands);
    const int32_t to = first + int32_t(int64_t(rows) * (band + 1) / bands);
    try {
      work(from, to);
    } catch (...) {
      std::lock_guard<std::mutex> guard(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(size_t(bands - 1));
  try {
    for (int32_t band = 1; band < bands; ++band) helpers.emplace_back(runBand, band);
  } catch (...) {
    // No more threads to be had: the calling thread runs the bands not started.
    for (int32_t band = int32_t(helpers.size()) + 1; band < bands; ++band) runBand(band);
  }
  runBand(0);
  for (auto& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

int32_t RasterThreadLimit() {
  const int32_t limit = gThreadLimit.load(std::memory_order_relaxed);
  return limit > 0 ? limit : std::max(1, GetLogicalProcessorCount());
}

void SetRasterThreadLimit(int32_t threads) { gThreadLimit.store(std::max(0, threads), std::memory_order_relaxed); }

void PxRunRowBands(int32_t count, int32_t threads, const TRowBandWork& work, const TRowDone& afterRow) {
  if (count <= 0) return;
  threads = std::max(1, threads);
  if (!afterRow) {
    RunBands(0, count, threads, work);
    return;
  }
  const int32_t chunk = threads == 1 ? 1 : std::max(threads, (count + kProgressChunks - 1) / kProgressChunks);
  for (int32_t first = 0; first < count; first += chunk) {
    const int32_t last = std::min(count, first + chunk);
    RunBands(first, last, threads, work);
    for (int32_t row = first; row < last; ++row) afterRow(row);
  }
}

}  // namespace raster
