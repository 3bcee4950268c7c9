/*
 * Drives a file buffer through its whole life: allocation on disk or in memory, views taken with
 * Map and given back with UnMap, copies to a stream or another buffer, and release. A view is a
 * private copy, so data reaches the buffer only when a view with write access is released, and the
 * order of releases decides what stays. The block allocator is exercised separately for its source
 * tag, alignment and zero fill.
 */
#include "raster/core/PxFileBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>

#include "platform/SystemInfo.h"

using namespace raster;

namespace {

// Records the size of every write that reaches it.
class PieceRecorder : public TPxMemoryStream {
 public:
  // The size is noted before forwarding, so the list holds what was asked for, whatever the base
  // accepts.
  int64_t Write(const void* b, int64_t n) override {
    pieces.push_back(n);
    return TPxMemoryStream::Write(b, n);
  }
  std::vector<int64_t> pieces;
};

TEST(FileBuffer, TemporaryFileIsNamedSizedAndLeavesNothingBehind) {
  TPxFileBuffer buffer;
  ASSERT_TRUE(buffer.AllocateFile(100, "IMG", true));
  const std::string folder = platform::TempFolder();
  // The folder is pasted into the pattern with nothing added, so TempFolder must end with its
  // separator.
  EXPECT_TRUE(std::regex_match(buffer.FileName(), std::regex(folder + "IMG-[0-9A-F]{8}\\.tmp"))) << buffer.FileName();
  EXPECT_EQ(buffer.Store()->Size(), 100);
  // The file is unlinked as soon as it is open: a crash cannot leave it behind.
  EXPECT_FALSE(std::filesystem::exists(buffer.FileName()));
  buffer.DeAllocate();
  EXPECT_FALSE(buffer.IsAllocated());
}

TEST(FileBuffer, ViewsCopyOnMapAndWriteBackOnlyWithWriteAccess) {
  for (bool disk : {true, false}) {
    TPxFileBuffer buffer;
    ASSERT_TRUE(buffer.AllocateFile(64, "IMG", disk));
    uint8_t* w = buffer.Map(8, 4, TPxDataAccess::pxdWrite);
    EXPECT_EQ(w[0], 0) << "a write-only view starts zeroed, never with old heap bytes";
    std::memcpy(w, "ABCD", 4);
    buffer.UnMap(w);

    uint8_t* r = buffer.Map(8, 4, TPxDataAccess::pxdRead);
    EXPECT_EQ(std::memcmp(r, "ABCD", 4), 0);
    // This changes the private copy alone; the 'A' found at the end shows that it never reached
    // the buffer.
    r[0] = 'x';
    buffer.UnMap(r);  // read-only: nothing written back

    // Both views start as "ABCD" and become "A1CD" and "A2CD". Each release writes its whole
    // range, so the second also overwrites the '1'.
    uint8_t* first = buffer.Map(8, 4, TPxDataAccess::pxdReadWrite);
    uint8_t* second = buffer.Map(8, 4, TPxDataAccess::pxdReadWrite);
    first[1] = '1';
    second[1] = '2';
    buffer.UnMap(first);
    buffer.UnMap(second);  // released last, so it wins
    uint8_t* check = buffer.Map(8, 4, TPxDataAccess::pxdRead);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(check), 4), "A2CD") << disk;
    // UnMap wants the exact address Map returned; one inside a view throws and releases nothing.
    EXPECT_THROW(buffer.UnMap(check + 1), EPxStreamError);
    buffer.UnMapAll();
    EXPECT_EQ(buffer.ViewCount(), 0u);
  }
}

TEST(FileBuffer, CopiesGoInPiecesOfOneMebibyte) {
  TPxFileBuffer buffer;
  ASSERT_TRUE(buffer.AllocateFile(2500000, "IMG", true));
  PieceRecorder out;
  buffer.CopyTo(out, 0, 2500000);
  // 2500000 - 2 * 1048576 = 402848, so the last piece is the short remainder.
  EXPECT_EQ(out.pieces, (std::vector<int64_t>{1048576, 1048576, 402848}));

  TPxFileBuffer other;
  ASSERT_TRUE(other.AllocateFile(2500000, "IMG", true));
  uint8_t* v = buffer.Map(2400000, 3, TPxDataAccess::pxdWrite);
  std::memcpy(v, "xyz", 3);
  buffer.CopyTo(other, 0, 2500000);  // releases (writes back) the open view first
  uint8_t* got = other.Map(2400000, 3, TPxDataAccess::pxdRead);
  EXPECT_EQ(std::memcmp(got, "xyz", 3), 0);
}

TEST(FileBuffer, AnImpossibleSizeFailsCleanly) {
  TPxFileBuffer buffer;
  // A failed allocation returns false and leaves the buffer unallocated, so the same object can
  // try again.
  EXPECT_FALSE(buffer.AllocateFile(-1, "IMG", true));
  EXPECT_FALSE(buffer.AllocateFile(int64_t(1) << 62, "IMG", true));
  EXPECT_FALSE(buffer.IsAllocated());
}

TEST(MemoryBlocks, TaggedBlocksComeFromTheRightSourceZeroFilled) {
  struct {
    int64_t bytes;
    int tag;
  } cases[] = {{1, 0},       {1048575, 0}, {1048576, 1}, {(2 << 20) - 17, 1}, {(2 << 20) - 16, 1},
               {2 << 20, 1}, {5000000, 1}};
  for (const auto& c : cases) {
    // A block handed back dirty must come back zero-filled at every byte, however it is reused.
    for (int round = 0; round < 2; ++round) {
      void* p = PxBlockAlloc(c.bytes);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(PxBlockTag(p), c.tag) << c.bytes;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      auto* bytes = static_cast<uint8_t*>(p);
      const auto end = bytes + c.bytes;
      EXPECT_EQ(std::find_if(bytes, end, [](uint8_t b) { return b != 0; }), end) << c.bytes << " round " << round;
      std::fill(bytes, end, uint8_t(0xA5));
      // The pointer is passed by reference and reset to null by the call.
      PxBlockFree(p);
      EXPECT_EQ(p, nullptr);
    }
  }
  EXPECT_EQ(PxBlockAlloc(0), nullptr);
  EXPECT_EQ(PxBlockAlloc(-5), nullptr);
  void* g = PxGlobalAlloc(INT64_MAX);
  EXPECT_EQ(g, nullptr);
}

}  // namespace
