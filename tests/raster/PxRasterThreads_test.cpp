/*
 * Checks the raster thread limit and the two row runners: PxRunRowWorkers, which builds a worker
 * per thread and reports rows, and PxRunRowBands, which must pass on an exception.
 */
#include "raster/PxRasterThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace raster;

namespace {

TEST(RasterThreadLimit, DefaultsToTheCoresAndCanBeLowered) {
  const int32_t cores = RasterThreadLimit();
  EXPECT_GE(cores, 1);
  SetRasterThreadLimit(1);
  EXPECT_EQ(RasterThreadLimit(), 1);
  // Zero removes the limit set above and brings the default back.
  SetRasterThreadLimit(0);
  EXPECT_EQ(RasterThreadLimit(), cores);
}

TEST(RowWorkers, EveryRowRunsOnceAndIsReportedInOrder) {
  // With 50 threads for 37 rows only 37 workers are made.
  for (int32_t threads : {1, 3, 8, 50}) {
    std::vector<std::atomic<int>> runs(37);
    std::atomic<int> workers{0};
    std::vector<int32_t> reported;
    PxRunRowWorkers(
        37, threads,
        [&] {
          ++workers;
          return TRowWorker([&](int32_t row) { ++runs[size_t(row)]; });
        },
        [&](int32_t row) { reported.push_back(row); });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << threads;
    EXPECT_EQ(workers.load(), std::min(threads, 37));
    ASSERT_EQ(reported.size(), 37u);
    for (int32_t i = 0; i < 37; ++i) EXPECT_EQ(reported[size_t(i)], i);
  }
}

TEST(RowWorkers, AFailingBandReachesTheCallerAfterTheOthersEnd) {
  std::atomic<int> done{0};
  auto run = [&] {
    // Four bands of 25 rows leave 75 outside the failing one, counted one call per row.
    PxRunRowBands(100, 4, [&](int32_t first, int32_t) {
      if (first == 60) throw std::runtime_error("row 60");
      ++done;
    });
  };
  EXPECT_THROW(run(), std::runtime_error);
  EXPECT_GE(done.load(), 75);  // the bands other than the failing one ran to their end
}

}  // namespace
