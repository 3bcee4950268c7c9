// The GIF LZW coder: round trips at every depth and in interlaced order, the
// sub-block layout, hand-made data (a full table going on without clear, damaged
// codes) and the stream position that tells success from failure.
#include <gtest/gtest.h>

#include <random>

#include "tests/codecs/gif/GifTestSupport.h"

namespace {

using giftest::TCodeBits;

// The generator is seeded by the caller and mt19937 is fully specified, so a failing case repeats
// with the same values. The mask keeps the low bits: bits 2 gives indices 0 to 3, bits 8 the whole
// byte range, which is also the most a uint8_t can hold.
std::vector<uint8_t> Noise(size_t n, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng() & ((1u << bits) - 1));
  return v;
}

// Decodes a coded frame (minimum code size byte onwards) that sits after two
// bytes of something else; answers the bytes the decoder moved by (0: failure).
int64_t Decode(const std::vector<uint8_t>& coded, int w, int h, bool interlaced, std::vector<uint8_t>& out) {
  raster::TPxMemoryStream s;
  s.WriteBuffer(std::vector<uint8_t>{0xAA, 0xBB});
  s.WriteBuffer(coded);
  // Starting at 2 rather than 0 tells a decoder that returns to its own start (answer 0) from one
  // that rewinds the whole stream (answer -2).
  s.SetPosition(2);
  // The 0xEE fill marks pixels the decoder never wrote; the empty data test relies on it.
  out.assign(size_t(w) * size_t(h), 0xEE);
  codecs::DecodeGIFLZW(s, h, w, interlaced, out.data());
  return s.Position() - 2;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& indices, int w, int h, bool interlaced, int bits) {
  raster::TPxMemoryStream s;
  codecs::EncodeGIFLZW(s, h, w, interlaced, indices.data(), bits);
  return s.Bytes();
}

// Minimum code size byte, the codes as sub-blocks, the terminator.
std::vector<uint8_t> Frame(int minCodeSize, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b{uint8_t(minCodeSize)};
  giftest::PutSubBlocks(b, data);
  return b;
}

TEST(GIFLZW, RoundTripsAtEveryDepthInRowAndInterlacedOrder) {
  const struct {
    int w, h, bits;
  } cases[] = {{1, 1, 1}, {9, 5, 1}, {17, 3, 2}, {64, 64, 4}, {300, 200, 8}, {5, 1, 8}, {31, 13, 7}};
  for (const auto& c : cases) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bits " << c.bits << " interlaced " << interlaced);
      const auto indices = Noise(size_t(c.w) * size_t(c.h), c.bits, uint32_t(c.w * 7 + c.bits));
      const auto coded = Encode(indices, c.w, c.h, interlaced, c.bits);
      // One-bit pictures still get a minimum code size of 2, the smallest GIF allows.
      EXPECT_EQ(coded[0], std::max(c.bits, 2));
      std::vector<uint8_t> out;
      EXPECT_EQ(Decode(coded, c.w, c.h, interlaced, out), int64_t(coded.size()));
      EXPECT_EQ(out, indices);
    }
  }
}

TEST(GIFLZW, LongRunsOfOneIndexRoundTripThroughFullTablesAndClears) {
  std::vector<uint8_t> indices(400 * 300, 3);
  // Scattered odd pixels break the runs: i = 997 gives 997 & 0xFF = 229.
  for (size_t i = 0; i < indices.size(); i += 997) indices[i] = uint8_t(i & 0xFF);
  const auto noise = Noise(60000, 8, 5);
  indices.insert(indices.end(), noise.begin(), noise.end());
  // 120000 run pixels and 60000 of noise make 180000, exactly 450 rows of 400; a count that did
  // not divide by 400 would lose its tail in h.
  const int w = 400, h = int(indices.size() / 400);
  const auto coded = Encode(indices, w, h, false, 8);
  std::vector<uint8_t> out;
  EXPECT_EQ(Decode(coded, w, h, false, out), int64_t(coded.size()));
  EXPECT_EQ(out, indices);
}

TEST(GIFLZW, SubBlocksHoldAtMost254BytesAndAFrameOf254BytesIsOneBlock) {
  const auto noise = Noise(4000, 8, 11);
  bool found = false;
  // The coded length depends on the noise, so the pixel count is searched. At 9 bits a code, a
  // clear, 223 single-pixel codes and an end take 2025 bits, which round up to 254 bytes; that
  // lies well inside the range.
  for (size_t n = 150; n < 260 && !found; ++n) {
    const std::vector<uint8_t> indices(noise.begin(), noise.begin() + std::ptrdiff_t(n));
    const auto coded = Encode(indices, int(n), 1, false, 8);
    // Minimum code size byte, length byte, 254 data bytes and terminator: 257 in all.
    if (coded.size() != 1 + 1 + 254 + 1) continue;
    found = true;
    EXPECT_EQ(coded[1], 254);
    EXPECT_EQ(coded.back(), 0);
  }
  // Without this the test would pass having checked nothing if no length matched.
  EXPECT_TRUE(found);
  const auto coded = Encode(noise, 4000, 1, false, 8);
  // The walk starts behind the minimum code size byte and hops from length byte to length byte;
  // stopping on the terminator, at + 1 must be the whole size.
  size_t at = 1, blocks = 0;
  while (coded[at] != 0) {
    EXPECT_LE(coded[at], 254);
    at += coded[at] + 1u;
    ++blocks;
  }
  EXPECT_EQ(at + 1, coded.size());
  EXPECT_GT(blocks, 1u);
}

// The later interlace passes start at rows 4, 2 and 1, all outside a picture one row high, so they
// must add nothing.
TEST(GIFLZW, AnInterlacedSingleRowDecodesInTheFirstPass) {
  const std::vector<uint8_t> row{1, 2, 3, 0, 1};
  const auto coded = Encode(row, 5, 1, true, 2);
  std::vector<uint8_t> out;
  EXPECT_GT(Decode(coded, 5, 1, true, out), 0);
  EXPECT_EQ(out, row);
}

TEST(GIFLZW, ATableThatFillsAndGoesOnWithoutClearDecodes) {
  // With 8 bits the first free code is 258, so 3838 new strings fill the table; 12000 noise pixels
  // supply far more.
  const auto pixels = Noise(120 * 100, 8, 3);
  const auto data = giftest::DeferredClearCodes(pixels, 8);
  std::vector<uint8_t> out;
  const auto coded = Frame(8, data);
  EXPECT_EQ(Decode(coded, 120, 100, false, out), int64_t(coded.size()));
  EXPECT_EQ(out, pixels);
}

// Minimum code sizes of 10 and 11 (12-bit codes from the start at 11): the table fills up to
// its last code, then goes on without a clear code or is cleared at once.
TEST(GIFLZW, MinimumCodeSizesUpTo11UseEveryCodeOfTheTable) {
  // The pixels stay 8-bit although the codes allow more. Strings start at 1026 or 2050, leaving
  // 3070 or 2046 entries to fill.
  const auto pixels = Noise(100 * 100, 8, 17);
  for (int m : {10, 11}) {
    for (auto whenFull : {giftest::TFullTable::GoOn, giftest::TFullTable::ClearAtOnce}) {
      SCOPED_TRACE(testing::Message() << "minimum code size " << m << " clear " << int(whenFull));
      bool filled = false;
      const auto coded = Frame(m, giftest::DeferredClearCodes(pixels, m, whenFull, &filled));
      EXPECT_TRUE(filled);
      std::vector<uint8_t> out;
      EXPECT_EQ(Decode(coded, 100, 100, false, out), int64_t(coded.size()));
      EXPECT_EQ(out, pixels);
    }
  }
}

// At minimum code size 2, clear is 4, end is 5 and the first free code is 6. After clear and 1
// only 6 may come next as a new code, so 7 is out of reach; straight after clear even 6 has no
// string to repeat.
TEST(GIFLZW, DamagedCodesFailAndLeaveTheStreamWhereItWas) {
  const struct {
    const char* what;
    int minCodeSize;
    std::vector<std::pair<int, int>> codes;  // code, size
  } cases[] = {
      {"minimum code size 1", 1, {{2, 2}, {0, 2}, {3, 2}}},
      {"minimum code size 12", 12, {{4096, 13}, {0, 13}, {4097, 13}}},
      {"a code past the next free one", 2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}},
      {"a repeat code with no previous string", 2, {{4, 3}, {6, 3}, {5, 3}}},
      {"end straight after clear with data behind", 2, {{4, 3}, {5, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCodeBits bits;
    // Codes pack from the low bit up: 4, 1, 7, 5 at 3 bits each give 0x0BCC, stored as CC 0B.
    for (const auto& [code, size] : c.codes) bits.Put(code, size);
    std::vector<uint8_t> out;
    EXPECT_EQ(Decode(Frame(c.minCodeSize, bits.Finish()), 4, 1, false, out), 0);
  }
}

TEST(GIFLZW, EmptyDataSucceedsUntouchedAndShortDataKeepsThePixelsItReached) {
  std::vector<uint8_t> out;
  // The terminator follows the minimum code size at once. Both bytes are consumed, which counts as
  // success, unlike the damaged codes that answer 0.
  EXPECT_EQ(Decode({2, 0}, 3, 1, false, out), 2);
  EXPECT_EQ(out, std::vector<uint8_t>(3, 0xEE));

  const auto indices = Noise(64 * 64, 8, 9);
  auto coded = Encode(indices, 64, 64, false, 8);
  coded.resize(coded.size() / 2);  // cut inside a sub-block: no terminator
  EXPECT_EQ(Decode(coded, 64, 64, false, out), int64_t(coded.size()));
  // Only the first row is compared, since how far half the data reaches depends on the coding.
  EXPECT_TRUE(std::equal(indices.begin(), indices.begin() + 64, out.begin()));
}

}  // namespace
