// The TIFF LZW coder: round trips through the table's growth and clears,
// rows that split strings, both fill orders, broken and short strips, short
// writes, and strips of our encoder read back by libtiff's tiffcp.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "imageio/formats/NativeCodecs.h"
#include "raster/core/PxBits.h"
#include "raster/core/PxStream.h"
#include "tests/imageio/TiffBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using codecs::DecodeTIFFLZW;
using codecs::EncodeTIFFLZW;
using Bytes = std::vector<uint8_t>;

struct TAbortFlag {
  std::atomic<bool> Flag{false};
  codecs::TProgressRec Progress;
  TAbortFlag() { Progress.Aborting = &Flag; }
};

// The strip our encoder writes for rows of line bytes.
void Encode(const Bytes& data, int32_t line, raster::TPxStream& out, codecs::TProgressRec& progress) {
  void* id = nullptr;
  for (size_t r = 0; r + size_t(line) <= data.size(); r += size_t(line))
    EncodeTIFFLZW(data.data() + r, line, out, id, progress);
  EncodeTIFFLZW(nullptr, 0, out, id, progress);
  EXPECT_EQ(id, nullptr);
}

Bytes EncodeStrip(const Bytes& data, int32_t line) {
  raster::TPxMemoryStream out;
  TAbortFlag abort;
  Encode(data, line, out, abort.Progress);
  EXPECT_FALSE(abort.Flag.load());
  return out.Bytes();
}

// Decodes rows of line bytes; stops at the first failed row (its index in failedAt).
Bytes DecodeStrip(const Bytes& strip, int32_t line, int32_t rows, int32_t fillOrder = 1, int32_t* failedAt = nullptr) {
  Bytes out;
  void* id = nullptr;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = DecodeTIFFLZW(strip.data(), int64_t(strip.size()), line, id, fillOrder);
    if (row == nullptr) {
      if (failedAt) *failedAt = r;
      break;
    }
    out.insert(out.end(), row, row + line);
  }
  EXPECT_EQ(DecodeTIFFLZW(nullptr, 0, 0, id, fillOrder), nullptr);
  EXPECT_EQ(id, nullptr);
  return out;
}

Bytes Pattern(size_t n, int kind) {
  Bytes b(n);
  std::mt19937 rng(uint32_t(kind + 1));
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: b[i] = uint8_t(rng()); break;               // no repeats: the table fills and clears
      case 1: b[i] = uint8_t(i % 7 == 0 ? rng() : 3); break;  // long strings that cross rows
      default: b[i] = uint8_t((i / 3) % 256); break;      // gradients
    }
  }
  return b;
}

TEST(TIFFLZWTest, EncodedStripsDecodeToTheirRows) {
  struct Case {
    size_t Bytes;
    int Kind;
    int32_t Line;
  };
  // Random data grows the table through 10, 11 and 12 bits and past a clear;
  // repetitive data makes strings longer than a row.
  for (const Case c : {Case{20000, 0, 300}, Case{50000, 1, 17}, Case{30000, 2, 1000}, Case{9, 0, 3}, Case{1, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.Bytes << " bytes, kind " << c.Kind << ", line " << c.Line);
    const Bytes data = Pattern(c.Bytes, c.Kind);
    const Bytes strip = EncodeStrip(data, c.Line);
    const int32_t rows = int32_t(c.Bytes / size_t(c.Line));
    const Bytes back = DecodeStrip(strip, c.Line, rows);
    EXPECT_EQ(back, Bytes(data.begin(), data.begin() + int64_t(rows) * c.Line));
  }
}

TEST(TIFFLZWTest, FillOrderTwoReadsBitReversedBytes) {
  const Bytes data = Pattern(6000, 0);
  Bytes strip = EncodeStrip(data, 100);
  for (uint8_t& b : strip) b = raster::ReversedBits(b);
  EXPECT_EQ(DecodeStrip(strip, 100, 60, 2), data);
}

TEST(TIFFLZWTest, EndOfDataKeepsThePreviousRowBytes) {
  const Bytes data = Pattern(100, 2);
  Bytes strip = EncodeStrip(data, 50);
  // Two rows in the strip, four asked for: the last two repeat the bytes held.
  const Bytes back = DecodeStrip(strip, 50, 4);
  ASSERT_EQ(back.size(), 200u);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 100), data);
  // A strip cut in the middle is read to where it ends, never past it.
  strip.resize(strip.size() / 2);
  EXPECT_EQ(DecodeStrip(strip, 50, 2).size(), 100u);
}

TEST(TIFFLZWTest, BrokenStripsFailTheRow) {
  // 9-bit codes, most significant bit first.
  const auto codes = [](std::initializer_list<uint32_t> list) {
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (uint32_t c : list) {
      acc = acc << 9 | c;
      bits += 9;
      while (bits >= 8) {
        out.push_back(uint8_t(acc >> (bits - 8)));
        bits -= 8;
      }
    }
    if (bits > 0) out.push_back(uint8_t(acc << (8 - bits)));
    return out;
  };
  struct Case {
    const char* What;
    Bytes Strip;
  };
  for (const Case& c : {Case{"a first code that is no literal", codes({300, 65, 66})},
                        Case{"a code past the table after Clear", codes({256, 400})},
                        Case{"the next code as the first after Clear", codes({256, 258})}}) {
    SCOPED_TRACE(c.What);
    int32_t failedAt = -1;
    DecodeStrip(c.Strip, 4, 1, 1, &failedAt);
    EXPECT_EQ(failedAt, 0);
  }
  // Clear, literals and the code being defined (KwKwK) decode.
  EXPECT_EQ(DecodeStrip(codes({256, 65, 258, 257}), 3, 1), (Bytes{65, 65, 65}));
}

// A stream that takes nothing.
class TFullStream : public raster::TPxMemoryStream {
 public:
  int64_t Write(const void*, int64_t) override { return 0; }
};

TEST(TIFFLZWTest, AShortWriteSetsTheAbortFlag) {
  TFullStream full;
  TAbortFlag abort;
  Encode(Pattern(4000, 0), 100, full, abort.Progress);
  EXPECT_TRUE(abort.Flag.load());
}

TEST(TIFFLZWTest, TiffcpReadsOurStrips) {
  if (!std::filesystem::exists("/usr/bin/tiffcp")) TW_SKIP_MISSING("tiffcp (libtiff-tools) is not installed");
  const int32_t width = 97, height = 61, line = width * 3;
  const Bytes pixels = Pattern(size_t(line) * height, 1);
  const Bytes strip = EncodeStrip(pixels, line);
  testsupport::TiffBytes t(true);
  using testsupport::TiffEntry;
  const uint32_t dataAt = 512;
  Bytes file = t.File({TiffEntry{256, 3, 1, t.U16({width})}, TiffEntry{257, 3, 1, t.U16({height})},
                       TiffEntry{258, 3, 3, t.U16({8, 8, 8})}, TiffEntry{259, 3, 1, t.U16({5})},
                       TiffEntry{262, 3, 1, t.U16({2})}, TiffEntry{273, 4, 1, t.U32({dataAt})},
                       TiffEntry{277, 3, 1, t.U16({3})}, TiffEntry{278, 3, 1, t.U16({height})},
                       TiffEntry{279, 4, 1, t.U32({uint32_t(strip.size())})}});
  ASSERT_LE(file.size(), dataAt);
  file.resize(dataAt);
  file.insert(file.end(), strip.begin(), strip.end());
  testsupport::ScratchDir dir;
  const std::string in = dir.File("ours.tif"), out = dir.File("plain.tif");
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  ASSERT_EQ(std::system(("/usr/bin/tiffcp -c none -r 1000 '" + in + "' '" + out + "' 2>&1").c_str()), 0);
  const Bytes plain = testsupport::ReadFileBytes(out);
  // tiffcp keeps the one strip at its end or start: find the pixels in it.
  ASSERT_GE(plain.size(), pixels.size());
  bool found = false;
  for (size_t at = 0; at + pixels.size() <= plain.size() && !found; ++at)
    found = std::equal(pixels.begin(), pixels.end(), plain.begin() + int64_t(at));
  EXPECT_TRUE(found);
}

}  // namespace
