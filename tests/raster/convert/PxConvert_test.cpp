// Conversion between every pair of pixel formats: the value of each rule on a
// small fixture, file-backed rows, the float and palette mends, the ordered
// dither, the grey window and the CMYK profile hook.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "tests/raster/CMYKFormulas.h"
#include "raster/colour/PxCMYK.h"
#include "raster/convert/PxConvert.h"
#include "tests/raster/RasterTestSupport.h"

using namespace raster;

namespace {

using rastertest::PixelBytes;

constexpr std::array<TPxPixelFormat, 10> kFormats = {px1g,   px8p,    px8g,     px16g,   px24RGB,
                                                     px32f,  pxCMYK,  px48RGB,  pxCIELab, px32RGB};

// One pixel as numbers: a grey level or bit, or the channels of a colour
// (palette rasters by the colour of their index, pxCIELab a and b signed).
using TPixel = std::vector<double>;

template <class T>
void Put(uint8_t* row, int32_t index, T v) {
  std::memcpy(row + index * int32_t(sizeof(T)), &v, sizeof(T));
}
template <class T>
T Get(const uint8_t* row, int32_t index) {
  T v;
  std::memcpy(&v, row + index * int32_t(sizeof(T)), sizeof(T));
  return v;
}

// A 2 x 2 raster of each format: black, white, a strong colour or mid grey,
// and a second colour; dark and light pixels lie far from any grey threshold.
void MakeFixture(TPxBitmap& b, TPxPixelFormat f) {
  ASSERT_TRUE(b.Allocate(2, 2, f));
  uint8_t* r0 = b.GetRow(0);  // top row
  uint8_t* r1 = b.GetRow(1);
  uint8_t* rows[4] = {r0, r0, r1, r1};
  auto at = [&](int i) { return rows[i]; };
  for (int i = 0; i < 4; ++i) {
    uint8_t* row = at(i);
    const int x = i & 1;
    switch (f) {
      case px1g: if (i == 0 || i == 3) row[0] = uint8_t(row[0] | (0x80 >> x)); break;
      case px8p: row[x] = uint8_t(i); break;
      case px8g: row[x] = std::array<uint8_t, 4>{0, 255, 200, 37}[size_t(i)]; break;
      case px16g: Put<uint16_t>(row, x, std::array<uint16_t, 4>{0, 65535, 1500, 40000}[size_t(i)]); break;
      case px24RGB: {
        const uint8_t px[4][3] = {{0, 128, 255}, {0, 0, 0}, {255, 255, 255}, {30, 200, 10}};
        std::memcpy(row + 3 * x, px[i], 3);
        break;
      }
      case px32f: Put<float>(row, x, std::array<float, 4>{0.0f, 1.0f, 0.9f, 0.1f}[size_t(i)]); break;
      case pxCMYK: {
        const uint8_t px[4][4] = {{255, 255, 255, 255}, {0, 0, 0, 1}, {255, 128, 0, 255}, {40, 100, 200, 128}};
        std::memcpy(row + 4 * x, px[i], 4);
        break;
      }
      case px48RGB: {
        const uint16_t px[4][3] = {{65535, 32768, 0}, {0, 0, 0}, {65535, 65535, 65535}, {2570, 51400, 7710}};
        std::memcpy(row + 6 * x, px[i], 6);
        break;
      }
      case pxCIELab: {
        const int8_t px[4][3] = {{-6, 0, 0}, {0, 0, 0}, {-123, 20, -20}, {80, -30, 40}};  // L 250, 0, 133, 80
        std::memcpy(row + 3 * x, px[i], 3);
        break;
      }
      case px32RGB: {
        const uint8_t px[4][4] = {{0, 128, 255, 7}, {0, 0, 0, 0}, {255, 255, 255, 255}, {30, 200, 10, 99}};
        std::memcpy(row + 4 * x, px[i], 4);
        break;
      }
      default: break;
    }
  }
  b.FreeRow(0);
  b.FreeRow(1);
  if (f == px8p) {
    b.SetPaletteEntry(0, TRGB{0, 128, 255});
    b.SetPaletteEntry(1, TRGB{0, 0, 0});
    b.SetPaletteEntry(2, TRGB{255, 255, 255});
    b.SetPaletteEntry(3, TRGB{30, 200, 10});
  }
}

TPixel ReadPixel(TPxBitmap& b, const uint8_t* row, int32_t x) {
  switch (b.PixelFormat()) {
    case px1g: return {double((row[x >> 3] >> (7 - (x & 7))) & 1)};
    case px8p: {
      const TRGB p = b.GetPaletteEntry(row[x]);
      return {double(p.r), double(p.g), double(p.b)};
    }
    case px8g: return {double(row[x])};
    case px16g: return {double(Get<uint16_t>(row, x))};
    case px24RGB: return {double(row[3 * x + 2]), double(row[3 * x + 1]), double(row[3 * x])};
    case px32f: return {double(Get<float>(row, x))};
    case pxCMYK: return {double(row[4 * x]), double(row[4 * x + 1]), double(row[4 * x + 2]), double(row[4 * x + 3])};
    case px48RGB: return {double(Get<uint16_t>(row, 3 * x)), double(Get<uint16_t>(row, 3 * x + 1)),
                          double(Get<uint16_t>(row, 3 * x + 2))};
    case pxCIELab: return {double(row[3 * x]), double(int8_t(row[3 * x + 1])), double(int8_t(row[3 * x + 2]))};
    case px32RGB: return {double(row[4 * x + 2]), double(row[4 * x + 1]), double(row[4 * x]), double(row[4 * x + 3])};
    default: return {};
  }
}

// Every pixel, top row first; with file storage each row is read through GetScanline alone.
std::vector<TPixel> ReadPixels(TPxBitmap& b) {
  std::vector<TPixel> pixels;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < b.Width(); ++x) pixels.push_back(ReadPixel(b, row, x));
  }
  b.ReleaseScanline();
  return pixels;
}

// Expected pixels of the fixture of each source format converted to each target.

// clang-format off
const TPixel kExpected[10][10][4] =
{
    /* from px1g */ {
      /* px1g     */ {{1}, {0}, {0}, {1}},
      /* px8p     */ {{255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}},
      /* px8g     */ {{255}, {0}, {0}, {255}},
      /* px16g    */ {{65535}, {0}, {0}, {65535}},
      /* px24RGB  */ {{255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}},
      /* px32f    */ {{1}, {0}, {0}, {1}},
      /* pxCMYK   */ {{255, 255, 255, 255}, {0, 0, 0, 1}, {0, 0, 0, 1}, {255, 255, 255, 255}},
      /* px48RGB  */ {{65535, 65535, 65535}, {0, 0, 0}, {0, 0, 0}, {65535, 65535, 65535}},
      /* pxCIELab */ {{250, 0, 0}, {0, 0, 0}, {0, 0, 0}, {250, 0, 0}},
      /* px32RGB  */ {{255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}},
    },
    /* from px8p */ {
      /* px1g     */ {{1}, {0}, {1}, {1}},
      /* px8p     */ {{255, 128, 0}, {0, 0, 0}, {255, 255, 255}, {10, 200, 30}},
      /* px8g     */ {{144}, {0}, {255}, {146}},
      /* px16g    */ {{37348}, {0}, {65535}, {37771}},
      /* px24RGB  */ {{255, 128, 0}, {0, 0, 0}, {255, 255, 255}, {10, 200, 30}},
      /* px32f    */ {{0.5716023445129395}, {0}, {1}, {0.5777725577354431}},
      /* pxCMYK   */ {{255, 128, 0, 255}, {0, 0, 0, 1}, {255, 255, 255, 255}, {12, 255, 38, 200}},
      /* px48RGB  */ {{65535, 32896, 0}, {0, 0, 0}, {65535, 65535, 65535}, {2570, 51400, 7710}},
      /* pxCIELab */ {{167, 42, 74}, {0, 0, 0}, {250, 0, 0}, {176, -70, 64}},
      /* px32RGB  */ {{255, 128, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {10, 200, 30, 255}},
    },
    /* from px8g */ {
      /* px1g     */ {{0}, {1}, {1}, {0}},
      /* px8p     */ {{0, 0, 0}, {255, 255, 255}, {200, 200, 200}, {37, 37, 37}},
      /* px8g     */ {{0}, {255}, {200}, {37}},
      /* px16g    */ {{0}, {65535}, {51400}, {9509}},
      /* px24RGB  */ {{0, 0, 0}, {255, 255, 255}, {200, 200, 200}, {37, 37, 37}},
      /* px32f    */ {{0}, {1}, {0.7843137383460999}, {0.14509804546833038}},
      /* pxCMYK   */ {{0, 0, 0, 1}, {255, 255, 255, 255}, {255, 255, 255, 200}, {255, 255, 255, 37}},
      /* px48RGB  */ {{0, 0, 0}, {65535, 65535, 65535}, {51400, 51400, 51400}, {9509, 9509, 9509}},
      /* pxCIELab */ {{0, 0, 0}, {250, 0, 0}, {201, 0, 0}, {36, 0, 0}},
      /* px32RGB  */ {{0, 0, 0, 255}, {255, 255, 255, 255}, {200, 200, 200, 255}, {37, 37, 37, 255}},
    },
    /* from px16g */ {
      /* px1g     */ {{0}, {1}, {0}, {1}},
      /* px8p     */ {{0, 0, 0}, {255, 255, 255}, {5, 5, 5}, {156, 156, 156}},
      /* px8g     */ {{0}, {255}, {5}, {156}},
      /* px16g    */ {{0}, {65535}, {1500}, {40000}},
      /* px24RGB  */ {{0, 0, 0}, {255, 255, 255}, {5, 5, 5}, {156, 156, 156}},
      /* px32f    */ {{0}, {1}, {0.022888533771038055}, {0.610360860824585}},
      /* pxCMYK   */ {{0, 0, 0, 1}, {255, 255, 255, 255}, {255, 255, 255, 5}, {255, 255, 255, 156}},
      /* px48RGB  */ {{0, 0, 0}, {65535, 65535, 65535}, {1500, 1500, 1500}, {40000, 40000, 40000}},
      /* pxCIELab */ {{0, 0, 0}, {250, 0, 0}, {3, 0, 0}, {160, 0, 0}},
      /* px32RGB  */ {{0, 0, 0, 255}, {255, 255, 255, 255}, {5, 5, 5, 255}, {156, 156, 156, 255}},
    },
    /* from px24RGB */ {
      /* px1g     */ {{1}, {0}, {1}, {1}},
      /* px8p     */ {{255, 128, 0}, {0, 0, 0}, {255, 255, 255}, {10, 200, 30}},
      /* px8g     */ {{144}, {0}, {255}, {146}},
      /* px16g    */ {{37348}, {0}, {65535}, {37771}},
      /* px24RGB  */ {{255, 128, 0}, {0, 0, 0}, {255, 255, 255}, {10, 200, 30}},
      /* px32f    */ {{0.5716023445129395}, {0}, {1}, {0.5777725577354431}},
      /* pxCMYK   */ {{255, 128, 0, 255}, {0, 0, 0, 1}, {255, 255, 255, 255}, {12, 255, 38, 200}},
      /* px48RGB  */ {{65535, 32896, 0}, {0, 0, 0}, {65535, 65535, 65535}, {2570, 51400, 7710}},
      /* pxCIELab */ {{167, 42, 74}, {0, 0, 0}, {250, 0, 0}, {176, -70, 64}},
      /* px32RGB  */ {{255, 128, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {10, 200, 30, 255}},
    },
    /* from px32f */ {
      /* px1g     */ {{0}, {1}, {1}, {0}},
      /* px8p     */ {{0, 0, 0}, {255, 255, 255}, {229, 229, 229}, {25, 25, 25}},
      /* px8g     */ {{0}, {255}, {229}, {25}},
      /* px16g    */ {{0}, {65535}, {58981}, {6553}},
      /* px24RGB  */ {{0, 0, 0}, {255, 255, 255}, {229, 229, 229}, {25, 25, 25}},
      /* px32f    */ {{0}, {1}, {0.8999999761581421}, {0.10000000149011612}},
      /* pxCMYK   */ {{0, 0, 0, 1}, {255, 255, 255, 255}, {255, 255, 255, 229}, {255, 255, 255, 25}},
      /* px48RGB  */ {{0, 0, 0}, {65535, 65535, 65535}, {58981, 58981, 58981}, {6553, 6553, 6553}},
      /* pxCIELab */ {{0, 0, 0}, {250, 0, 0}, {227, 0, 0}, {21, 0, 0}},
      /* px32RGB  */ {{0, 0, 0, 255}, {255, 255, 255, 255}, {229, 229, 229, 255}, {25, 25, 25, 255}},
    },
    /* from pxCMYK */ {
      /* px1g     */ {{1}, {0}, {1}, {0}},
      /* px8p     */ {{255, 255, 255}, {0, 0, 0}, {255, 128, 0}, {20, 50, 100}},
      /* px8g     */ {{255}, {0}, {144}, {47}},
      /* px16g    */ {{65535}, {0}, {37348}, {12179}},
      /* px24RGB  */ {{255, 255, 255}, {0, 0, 0}, {255, 128, 0}, {20, 50, 100}},
      /* px32f    */ {{1}, {0}, {0.5716023445129395}, {0.1852235347032547}},
      /* pxCMYK   */ {{255, 255, 255, 255}, {0, 0, 0, 1}, {255, 128, 0, 255}, {40, 100, 200, 128}},
      /* px48RGB  */ {{65535, 65535, 65535}, {0, 0, 0}, {65535, 32896, 0}, {5140, 12850, 25700}},
      /* pxCIELab */ {{250, 0, 0}, {0, 0, 0}, {167, 42, 74}, {53, 8, -32}},
      /* px32RGB  */ {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 128, 0, 255}, {20, 50, 100, 255}},
    },
    /* from px48RGB */ {
      /* px1g     */ {{1}, {0}, {1}, {1}},
      /* px8p     */ {{255, 128, 0}, {0, 0, 0}, {255, 255, 255}, {10, 200, 30}},
      /* px8g     */ {{144}, {0}, {255}, {146}},
      /* px16g    */ {{37257}, {0}, {65535}, {37771}},
      /* px24RGB  */ {{255, 128, 0}, {0, 0, 0}, {255, 255, 255}, {10, 200, 30}},
      /* px32f    */ {{0.572432816028595}, {0}, {1.00390625}, {0.5800294876098633}},
      /* pxCMYK   */ {{255, 128, 0, 255}, {0, 0, 0, 1}, {255, 255, 255, 255}, {12, 255, 38, 200}},
      /* px48RGB  */ {{65535, 32768, 0}, {0, 0, 0}, {65535, 65535, 65535}, {2570, 51400, 7710}},
      /* pxCIELab */ {{167, 42, 74}, {0, 0, 0}, {250, 0, 0}, {176, -70, 64}},
      /* px32RGB  */ {{255, 128, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {10, 200, 30, 255}},
    },
    /* from pxCIELab */ {
      /* px1g     */ {{1}, {0}, {1}, {0}},  // the average grey is 109: grey 125 is white
      /* px8p     */ {{249, 249, 249}, {0, 0, 0}, {143, 114, 159}, {39, 84, 0}},
      /* px8g     */ {{249}, {0}, {123}, {67}},
      /* px16g    */ {{63993}, {0}, {31745}, {17517}},
      /* px24RGB  */ {{249, 249, 249}, {0, 0, 0}, {143, 114, 159}, {39, 84, 0}},
      /* px32f    */ {{0.9764705896377563}, {0}, {0.4839780330657959}, {0.26811060309410095}},
      /* pxCMYK   */ {{255, 255, 255, 249}, {0, 0, 0, 1}, {229, 182, 255, 159}, {118, 255, 0, 84}},
      /* px48RGB  */ {{63993, 63993, 63993}, {0, 0, 0}, {36751, 29298, 40863}, {10023, 21588, 0}},
      /* pxCIELab */ {{250, 0, 0}, {0, 0, 0}, {133, 20, -20}, {80, -30, 40}},
      /* px32RGB  */ {{249, 249, 249, 255}, {0, 0, 0, 255}, {143, 114, 159, 255}, {39, 84, 0, 255}},
    },
    /* from px32RGB */ {
      /* px1g     */ {{1}, {0}, {1}, {1}},
      /* px8p     */ {{255, 128, 0}, {0, 0, 0}, {255, 255, 255}, {10, 200, 30}},
      /* px8g     */ {{144}, {0}, {255}, {146}},
      /* px16g    */ {{37348}, {0}, {65535}, {37771}},
      /* px24RGB  */ {{255, 128, 0}, {0, 0, 0}, {255, 255, 255}, {10, 200, 30}},
      /* px32f    */ {{0.5716023445129395}, {0}, {1}, {0.5777725577354431}},
      /* pxCMYK   */ {{255, 128, 0, 255}, {0, 0, 0, 1}, {255, 255, 255, 255}, {12, 255, 38, 200}},
      /* px48RGB  */ {{65535, 32896, 0}, {0, 0, 0}, {65535, 65535, 65535}, {2570, 51400, 7710}},
      /* pxCIELab */ {{167, 42, 74}, {0, 0, 0}, {250, 0, 0}, {176, -70, 64}},
      /* px32RGB  */ {{255, 128, 0, 7}, {0, 0, 0, 0}, {255, 255, 255, 255}, {10, 200, 30, 99}},
    },
};
// clang-format on

size_t Slot(TPxPixelFormat f) { return size_t(std::find(kFormats.begin(), kFormats.end(), f) - kFormats.begin()); }

TEST(PxConvert, EveryPairOfFormatsGivesTheValuesOfItsRule) {
  const rastertest::TCMYKFormulas formulas;  // the table holds the formulas' CMYK values
  for (TPxPixelFormat from : kFormats) {
    for (TPxPixelFormat to : kFormats) {
      SCOPED_TRACE(std::string(PxPixelFormatName(from)) + " -> " + PxPixelFormatName(to));
      TPxBitmap b;
      MakeFixture(b, from);
      b.SetPixelFormat(to);
      ASSERT_EQ(b.PixelFormat(), to);
      ASSERT_EQ(b.Width(), 2);
      ASSERT_EQ(b.Height(), 2);
      const auto& expected = kExpected[Slot(from)][Slot(to)];
      EXPECT_EQ(ReadPixels(b), std::vector<TPixel>(std::begin(expected), std::end(expected)));
    }
  }
}

TEST(PxConvert, PairsWithPxnullRecordOrEmpty) {
  for (TPxPixelFormat f : kFormats) {
    TPxBitmap empty;
    empty.SetPixelFormat(f);  // an empty raster records the format without storage
    EXPECT_EQ(empty.PixelFormat(), f);
    EXPECT_TRUE(empty.IsEmpty());

    TPxBitmap b;
    MakeFixture(b, f);
    b.SetPixelFormat(pxnull);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.PixelFormat(), pxnull);
  }
}

// A pseudo-random raster (every byte of every row), palette included.
void FillPattern(TPxBitmap& b, uint32_t seed) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t i = 0; i < b.RowLen(); ++i) row[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  }
  b.ReleaseScanline();
  for (int32_t i = 0; i < b.PaletteLength(); ++i)
    b.SetPaletteEntry(i, TRGB{uint8_t(i * 7), uint8_t(i * 13), uint8_t(255 - i)});
}

TEST(PxConvert, FileBackedRastersConvertLikeMemoryOnes) {
  const std::pair<TPxPixelFormat, TPxPixelFormat> pairs[] = {
      {px24RGB, px8g}, {px48RGB, px24RGB}, {px8p, px32f}, {px16g, pxCMYK}, {px24RGB, px8p}, {px8g, px1g}};
  for (auto [from, to] : pairs) {
    SCOPED_TRACE(std::string(PxPixelFormatName(from)) + " -> " + PxPixelFormatName(to));
    TPxBitmap inMemory, inFile;
    inFile.SetMinFileSize(1);
    ASSERT_TRUE(inMemory.Allocate(37, 9, from));
    ASSERT_TRUE(inFile.Allocate(37, 9, from));
    ASSERT_EQ(inFile.Location(), pxFile);
    FillPattern(inMemory, 7);
    FillPattern(inFile, 7);
    inMemory.SetPixelFormat(to);
    inFile.SetPixelFormat(to);
    EXPECT_EQ(inFile.Location(), pxFile);
    EXPECT_EQ(PixelBytes(inFile), PixelBytes(inMemory));
  }
}

TEST(PxConvert, FloatsOutsideZeroToOneAreClampedNaNAsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {1.5f, -0.5f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.5f, 1e30f, -1e30f};
  const int32_t n = int32_t(std::size(values));
  auto source = [&] {
    auto b = std::make_unique<TPxBitmap>(n, 1, px32f);
    for (int32_t x = 0; x < n; ++x) Put<float>(b->GetScanline(0), x, values[x]);
    return b;
  };
  const uint8_t bytes[] = {255, 0, 0, 255, 0, 127, 255, 0};
  const uint16_t words[] = {65535, 0, 0, 65535, 0, 32767, 65535, 0};

  auto grey8 = source();
  for (int32_t x = 0; x < n; ++x) EXPECT_EQ(GetPixelAsRGB(*grey8, x, 0), (TRGB{bytes[x], bytes[x], bytes[x]}));
  grey8->SetPixelFormat(px8g);
  auto grey16 = source();
  grey16->SetPixelFormat(px16g);
  auto rgb48 = source();
  rgb48->SetPixelFormat(px48RGB);
  auto indexed = source();
  indexed->SetPixelFormat(px8p);
  for (int32_t x = 0; x < n; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(GetPixelByte(*grey8, x, 0), bytes[x]);
    EXPECT_EQ(GetPixelWord(*grey16, x, 0), words[x]);
    EXPECT_EQ(GetPixelRGB48(*rgb48, x, 0), (TRGB48{words[x], words[x], words[x]}));
    EXPECT_EQ(GetPixelByte(*indexed, x, 0), bytes[x]);
  }
}

TEST(PxConvert, PaletteEntriesTheQuantizerLeavesAreZeroed) {
  TPxBitmap source(3, 1, px24RGB);
  const TRGB colours[] = {{10, 20, 30}, {200, 100, 0}, {10, 20, 30}};
  for (int32_t x = 0; x < 3; ++x) SetPixelRGB24(source, x, 0, colours[x]);
  TPxBitmap target(3, 1, px8p);
  for (int32_t i = 0; i < 256; ++i) target.SetPaletteEntry(i, TRGB{1, 2, 3});

  CopyAndConvertFormat(target, source);
  EXPECT_EQ(target.GetPaletteEntry(0), colours[0]);
  EXPECT_EQ(target.GetPaletteEntry(1), colours[1]);
  for (int32_t i = 2; i < 256; ++i) EXPECT_EQ(target.GetPaletteEntry(i), TRGB{}) << i;
  EXPECT_EQ(GetPixelByte(target, 0, 0), 0);
  EXPECT_EQ(GetPixelByte(target, 1, 0), 1);
  EXPECT_EQ(GetPixelByte(target, 2, 0), 0);
}

TEST(PxConvert, ManyColoursQuantizeToIndicesInsideThePalette) {
  TPxBitmap b(64, 48, px24RGB);
  FillPattern(b, 3);
  b.SetPaletteUsed(16);
  b.SetPixelFormat(px8p);
  ASSERT_EQ(b.PixelFormat(), px8p);
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) ASSERT_LT(GetPixelByte(b, x, y), 16);
}

TEST(PxConvert, Grey16ToRGB24UsesTheTargetsGreyWindow) {
  struct TCase {
    double black, white;
    uint16_t v;
    uint8_t expected;
  } cases[] = {
      {0, 0, 1500, 5},        // no window: the high byte
      {0, 0, 65535, 255},
      {1000, 2000, 1500, 127},  // Trunc(500 / 1000 * 255)
      {1000, 2000, 500, 0},     // below the window
      {1000, 2000, 2500, 255},  // above it
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.v);
    TPxBitmap b(1, 1, px16g);
    SetPixelWord(b, 0, 0, c.v);
    b.SetBlackValue(c.black);
    b.SetWhiteValue(c.white);
    b.SetPixelFormat(px24RGB);
    EXPECT_EQ(GetPixelRGB24(b, 0, 0), (TRGB{c.expected, c.expected, c.expected}));
  }
}

TEST(PxConvert, OrderedDitherComparesGreyShr2WithTheBayerMatrix) {
  // Column x picks the matrix row: pixel (1, 0) uses entry 8 (48), pixel (0, 1) entry 1 (32).
  TPxBitmap grey(8, 8, px8g);
  grey.FillBytes(160);  // 160 shr 2 = 40
  grey.SetDefaultDitherMethod(pxOrdered);
  grey.SetPixelFormat(px1g);
  EXPECT_FALSE(GetPixelBit(grey, 1, 0));
  EXPECT_TRUE(GetPixelBit(grey, 0, 1));
  int white = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) white += GetPixelBit(grey, x, y);
  EXPECT_EQ(white, 40);  // the entries 0..39

  TPxBitmap deep(8, 8, px16g);  // 16-bit grey: v shr 10
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) SetPixelWord(deep, x, y, 40 << 10);
  deep.SetDefaultDitherMethod(pxOrdered);
  deep.SetPixelFormat(px1g);
  EXPECT_FALSE(GetPixelBit(deep, 1, 0));
  EXPECT_TRUE(GetPixelBit(deep, 0, 1));
}

TEST(PxConvert, TheAlphaPlaneSurvivesAConversion) {
  TPxBitmap b(3, 2, px24RGB);
  SetAlpha(b, 1, 1, 77);
  b.SetPixelFormat(px8g);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(GetAlpha(b, 1, 1), 77);
  EXPECT_EQ(GetAlpha(b, 0, 0), 255);
}

TEST(PxConvert, CopyAndConvertFormatIgnoresOtherSizes) {
  TPxBitmap source(3, 2, px8g);
  source.FillBytes(9);
  TPxBitmap target(2, 2, px24RGB);
  target.FillBytes(1);
  CopyAndConvertFormat(target, source);
  EXPECT_EQ(GetPixelRGB24(target, 0, 0), (TRGB{1, 1, 1}));
}

TEST(PxConvert, ViaTwentyFourBitsConvertsTheSourceToo) {
  TPxBitmap source(2, 1, px32RGB);
  TPxBitmap target(2, 1, px8g);
  CopyAndConvertFormat(target, source);
  EXPECT_EQ(source.PixelFormat(), px24RGB);
}

TEST(PxConvert, WithoutStorageForTheNewFormatTheImageStays) {
  TPxBitmap b(4, 4, px8g);
  b.FillBytes(42);
  const bool fragments = PxUseFragments, fallback = PxFileFallback;
  PxUseFragments = PxFileFallback = false;
  b.SetMinFileSize(int64_t(1) << 40);
  test_hooks::SetLargestMemoryBlock(0);
  b.SetPixelFormat(px24RGB);
  test_hooks::SetLargestMemoryBlock(-1);
  PxUseFragments = fragments;
  PxFileFallback = fallback;
  EXPECT_EQ(b.PixelFormat(), px8g);
  EXPECT_EQ(GetPixelByte(b, 3, 3), 42);
}

TEST(PxConvert, BitmapStorageConvertsOnlyWhatABitmapCanHold) {
  TPxBitmap b;
  b.SetLocation(pxTBitmap);
  ASSERT_TRUE(b.Allocate(3, 2, px24RGB));
  SetPixelRGB24(b, 2, 1, TRGB{0, 128, 255});
  SetPixelRGB24(b, 0, 0, TRGB{255, 255, 255});
  b.SetPixelFormat(px48RGB);  // rows of six bytes would overrun the bitmap: nothing changes
  EXPECT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_EQ(GetPixelRGB24(b, 2, 1), (TRGB{0, 128, 255}));

  b.SetPixelFormat(px8g);
  EXPECT_EQ(b.Location(), pxTBitmap);
  ASSERT_EQ(b.PixelFormat(), px8g);
  EXPECT_EQ(b.VclBitmap().PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(GetPixelByte(b, 2, 1), 144);

  TPxBitmap bw;
  bw.SetLocation(pxTBitmap);
  ASSERT_TRUE(bw.Allocate(9, 1, px1g));
  SetPixelBit(bw, 8, 0, true);
  bw.SetPixelFormat(px24RGB);
  ASSERT_EQ(bw.PixelFormat(), px24RGB);
  EXPECT_EQ(bw.VclBitmap().PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(GetPixelRGB24(bw, 8, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(GetPixelRGB24(bw, 7, 0), TRGB{});
}

// ---- CMYK through a profile: each case runs in a fresh process, since the
// transforms are set up once per process.

std::atomic<int> gFactoryCalls{0};

// Ink and colour channels passed straight through, so the 16-bit path shows.
class TPassThrough : public TPxCMYKTransforms {
 public:
  void CMYKToRGB(const uint16_t ink[4], uint16_t rgb[3]) const override {
    rgb[0] = ink[0], rgb[1] = ink[1], rgb[2] = ink[3];
  }
  void RGBToCMYK(const uint16_t rgb[3], uint16_t ink[4]) const override {
    ink[0] = rgb[0], ink[1] = rgb[1], ink[2] = rgb[2], ink[3] = 0;
  }
};

std::unique_ptr<TPxCMYKTransforms> PassThroughFactory() {
  ++gFactoryCalls;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the other threads pile up
  return std::make_unique<TPassThrough>();
}

std::unique_ptr<TPxCMYKTransforms> BrokenProfileFactory() {
  ++gFactoryCalls;
  return nullptr;
}

// Eight threads convert CMYK pixels at once; returns true when all saw colour.
bool ConvertOnThreads(TRGB expected) {
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      TPxBitmap b(1, 1, pxCMYK);
      SetPixelDWord(b, 0, 0, 0xFF000037u);  // C' 55, M' 0, Y' 0, K' 255
      b.SetPixelFormat(px24RGB);
      if (GetPixelRGB24(b, 0, 0) == expected) ++good;
    });
  for (auto& t : threads) t.join();
  return good == 8;
}

TEST(PxConvertDeathTest, CMYKProfileTransformsAreSetUpOnceForAllThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PxSetCMYKTransformFactory(&PassThroughFactory);
        // Inks 257 x (255 - byte): cyan 200, magenta 255, black 0 -> red 200, green 255, blue 0.
        const bool colour = ConvertOnThreads(TRGB{0, 255, 200});
        const bool back = RGBToCMYK(0x102030u) == 0xFFCFDFEFu;  // 255 - (rgb shr 8), black ink 0
        std::exit(colour && back && gFactoryCalls == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(PxConvertDeathTest, AnUnusableProfileFallsBackToTheFormulasForGood) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PxSetCMYKTransformFactory(&BrokenProfileFactory);
        const bool formulas = ConvertOnThreads(TRGB{0, 0, 55}) && !InitCMYKTransforms();
        std::exit(formulas && gFactoryCalls == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
