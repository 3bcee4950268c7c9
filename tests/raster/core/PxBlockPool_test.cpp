#include "raster/core/PxBlockPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "raster/core/PxBitmap.h"
#include "raster/core/PxFileBuffer.h"

using namespace raster;

namespace {

constexpr int64_t kMiB = int64_t(1) << 20;

// Starts and ends each test with an empty pool and the default cap.
class BlockPool : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPxBlockPoolCap(0);
    PxBlockPoolTrim();
  }
  void TearDown() override {
    SetPxBlockPoolCap(0);
    PxBlockPoolTrim();
  }
};

// A freed block of bytes `first`, then a request of `second` bytes: whether the second
// got the first one's block.
bool Reused(int64_t first, int64_t second) {
  void* a = PxBlockAlloc(first);
  const void* where = a;
  std::memset(a, 0x5A, size_t(first));
  PxBlockFree(a);
  void* b = PxBlockAlloc(second);
  const bool same = b == where;
  PxBlockFree(b);
  PxBlockPoolTrim();
  return same;
}

TEST_F(BlockPool, AFreedLargeBlockServesTheNextRequestOfAboutItsSize) {
  struct {
    int64_t First, Second;
    bool Same;
  } cases[] = {
      {72 * kMiB, 72 * kMiB, true},       // the next picture of the batch
      {72 * kMiB, 70 * kMiB, true},       // a little smaller
      {72 * kMiB, 40 * kMiB, false},      // much smaller: the big block is not pinned by it
      {8 * kMiB, 11 * kMiB, false},       // larger than the block
      {3 * kMiB, 3 * kMiB, true},         // the smallest pooled size
  };
  for (const auto& c : cases) EXPECT_EQ(Reused(c.First, c.Second), c.Same) << c.First << " then " << c.Second;
  // Small blocks come from the heap and never enter the pool.
  void* small = PxBlockAlloc(kMiB / 2);
  PxBlockFree(small);
  EXPECT_EQ(PxBlockPoolIdleBytes(), 0);
}

TEST_F(BlockPool, IdleBlocksStayWithinTheCapAndTrimReturnsThemAll) {
  void* a = PxBlockAlloc(10 * kMiB);
  void* b = PxBlockAlloc(10 * kMiB);
  void* c = PxBlockAlloc(30 * kMiB);
  const void* keptB = b;
  SetPxBlockPoolCap(25 * kMiB);
  PxBlockFree(a);
  PxBlockFree(b);  // a and b fit together
  EXPECT_GE(PxBlockPoolIdleBytes(), 20 * kMiB);
  EXPECT_LE(PxBlockPoolIdleBytes(), 25 * kMiB);
  PxBlockFree(c);  // larger than the cap: unmapped at once, the idle ones stay
  EXPECT_LE(PxBlockPoolIdleBytes(), 25 * kMiB);
  // Blocks are mapped in whole 2 MiB pages: a and b hold 12 MiB each, d 6 MiB.
  SetPxBlockPoolCap(19 * kMiB);
  void* d = PxBlockAlloc(4 * kMiB);
  PxBlockFree(d);  // makes room by dropping the longest idle block (a), keeps b
  EXPECT_EQ(PxBlockPoolIdleBytes(), 18 * kMiB);
  void* again = PxBlockAlloc(10 * kMiB);
  EXPECT_EQ(again, keptB);
  PxBlockFree(again);
  PxBlockPoolTrim();
  EXPECT_EQ(PxBlockPoolIdleBytes(), 0);
  SetPxBlockPoolCap(1);  // keeps nothing
  void* e = PxBlockAlloc(4 * kMiB);
  PxBlockFree(e);
  EXPECT_EQ(PxBlockPoolIdleBytes(), 0);
}

// The next picture of a task gets the block of the one before, and not one byte of it.
TEST_F(BlockPool, ARasterInAReusedBlockStartsWithZeroesOnly) {
  struct {
    int32_t Width, Height;
    TPxPixelFormat Format;
  } next[] = {{3000, 2000, px24RGB}, {2999, 1999, px24RGB}, {2000, 3000, px24RGB}, {6000, 3000, px8g}};
  for (const auto& n : next) {
    const uint8_t* first = nullptr;
    {
      TPxBitmap picture(3000, 2000, px24RGB);
      ASSERT_FALSE(picture.IsEmpty());
      for (int32_t y = 0; y < picture.Height(); ++y) std::memset(picture.GetScanline(y), 0xC3, size_t(picture.RowLen()));
      first = picture.GetScanline(picture.Height() - 1);
    }
    TPxBitmap following(n.Width, n.Height, n.Format);
    ASSERT_FALSE(following.IsEmpty());
    EXPECT_EQ(following.GetScanline(following.Height() - 1), first) << n.Width << "x" << n.Height;
    bool clean = true;
    for (int32_t y = 0; y < following.Height() && clean; ++y) {
      const uint8_t* row = following.GetScanline(y);
      clean = std::all_of(row, row + following.RowLen(), [](uint8_t b) { return b == 0; });
    }
    EXPECT_TRUE(clean) << n.Width << "x" << n.Height;
  }
}

}  // namespace
