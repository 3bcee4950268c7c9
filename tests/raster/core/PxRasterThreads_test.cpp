/*
 * Checks how work is spread over threads: rows handed to workers, rows in bands, and numbered jobs
 * whose results are delivered in order. Work may finish in any order, while reports arrive in
 * sequence, and an exception in a callback is rethrown to the caller. The thread limit is shared
 * by the whole process, so a test that changes it sets it back to 0 at the end; a scope overrides
 * it for encoding on its own thread only.
 */
#include "raster/core/PxRasterThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace raster;

namespace {

TEST(RasterThreadLimit, DefaultsToTheCoresAndCanBeLowered) {
  const int32_t cores = RasterThreadLimit();
  EXPECT_GE(cores, 1);
  SetRasterThreadLimit(1);
  EXPECT_EQ(RasterThreadLimit(), 1);
  // Zero drops the override and brings the default back.
  SetRasterThreadLimit(0);
  EXPECT_EQ(RasterThreadLimit(), cores);
}

TEST(RowWorkers, EveryRowRunsOnceAndIsReportedInOrder) {
  for (int32_t threads : {1, 3, 8, 50}) {
    std::vector<std::atomic<int>> runs(37);
    std::atomic<int> workers{0};
    std::vector<int32_t> reported;
    PxRunRowWorkers(
        37, threads,
        [&] {
          // The factory runs once per worker, and no more workers are made than there are rows: 50
          // threads for 37 rows give 37.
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
    PxRunRowBands(100, 4, [&](int32_t first, int32_t) {
      // Four bands of 25 rows put row 60 in the third. The other three account for the 75 calls
      // required below, one for each row.
      if (first == 60) throw std::runtime_error("row 60");
      ++done;
    });
  };
  EXPECT_THROW(run(), std::runtime_error);
  EXPECT_GE(done.load(), 75);  // the bands other than the failing one ran to their end
}

TEST(EncodeThreads, FollowTheRasterLimitUnlessAScopeOfThisThreadSetsThem) {
  SetRasterThreadLimit(3);
  EXPECT_EQ(EncodeThreads(), 3);
  {
    const TEncodeThreadsScope outer(6);
    // The scope may exceed the raster limit of 3; it is not capped by it.
    EXPECT_EQ(EncodeThreads(), 6);
    {
      const TEncodeThreadsScope inner(0);  // at least one
      EXPECT_EQ(EncodeThreads(), 1);
    }
    // Leaving the inner scope restores the value of the outer one, not the raster limit.
    EXPECT_EQ(EncodeThreads(), 6);
    int32_t elsewhere = 0;
    std::thread([&] { elsewhere = EncodeThreads(); }).join();
    EXPECT_EQ(elsewhere, 3);  // another thread keeps the limit
  }
  EXPECT_EQ(EncodeThreads(), 3);
  SetRasterThreadLimit(0);
}

TEST(Jobs, EveryJobRunsOnceAndIsDeliveredInOrderOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  for (int32_t threads : {1, 2, 8, 100}) {
    std::vector<std::atomic<int>> runs(53);
    std::vector<int32_t> delivered;
    bool elsewhere = false;
    PxRunJobs(
        53, threads,
        [&](int32_t job) {
          // Jobs of uneven length, so that they end out of order.
          volatile uint64_t spin = 0;
          // Jobs 0, 7, 14 and so on do not spin at all while job 6 takes 120000 rounds; volatile
          // keeps the loop from being optimised away.
          for (int i = 0; i < (job % 7) * 20000; ++i) spin = spin + uint64_t(i);
          ++runs[size_t(job)];
        },
        [&](int32_t job) {
          elsewhere = elsewhere || std::this_thread::get_id() != caller;
          EXPECT_EQ(runs[size_t(job)].load(), 1);  // delivered only once it ended
          delivered.push_back(job);
        });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << threads;
    ASSERT_EQ(delivered.size(), 53u) << threads;
    for (int32_t i = 0; i < 53; ++i) EXPECT_EQ(delivered[size_t(i)], i);
    EXPECT_FALSE(elsewhere);
  }
  // With no jobs the callback is never called, and the delivery callback may be left out.
  PxRunJobs(0, 4, [](int32_t) { FAIL(); });
}

TEST(Jobs, AFailureStopsTheRestAndReachesTheCaller) {
  for (const int32_t threads : {1, 4}) {
    for (const bool inDelivery : {false, true}) {
      std::atomic<int> started{0};
      std::vector<int32_t> delivered;
      auto run = [&] {
        PxRunJobs(
            1000, threads,
            [&](int32_t job) {
              ++started;
              if (!inDelivery && job == 10) throw std::runtime_error("job 10");
            },
            [&](int32_t job) {
              if (inDelivery && job == 10) throw std::runtime_error("delivery 10");
              delivered.push_back(job);
            });
      };
      EXPECT_THROW(run(), std::runtime_error) << inDelivery;
      // A failed job is not delivered, and neither is a later one that had already finished.
      for (const int32_t job : delivered) EXPECT_LT(job, 10) << inDelivery;
      // On one thread nothing starts after the job or delivery that failed.
      if (threads == 1) {
        // Jobs 0 to 10 make 11 starts. This holds for a failing delivery too, since one thread
        // delivers each job before starting the next.
        EXPECT_EQ(started.load(), 11) << inDelivery;
      }
    }
  }
}

}  // namespace
