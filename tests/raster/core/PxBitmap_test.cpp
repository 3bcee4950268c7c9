/*
 * Exercises TPxBitmap through its storage places (memory, fragments, file, TBitmap) and checks
 * that size, pixels, palette and alpha plane survive allocating, copying, resizing and moving.
 * Most large-raster tests write a known pattern with FillRows, change the raster or its storage,
 * then read it back with RowsIntact. A MinFileSize of 1, set before Allocate, is how the tests
 * force file storage. Some tests change process-wide settings (the largest block, the decode
 * limits, PxFileFallback) and must put them back, or later tests would run under them.
 */
#include "raster/core/PxBitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/SystemInfo.h"
#include "raster/core/PxLimits.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

using namespace raster;

namespace {

constexpr TPxPixelFormat kAllFormats[] = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};

// The byte wraps modulo 256, and as 7 is odd the values repeat only every 256 rows, so swapped or
// shifted neighbours show up. Row 0 gives 3, row 1 gives 10, and row 219 gives 0 (1536 modulo
// 256).
uint8_t RowByte(int32_t y) { return uint8_t(y * 7 + 3); }

void FillRows(TPxBitmap& b) {
  // The fill covers RowLen, not just the pixels, so alignment padding carries the pattern too and
  // RowsIntact can check it.
  for (int32_t y = 0; y < b.Height(); ++y) std::memset(b.GetScanline(y), RowByte(y), size_t(b.RowLen()));
  b.ReleaseScanline();
}

// Every row holds its own byte; rows are checked whole where small, sampled where large.
::testing::AssertionResult RowsIntact(TPxBitmap& b, int32_t rows = -1) {
  // A negative count, the default, stands for the full height.
  if (rows < 0) rows = b.Height();
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = b.GetScanline(y);
    if (!row) return ::testing::AssertionFailure() << "no row " << y;
    // A stride of 997 leaves remainder 1 when divided by 3, so samples of a 24-bit row fall on
    // each colour byte in turn. A row of 18000 bytes gets 19 samples, the last at byte 17946.
    for (int32_t x = 0; x < b.RowLen(); x += b.RowLen() > 4096 ? 997 : 1)
      if (row[x] != RowByte(y)) return ::testing::AssertionFailure() << "row " << y << " byte " << x;
    // The stride usually steps past the final byte, so it is checked separately; a row cut short
    // would otherwise pass.
    if (row[b.RowLen() - 1] != RowByte(y)) return ::testing::AssertionFailure() << "row " << y << " end";
  }
  return ::testing::AssertionSuccess();
}

bool AllZero(TPxBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < b.RowLen(); ++x)
      if (row[x]) return false;
  }
  return true;
}

// Limits the block size for one scope, so the limit is lifted even when a failed ASSERT leaves the
// test early. The destructor sets -1 rather than the previous value, so an inner instance would
// also end the limit of an outer one.
class LargestBlock {
 public:
  explicit LargestBlock(int64_t bytes) { test_hooks::SetLargestMemoryBlock(bytes); }
  ~LargestBlock() { test_hooks::SetLargestMemoryBlock(-1); }
};

TEST(PxBitmap, TwentyFourMegapixelsInEveryFormatInMemoryAndInAFile) {
  for (TPxPixelFormat f : kAllFormats) {
    for (bool inFile : {false, true}) {
      SCOPED_TRACE(std::string(PxPixelFormatName(f)) + (inFile ? " file" : " memory"));
      TPxBitmap b;
      if (inFile) b.SetMinFileSize(1);
      ASSERT_TRUE(b.Allocate(6000, 4000, f));
      EXPECT_EQ(b.Location(), inFile ? pxFile : pxMemory);
      EXPECT_EQ(b.BitCount(), PxBitCount(f));
      // Rows are padded to 32 bits: 6000 bilevel pixels need 750 bytes and take 752, while 6000
      // 24-bit pixels take exactly 18000.
      EXPECT_EQ(b.RowLen(), CalcRowLength(6000, PxBitCount(f), 32));
      EXPECT_EQ(b.PaletteLength(), f == px8p ? 256 : 0);
      FillRows(b);
      EXPECT_TRUE(RowsIntact(b));
      TPxBitmap copy;
      // The threshold has to match before Assign, because the copy's location is expected to equal
      // the source's.
      copy.SetMinFileSize(b.MinFileSize());
      copy.Assign(b);
      EXPECT_EQ(copy.Location(), b.Location());
      EXPECT_TRUE(RowsIntact(copy));
      TPxBitmap target;
      copy.SwitchTo(target);
      EXPECT_TRUE(copy.IsEmpty());
      EXPECT_TRUE(RowsIntact(target));
    }
  }
}

TEST(PxBitmap, FreshStorageIsZeroInEveryPlace) {
  struct {
    const char* name;
    int64_t largestBlock;
    bool file;
  } places[] = {{"block", -1, false}, {"fragments", 20 << 20, false}, {"file", -1, true}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    LargestBlock limit(p.largestBlock);
    TPxBitmap b;
    if (p.file) b.SetMinFileSize(1);
    ASSERT_TRUE(b.Allocate(3000, 2000, px24RGB));
    // AllZero reads whole rows, so padding bytes must be zero as well as pixels.
    EXPECT_TRUE(AllZero(b));
    TPxBitmap palette(4, 4, px8p);
    EXPECT_EQ(palette.GetPaletteEntry(255), TRGB{});
  }
}

TEST(PxBitmap, SizesOutsideTheLimitsAreRefusedWithNothingAllocated) {
  // A temporary folder of its own: tests running beside this one leave and take files in the shared one.
  testsupport::ScratchDir tmp;
  const testsupport::ScopedEnv privateTemp("TMPDIR", tmp.Path().string());
  const std::string folder = platform::TempFolder();
  // Counted before the refusals, so that a file left behind by a refused Allocate shows as a
  // difference at the end.
  const auto before = testsupport::FilesStartingWith(folder, "IMG-").size();
  // The cases cover zero and negative sides, one side too long, and products too large. With
  // INT32_MAX on both sides at six bytes a pixel, the byte count would not even fit in a signed
  // 64-bit integer.
  struct {
    int32_t w, h;
  } refused[] = {{0, 10}, {10, -1}, {65536, 1}, {1, 70000}, {40000, 40000}, {INT32_MAX, INT32_MAX}};
  for (const auto& c : refused) {
    for (bool inFile : {false, true}) {
      TPxBitmap b;
      if (inFile) b.SetMinFileSize(1);
      // Attached before the call to show that a refused Allocate also drops an alpha plane the
      // raster already had.
      b.SetAlphaChannel(TPxBitmap::CreateAsAlphaChannel(2, 2, pxMemory));
      EXPECT_FALSE(b.Allocate(c.w, c.h, px48RGB)) << c.w << "x" << c.h;
      EXPECT_TRUE(b.IsEmpty());
      EXPECT_EQ(b.Width(), 0);
      EXPECT_FALSE(b.HasAlphaChannel());
      EXPECT_EQ(b.GetScanline(0), nullptr);
      EXPECT_FALSE(b.FileBuffer().IsAllocated());
    }
  }
  EXPECT_EQ(testsupport::FilesStartingWith(folder, "IMG-").size(), before);

  // 100 x 50 meets the limit of 5000 exactly and is accepted, 100 x 51 makes 5100 and is refused,
  // and a width of 101 is refused although it has only 101 pixels.
  SetPxDecodeLimits({100, 5000, 1 << 20});
  EXPECT_TRUE(TPxBitmap(100, 50, px8g).Width() == 100);
  EXPECT_TRUE(TPxBitmap(100, 51, px8g).IsEmpty());
  EXPECT_TRUE(TPxBitmap(101, 1, px8g).IsEmpty());
  SetPxDecodeLimits({});
}

TEST(PxBitmap, StorageFollowsTheSizeRuleAtMinFileSize) {
  // 100 pixels of 24 bits take 300 bytes a row, already a multiple of 4, so 50 rows make 15000
  // bytes.
  const int64_t exact = CalcRowLength(100, 24, 32) * 50;
  TPxBitmap fresh;
  fresh.SetMinFileSize(exact);
  ASSERT_TRUE(fresh.Allocate(100, 50, px24RGB));
  EXPECT_EQ(fresh.Location(), pxFile) << "a new raster of exactly MinFileSize stays in a file";

  TPxBitmap inMemory(10, 10, px24RGB);
  ASSERT_EQ(inMemory.Location(), pxMemory);
  inMemory.SetMinFileSize(exact);
  ASSERT_TRUE(inMemory.Allocate(100, 50, px24RGB));
  EXPECT_EQ(inMemory.Location(), pxMemory) << "a raster in memory of exactly MinFileSize stays there";

  // With the threshold at 14999 the 15000 bytes exceed it, so the request to return to memory
  // leaves the raster in its file.
  inMemory.SetMinFileSize(exact - 1);
  inMemory.SetLocation(pxFile);
  inMemory.SetLocation(pxMemory);
  EXPECT_EQ(inMemory.Location(), pxFile) << "too large for memory";
}

TEST(PxBitmap, FragmentsAndTheFileAreFallbacksWhenNoBlockCanBeHad) {
  {
    // The raster needs 72,000,000 bytes and a block may hold 20,971,520, so four fragments are
    // needed. Memory() is null because no single block holds all rows.
    LargestBlock limit(20 << 20);
    TPxBitmap b(6000, 4000, px24RGB);
    EXPECT_EQ(b.Location(), pxMemory);
    EXPECT_EQ(b.FragmentsCount(), 4);
    EXPECT_EQ(b.Memory(), nullptr);
    FillRows(b);
    EXPECT_TRUE(RowsIntact(b));
  }
  {
    // At 1 MiB a block the raster would need 69 pieces; it goes to a file instead. With
    // PxFileFallback off as well, the constructor leaves an empty raster.
    LargestBlock limit(1 << 20);
    TPxBitmap b(6000, 4000, px24RGB);
    EXPECT_EQ(b.Location(), pxFile);
    PxFileFallback = false;
    TPxBitmap none(6000, 4000, px24RGB);
    EXPECT_TRUE(none.IsEmpty());
    PxFileFallback = true;
  }
}

TEST(PxBitmap, AllocateWithTheSameArgumentsKeepsThePixelsUntilAnAssign) {
  TPxBitmap b(8, 8, px8g);
  b.FillBytes(7);
  // Repeating the current size and format must not clear the raster, so the 7 written above is
  // still there.
  ASSERT_TRUE(b.Allocate(8, 8, px8g));
  EXPECT_EQ(b.GetScanline(3)[3], 7);
  TPxBitmap other(8, 8, px8g);
  b.Assign(other);
  ASSERT_TRUE(b.Allocate(8, 8, px8g));
  EXPECT_EQ(b.GetScanline(3)[3], 0);
}

TEST(PxBitmap, FormatThenWidthThenHeightAllocates) {
  TPxBitmap b;
  b.SetPixelFormat(px24RGB);
  b.SetWidth(30);
  // Format and width alone allocate nothing; storage appears once the height is known too.
  EXPECT_TRUE(b.IsEmpty());
  b.SetHeight(20);
  EXPECT_FALSE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 30);
  EXPECT_EQ(b.Height(), 20);
  EXPECT_EQ(b.PixelFormat(), px24RGB);
}

TEST(PxBitmap, ResizingKeepsTheTopLeftPixelsPaletteAndAlpha) {
  for (bool inFile : {false, true}) {
    TPxBitmap b;
    if (inFile) b.SetMinFileSize(1);
    ASSERT_TRUE(b.Allocate(10, 6, px8p));
    // Each value encodes its position as y * 10 + x, so row 2, column 3 must still read 23 after
    // both cuts.
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 10; ++x) b.GetScanline(y)[x] = uint8_t(y * 10 + x);
    b.SetPaletteEntry(5, {1, 2, 3});
    b.AlphaChannel()->GetScanline(1)[2] = 77;
    b.SetWidth(4);
    b.SetHeight(3);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(b.GetScanline(2)[3], 23);
    EXPECT_EQ(b.GetScanline(0)[0], 0);
    EXPECT_EQ(b.GetPaletteEntry(5), (TRGB{1, 2, 3}));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->Width(), 4);
    EXPECT_EQ(b.AlphaChannel()->Height(), 3);
    EXPECT_EQ(b.AlphaChannel()->GetScanline(1)[2], 77);
  }
}

TEST(PxBitmap, GrowingKeepsThePixelsAndGivesTheNewAreaZero) {
  for (bool inFile : {false, true})
    for (TPxPixelFormat f : {px1g, px8g, px24RGB, px48RGB}) {
      SCOPED_TRACE(testing::Message() << PxPixelFormatName(f) << (inFile ? " file" : ""));
      TPxBitmap b;
      if (inFile) b.SetMinFileSize(1);
      ASSERT_TRUE(b.Allocate(3, 2, f));
      const int64_t oldBytes = (int64_t(3) * b.BitCount() + 7) / 8;
      // Padding is set to 0xFF on purpose: a 3-pixel grey row has 4 bytes, and its fourth becomes
      // a real pixel when the row widens, where it must read zero.
      for (int32_t y = 0; y < 2; ++y) std::memset(b.GetScanline(y), 0xFF, size_t(b.RowLen()));
      b.ReleaseScanline();
      b.SetWidth(40);
      b.SetHeight(5);
      ASSERT_EQ(b.Width(), 40);
      ASSERT_EQ(b.Height(), 5);
      const int64_t dataBytes = (int64_t(40) * b.BitCount() + 7) / 8;
      for (int32_t y = 0; y < 5; ++y) {
        const uint8_t* row = b.GetScanline(y);
        for (int64_t i = 0; i < dataBytes; ++i) {
          // Whole old pixels keep their value; padding of the old rows and new pixels are zero.
          const bool old = y < 2 && i < oldBytes && (f != px1g || i == 0);
          // Three old bilevel pixels fill the top three bits of byte 0, giving 0xE0; the five bits
          // after them belong to new pixels.
          const uint8_t expected = !old ? 0 : f == px1g ? 0xE0 : 0xFF;
          ASSERT_EQ(row[i], expected) << "row " << y << " byte " << i;
        }
      }
      b.ReleaseScanline();
    }
}

TEST(PxBitmap, RowAddressingUnderBothOrigins) {
  TPxBitmap b(4, 3, px8g);
  EXPECT_EQ(b.GetRow(0), b.GetScanline(0));
  EXPECT_EQ(b.Memory(), b.GetScanline(2)) << "one block stores the bottom row first";
  b.GetScanline(0)[0] = 11;
  b.GetScanline(2)[0] = 33;
  b.SetOrigin(pxboTOPLEFT);
  EXPECT_EQ(b.GetScanline(0)[0], 11) << "the picture keeps its orientation";
  // GetRow follows the origin while GetScanline counts from the picture's top, so with three rows
  // GetRow(0) now meets GetScanline(2).
  EXPECT_EQ(b.GetRow(0), b.GetScanline(2));
  EXPECT_EQ(b.Memory(), b.GetScanline(0));

  TPxBitmap f;
  f.SetMinFileSize(1);
  ASSERT_TRUE(f.Allocate(4, 3, px8g));
  f.GetScanline(0)[0] = 11;
  f.SetOrigin(pxboTOPLEFT);
  // Two rows of a file raster are held at once, and both pointers must stay usable until their
  // FreeRow calls. Row 2 is the picture's top row, hence the 11.
  uint8_t* held0 = f.GetRow(0);
  uint8_t* held2 = f.GetRow(2);
  EXPECT_EQ(held2[0], 11);
  held0[1] = 99;
  f.FreeRow(0);
  f.FreeRow(2);
  EXPECT_EQ(f.GetScanline(2)[1], 99);
}

TEST(PxBitmap, AlphaPlaneLife) {
  TPxBitmap b(5, 4, px24RGB);
  EXPECT_FALSE(b.HasAlphaChannel());
  // The first AlphaChannel() call creates the plane, filled with 255, whereas HasAlphaChannel()
  // only asks. A plane has no alpha plane of its own.
  TPxBitmap* a = b.AlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->Full());
  EXPECT_TRUE(a->IsAlpha());
  EXPECT_EQ(a->PixelFormat(), px8g);
  EXPECT_EQ(a->GetScanline(3)[4], 255);
  EXPECT_EQ(a->AlphaChannel(), nullptr);
  a->GetScanline(0)[0] = 9;

  TPxBitmap keeps(5, 4, px8g);
  keeps.AlphaChannel();
  TPxBitmap plain(5, 4, px24RGB);
  keeps.AssignImage(plain);
  EXPECT_TRUE(keeps.HasAlphaChannel()) << "AssignImage keeps its own alpha plane";
  keeps.Assign(plain);
  EXPECT_FALSE(keeps.HasAlphaChannel()) << "Assign from a source without alpha drops it";
  keeps.Assign(b);
  ASSERT_TRUE(keeps.HasAlphaChannel());
  EXPECT_EQ(keeps.AlphaChannel()->GetScanline(0)[0], 9);
}

TEST(PxBitmap, SwitchToHandsEverythingOver) {
  TPxBitmap b;
  b.SetMinFileSize(1);
  ASSERT_TRUE(b.Allocate(16, 16, px8p));
  b.SetPaletteEntry(1, {4, 5, 6});
  b.AlphaChannel();
  FillRows(b);
  // The target starts with other contents, which the handover must replace completely.
  TPxBitmap t(3, 3, px24RGB);
  b.SwitchTo(t);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.PixelFormat(), pxnull);
  EXPECT_EQ(b.Location(), pxFile);
  EXPECT_EQ(b.PaletteLength(), 0);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(t.PixelFormat(), px8p);
  EXPECT_EQ(t.Location(), pxFile);
  EXPECT_EQ(t.GetPaletteEntry(1), (TRGB{4, 5, 6}));
  EXPECT_TRUE(t.HasAlphaChannel());
  EXPECT_TRUE(RowsIntact(t));
}

TEST(PxBitmap, AlignmentAndLocationChangesKeepThePicture) {
  TPxBitmap b(5, 3, px24RGB);
  FillRows(b);
  b.SetBitAlignment(8);
  EXPECT_EQ(b.BitAlignment(), 8);
  // Five 24-bit pixels take 15 bytes; 32-bit alignment would pad them to 16.
  EXPECT_EQ(b.RowLen(), 15);
  EXPECT_TRUE(RowsIntact(b));
  b.SetMinFileSize(1);
  b.SetLocation(pxFile);
  EXPECT_EQ(b.Location(), pxFile);
  EXPECT_TRUE(RowsIntact(b));
  b.SetBitAlignment(32);
  EXPECT_EQ(b.BitAlignment(), 8) << "file storage keeps its alignment";
  b.SetLocation(pxTBitmap);
  EXPECT_EQ(b.Location(), pxTBitmap);
  EXPECT_TRUE(RowsIntact(b));
  EXPECT_EQ(b.VclBitmap().PixelFormat(), TPixelFormat::pf24bit);
  // The threshold is raised first, since a raster larger than MinFileSize is not let into memory.
  b.SetMinFileSize(PxComputeMinFileSize());
  b.SetLocation(pxMemory);
  EXPECT_TRUE(RowsIntact(b));

  TPxBitmap deep;
  // A TBitmap has no form for 48-bit pixels, so Allocate fails instead of choosing another place.
  deep.SetLocation(pxTBitmap);
  EXPECT_FALSE(deep.Allocate(10, 10, px48RGB));
  EXPECT_TRUE(deep.IsEmpty());
}

TEST(PxBitmap, CallersMemoryIsWrappedOrCopied) {
  std::vector<uint8_t> pixels = {1, 2, 3, 0, 4, 5, 6, 0};  // two rows of 3 bytes, row length 4, top row first
  TPxBitmap wrap;
  wrap.EncapsulateMemory(pixels.data(), 3, 2, px8g, true, pxboTOPLEFT);
  EXPECT_TRUE(wrap.EncapsulatedFromMemory());
  EXPECT_EQ(wrap.GetScanline(0), pixels.data());
  // Row 1 starts at byte 4, after the padding byte of row 0. The write reaches the caller's
  // vector, which therefore has to outlive the wrapper.
  wrap.GetScanline(1)[0] = 40;
  EXPECT_EQ(pixels[4], 40);

  TPxBitmap copy;
  copy.CopyFromMemory(pixels.data(), 3, 2, px8g, pxboTOPLEFT, 4);
  EXPECT_FALSE(copy.EncapsulatedFromMemory());
  EXPECT_EQ(copy.GetScanline(0)[2], 3);
  EXPECT_EQ(copy.GetScanline(1)[0], 40);
}

}  // namespace
