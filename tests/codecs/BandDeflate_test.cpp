// The band-by-band zlib stream: what zlib reads back is the data, for every level and
// kind of data across band joins; the bytes do not depend on the threads; an abort
// and a failing row maker stop it.
#include "codecs/BandDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using codecs::DeflateBands;
using codecs::TBandDeflateJob;
using TBytes = std::vector<uint8_t>;

// Rows of one kind of data: noise that hardly compresses, smooth gradients, zeros
// (matches that run up to every band's end), and short repeats.
TBytes Data(const std::string& kind, size_t bytes) {
  TBytes d(bytes);
  std::mt19937 random(7);
  for (size_t i = 0; i < bytes; ++i) {
    if (kind == "noise") d[i] = uint8_t(random());
    else if (kind == "gradient") d[i] = uint8_t((i / 3 + (i % 3) * 40) / 7 + random() % 3);
    else if (kind == "zeros") d[i] = 0;
    else d[i] = uint8_t("tarnowell"[i % 9] + (i / 4096) % 2);
  }
  return d;
}

struct TRun {
  TBytes Stream;
  bool Whole = false;
  std::vector<int32_t> Progress;
};

TRun Deflate(const TBytes& data, int32_t rows, int32_t level, int32_t threads) {
  TBandDeflateJob job;
  job.Rows = rows;
  job.RowBytes = data.size() / size_t(rows);
  job.Level = level;
  job.Threads = threads;
  TRun run;
  job.Progress = [&](int32_t done) { run.Progress.push_back(done); };
  run.Whole = DeflateBands(
      job,
      [&](int32_t first, int32_t last, uint8_t* out) {
        std::memcpy(out, data.data() + size_t(first) * job.RowBytes, size_t(last - first) * job.RowBytes);
      },
      [&](std::span<const uint8_t> piece) { run.Stream.insert(run.Stream.end(), piece.begin(), piece.end()); });
  return run;
}

TBytes Inflate(const TBytes& stream, size_t expected) {
  TBytes out(expected + 16);
  uLongf length = uLongf(out.size());
  if (uncompress(out.data(), &length, stream.data(), uLong(stream.size())) != Z_OK) return {};
  out.resize(length);
  return out;
}

TEST(BandDeflate, ZlibReadsBackEveryLevelAndKindAcrossTheJoins) {
  struct TCase {
    const char* Kind;
    int32_t Rows;
    size_t RowBytes;  // rows x row bytes: several bands but for the last cases
    int32_t Level;
  };
  const TCase cases[] = {
      {"noise", 900, 4001, 5},     {"gradient", 900, 4001, 1}, {"gradient", 1200, 2500, 6},
      {"zeros", 700, 5000, 9},     {"repeats", 1000, 3333, 3}, {"noise", 600, 6000, 0},
      {"gradient", 3, 1500000, 6},  // rows larger than a band: a band each
      {"repeats", 1, 777, 5},       // one row, one band
  };
  for (const TCase& c : cases) {
    const TBytes data = Data(c.Kind, size_t(c.Rows) * c.RowBytes);
    const TRun run = Deflate(data, c.Rows, c.Level, 4);
    const std::string what = std::string(c.Kind) + " level " + std::to_string(c.Level);
    ASSERT_TRUE(run.Whole) << what;
    EXPECT_EQ(Inflate(run.Stream, data.size()), data) << what;
    // The header says what zlib would: deflate with a 32 KB window and a valid check.
    ASSERT_GE(run.Stream.size(), 6u);
    EXPECT_EQ(run.Stream[0], 0x78) << what;
    EXPECT_EQ((run.Stream[0] * 256 + run.Stream[1]) % 31, 0) << what;
    ASSERT_FALSE(run.Progress.empty()) << what;
    EXPECT_EQ(run.Progress.back(), c.Rows) << what;
    EXPECT_TRUE(std::is_sorted(run.Progress.begin(), run.Progress.end())) << what;
  }
}

TEST(BandDeflate, TheBytesDoNotDependOnTheThreads) {
  const TBytes data = Data("gradient", size_t(1500) * 3001);
  const TBytes one = Deflate(data, 1500, 6, 1).Stream;
  EXPECT_EQ(Inflate(one, data.size()), data);
  for (const int32_t threads : {2, 3, 8, 64}) EXPECT_EQ(Deflate(data, 1500, 6, threads).Stream, one) << threads;
}

TEST(BandDeflate, AnAbortOrAFailingRowMakerStops) {
  const TBytes data = Data("noise", size_t(800) * 5000);
  std::atomic<bool> aborting{true};
  TBandDeflateJob job;
  job.Rows = 800;
  job.RowBytes = 5000;
  job.Threads = 4;
  job.Aborting = &aborting;
  int32_t made = 0;
  EXPECT_FALSE(DeflateBands(
      job, [&](int32_t, int32_t, uint8_t*) { ++made; }, [](std::span<const uint8_t>) {}));
  EXPECT_EQ(made, 0);

  aborting = false;
  auto failing = [&] {
    DeflateBands(
        job,
        [&](int32_t first, int32_t last, uint8_t* out) {
          if (first > 0) throw std::runtime_error("no rows");
          std::memset(out, 0, size_t(last - first) * job.RowBytes);
        },
        [](std::span<const uint8_t>) {});
  };
  EXPECT_THROW(failing(), std::runtime_error);
  // Nothing to make: no stream.
  job.Rows = 0;
  EXPECT_FALSE(DeflateBands(
      job, [](int32_t, int32_t, uint8_t*) {}, [](std::span<const uint8_t>) { FAIL(); }));
}

}  // namespace
