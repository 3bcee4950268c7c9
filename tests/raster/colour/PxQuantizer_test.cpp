#include "raster/colour/PxQuantizer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace raster;

namespace {

// A px24RGB raster of width x height from pixels given row by row (row 0 = top).
std::unique_ptr<TPxBitmap> Make24(int32_t width, int32_t height, const std::vector<TRGB>& pixels,
                                  bool fileStorage = false) {
  auto b = std::make_unique<TPxBitmap>();
  if (fileStorage) b->SetMinFileSize(1);
  EXPECT_TRUE(b->Allocate(width, height, px24RGB));
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(b->GetScanline(y), pixels.data() + size_t(y) * size_t(width), size_t(width) * 3);
  b->ReleaseScanline();
  return b;
}

// Distinct non-grey colours, numbered.
TRGB Distinct(int i) { return TRGB{uint8_t(i * 37), uint8_t(i), uint8_t(255 - i)}; }

// width x height pixels cycling through count distinct colours.
std::vector<TRGB> Cycle(int32_t width, int32_t height, int count) {
  std::vector<TRGB> pixels(size_t(width) * size_t(height));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = Distinct(int(i % size_t(count)));
  return pixels;
}

// A smooth colour field with thousands of colours.
std::vector<TRGB> Field(int32_t width, int32_t height) {
  std::vector<TRGB> pixels(size_t(width) * size_t(height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      pixels[size_t(y) * size_t(width) + size_t(x)] =
          TRGB{uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t((x * y) % 251)};
  return pixels;
}

class SettingsGuard {
 public:
  SettingsGuard() : fMethod(PxQuantizerMethod), fSampling(PxQuantizerSampling) {}
  ~SettingsGuard() {
    PxQuantizerMethod = fMethod;
    PxQuantizerSampling = fSampling;
  }

 private:
  int32_t fMethod, fSampling;
};

int L1(TRGB a, TRGB c) { return std::abs(a.b - c.b) + std::abs(a.g - c.g) + std::abs(a.r - c.r); }

// Every colour's index lies among the entries the quantizer wrote.
::testing::AssertionResult IndicesInside(const TPxQuantizer& q, const std::vector<TRGB>& colours) {
  if (q.ColorCount() < 1) return ::testing::AssertionFailure() << "no entries";
  for (const TRGB& c : colours) {
    const int32_t i = q.ColorIndex(c);
    if (i < 0 || i >= q.ColorCount())
      return ::testing::AssertionFailure() << "index " << i << " of " << q.ColorCount();
  }
  return ::testing::AssertionSuccess();
}

std::vector<TRGB> RandomColours(int count) {
  std::mt19937 random(7);
  std::vector<TRGB> colours;
  for (int i = 0; i < count; ++i) colours.push_back(TRGB{uint8_t(random()), uint8_t(random()), uint8_t(random())});
  return colours;
}

}  // namespace

TEST(PxQuantizer, AtMostNColoursGiveThePaletteInOrderOfFirstAppearance) {
  struct Case {
    int colours, n;
    bool fileStorage;
  } cases[] = {{1, 1, false}, {4, 4, false}, {3, 16, true}, {256, 256, false}, {200, 256, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colours << " colours, n " << c.n);
    auto b = Make24(37, 11, Cycle(37, 11, c.colours), c.fileStorage);
    std::array<TRGB, 256> palette{};
    TPxQuantizer q(*b, palette, c.n);
    EXPECT_EQ(q.Method(), TPxQuantizer::kMethodNone);
    ASSERT_EQ(q.ColorCount(), c.colours);
    for (int i = 0; i < c.colours; ++i) {
      EXPECT_EQ(palette[size_t(i)], Distinct(i));
      EXPECT_EQ(q.ColorIndex(Distinct(i)), i);
    }
  }
}

TEST(PxQuantizer, OneColourMoreThanNSwitchesToQuantization) {
  for (int n : {4, 127, 128, 255}) {
    auto b = Make24(64, 8, Cycle(64, 8, n + 1));
    std::array<TRGB, 256> palette{};
    TPxQuantizer q(*b, palette, n);
    EXPECT_EQ(q.Method(), n < 128 ? TPxQuantizer::kMethodBoxSplit : TPxQuantizer::kMethodNetwork) << n;
  }
}

TEST(PxQuantizer, TheBoxSplitServesBelow128ColoursAndTheNetworkFrom128) {
  auto b = Make24(96, 64, Field(96, 64));
  std::array<TRGB, 256> palette{};
  {
    TPxQuantizer q(*b, palette, 127);
    EXPECT_EQ(q.Method(), TPxQuantizer::kMethodBoxSplit);
    EXPECT_LE(q.ColorCount(), 127);
    EXPECT_GT(q.ColorCount(), 64);
    // Box means are 5-bit levels times 8.
    for (int i = 0; i < q.ColorCount(); ++i) {
      const TRGB e = palette[size_t(i)];
      EXPECT_TRUE(e.r % 8 == 0 && e.g % 8 == 0 && e.b % 8 == 0 && e.r <= 248 && e.g <= 248 && e.b <= 248);
    }
  }
  TPxQuantizer q(*b, palette, 128);
  EXPECT_EQ(q.Method(), TPxQuantizer::kMethodNetwork);
  EXPECT_EQ(q.ColorCount(), 128);
}

TEST(PxQuantizer, TheMethodSettingOverridesTheAutomaticChoice) {
  SettingsGuard guard;
  auto b = Make24(40, 40, Field(40, 40));
  std::array<TRGB, 256> palette{};
  struct Case {
    int32_t setting, n, method;
  } cases[] = {{0, 16, TPxQuantizer::kMethodNetwork},
               {1, 200, TPxQuantizer::kMethodBoxSplit},
               {7, 16, TPxQuantizer::kMethodNetwork},
               {-1, 16, TPxQuantizer::kMethodBoxSplit}};
  for (const Case& c : cases) {
    PxQuantizerMethod = c.setting;
    TPxQuantizer q(*b, palette, c.n);
    EXPECT_EQ(q.Method(), c.method) << "setting " << c.setting;
    EXPECT_TRUE(IndicesInside(q, RandomColours(500)));
  }
}

// Two clusters of two colours each: the box splits between them at red level 8;
// the red means 0.5 and 30.5 round to the even levels 0 and 30.
TEST(PxQuantizer, TheBoxSplitSeparatesClustersAndRoundsHalvesToEven) {
  const std::vector<TRGB> pixels = {TRGB{0, 0, 0}, TRGB{0, 0, 8}, TRGB{248, 248, 248}, TRGB{248, 248, 240}};
  auto b = Make24(2, 2, pixels);
  std::array<TRGB, 256> palette{};
  TPxQuantizer q(*b, palette, 2);
  ASSERT_EQ(q.Method(), TPxQuantizer::kMethodBoxSplit);
  ASSERT_EQ(q.ColorCount(), 2);
  EXPECT_EQ(palette[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(palette[1], (TRGB{248, 248, 240}));
  EXPECT_EQ(q.ColorIndex(TRGB{0, 0, 8}), 0);
  EXPECT_EQ(q.ColorIndex(TRGB{255, 255, 255}), 1);
}

TEST(PxQuantizer, TheNetworkLookupFindsTheNearestEntry) {
  auto b = Make24(120, 90, Field(120, 90));
  std::array<TRGB, 256> palette{};
  for (int n : {128, 200, 256}) {
    TPxQuantizer q(*b, palette, n);
    ASSERT_EQ(q.Method(), TPxQuantizer::kMethodNetwork);
    for (const TRGB& c : RandomColours(300)) {
      int best = 1000;
      for (int i = 0; i < n; ++i) best = std::min(best, L1(palette[size_t(i)], c));
      EXPECT_EQ(L1(palette[size_t(q.ColorIndex(c))], c), best);
    }
  }
}

// The cell lookup answers exactly as the walk along the green index, ties included.
TEST(PxQuantizer, TheNetworkCellLookupAgreesWithTheGreenWalk) {
  SettingsGuard guard;
  PxQuantizerMethod = 0;
  std::vector<TRGB> coarse;  // few distinct colours: many neurons share greens and tie
  for (int i = 0; i < 400; ++i) coarse.push_back(TRGB{uint8_t(i % 5 * 60), uint8_t(i % 3 * 120), uint8_t(i % 7 * 40)});
  struct Case {
    int32_t width, height, n;
    std::vector<TRGB> pixels;
  } cases[] = {{120, 90, 256, Field(120, 90)}, {70, 50, 128, Field(70, 50)}, {20, 20, 37, coarse}, {20, 20, 256, coarse}, {20, 20, 2, coarse}};
  for (const Case& c : cases) {
    auto b = Make24(c.width, c.height, c.pixels);
    TPxRgbRows rows(*b);
    TPxNeuQuant network(rows, c.n, -1);
    for (int r = 0; r < 256; r += 5)
      for (int g = 0; g < 256; g += 3)
        for (int bl = 0; bl < 256; bl += 5) {
          const TRGB colour{uint8_t(bl), uint8_t(g), uint8_t(r)};
          ASSERT_EQ(network.Lookup(colour), network.Search(colour)) << r << " " << g << " " << bl << " n " << c.n;
        }
  }
}

TEST(PxQuantizer, TheNetworkSamplingFactorFollowsThePixelCountOrTheQuality) {
  struct Case {
    int64_t pixels;
    int32_t sampling, factor;
  } cases[] = {{1, -1, 1},          {1999, -1, 1},     {2000, -1, 2},   {315076, -1, 29},
               {315077, -1, 30},    {24000000, -1, 30}, {5000, 100, 1}, {5000, 0, 30},
               {5000, 50, 15},     {76000, -1, 8}};  // 8.5 rounds to even
  for (const Case& c : cases)
    EXPECT_EQ(TPxNeuQuant::SamplingFactor(c.pixels, c.sampling), c.factor) << c.pixels << " " << c.sampling;
}

TEST(PxQuantizer, GreyImagesGetTheGreyRamp) {
  std::vector<TRGB> pixels;
  for (int v = 0; v < 256; ++v) pixels.push_back(TRGB{uint8_t(v), uint8_t(v), uint8_t(v)});
  auto b = Make24(16, 16, pixels);
  std::array<TRGB, 256> palette{};
  TPxQuantizer q(*b, palette, 256);
  EXPECT_TRUE(q.GrayScale());
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(palette[size_t(v)], (TRGB{uint8_t(v), uint8_t(v), uint8_t(v)}));
    EXPECT_EQ(q.ColorIndex(pixels[size_t(v)]), v);
  }
  TPxBitmap grey(4, 4, px8g);
  TPxQuantizer sixteen(grey, palette, 16);
  EXPECT_TRUE(sixteen.GrayScale());
  // Black and white are both on the ramp, and a grey goes to the nearest step.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[size_t(i)].g, 17 * i);
  EXPECT_EQ(sixteen.ColorIndex(TRGB{0, 0, 47}), 3);
  EXPECT_EQ(sixteen.ColorIndex(TRGB{0, 0, 42}), 2);
  EXPECT_EQ(sixteen.ColorIndex(TRGB{255, 255, 255}), 15);
  for (int n : {2, 4}) {
    TPxQuantizer few(grey, palette, n);
    EXPECT_EQ(palette[0].g, 0);
    EXPECT_EQ(palette[size_t(n - 1)].g, 255);
    EXPECT_EQ(few.ColorIndex(TRGB{255, 255, 255}), n - 1);
  }
}

TEST(PxQuantizer, A32BitOr48BitColourSourceIsQuantizedLikeIts24BitRows) {
  const int32_t w = 50, h = 30;
  const auto pixels = Field(w, h);
  auto reference = Make24(w, h, pixels);
  for (TPxPixelFormat format : {px32RGB, px48RGB}) {
    TPxBitmap wide(w, h, format);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = wide.GetScanline(y);
      for (int32_t x = 0; x < w; ++x) {
        const TRGB c = pixels[size_t(y * w + x)];
        if (format == px32RGB) {
          const uint8_t bytes[4] = {c.b, c.g, c.r, 9};
          std::memcpy(row + 4 * x, bytes, 4);
        } else {  // red, green, blue little-endian words; low bytes are dropped
          const uint16_t words[3] = {uint16_t(c.r * 256 + 77), uint16_t(c.g * 256 + 5), uint16_t(c.b * 256)};
          std::memcpy(row + 6 * x, words, 6);
        }
      }
    }
    for (int n : {16, 256}) {
      std::array<TRGB, 256> expected{}, palette{};
      TPxQuantizer want(*reference, expected, n);
      TPxQuantizer got(wide, palette, n);
      EXPECT_FALSE(got.GrayScale());
      EXPECT_EQ(got.ColorCount(), want.ColorCount());
      EXPECT_EQ(palette, expected) << PxPixelFormatName(format) << " n " << n;
      for (const TRGB& c : RandomColours(200)) EXPECT_EQ(got.ColorIndex(c), want.ColorIndex(c));
    }
  }
}

TEST(PxQuantizer, APaletteSourceLendsItsPaletteAndMissingColoursGetTheNearestEntry) {
  TPxBitmap b(4, 4, px8p);
  ASSERT_TRUE(b.AllocatePalette(4));
  const TRGB entries[4] = {TRGB{0, 0, 200}, TRGB{0, 200, 0}, TRGB{200, 0, 0}, TRGB{0, 200, 0}};
  for (int i = 0; i < 4; ++i) b.SetPaletteEntry(i, entries[i]);
  std::array<TRGB, 256> palette{};
  TPxQuantizer q(b, palette, 16);
  EXPECT_FALSE(q.GrayScale());
  EXPECT_EQ(q.ColorCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(palette[size_t(i)], entries[i]);
  EXPECT_EQ(q.ColorIndex(entries[3]), 1);             // the first equal entry
  EXPECT_EQ(q.ColorIndex(TRGB{10, 10, 190}), 0);      // absent: nearest, not the palette length
  EXPECT_EQ(q.ColorIndex(TRGB{250, 0, 0}), 2);

  // An all-grey palette is lent too, but colours are indexed by the grey formula.
  TPxBitmap grey(2, 2, px8p);
  ASSERT_TRUE(grey.AllocatePalette(256));
  for (int i = 0; i < 256; ++i) grey.SetPaletteEntry(i, TRGB{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)});
  TPxQuantizer greyQ(grey, palette, 16);
  EXPECT_TRUE(greyQ.GrayScale());
  EXPECT_EQ(palette[0], (TRGB{255, 255, 255}));
  EXPECT_EQ(greyQ.ColorIndex(TRGB{0, 0, 255}), 15);

  // Only the first n entries are lent: a colour of a later entry maps among them.
  TPxQuantizer two(b, palette, 2);
  EXPECT_EQ(two.ColorIndex(entries[2]), 0);
  EXPECT_TRUE(IndicesInside(two, RandomColours(100)));
}

TEST(PxQuantizer, AColourAbsentFromTheExactPaletteGetsTheNearestEntry) {
  auto b = Make24(3, 1, {TRGB{0, 0, 250}, TRGB{0, 250, 0}, TRGB{250, 0, 0}});
  std::array<TRGB, 256> palette{};
  TPxQuantizer q(*b, palette, 8);
  EXPECT_EQ(q.ColorCount(), 3);
  EXPECT_EQ(q.ColorIndex(TRGB{200, 20, 20}), 2);
  EXPECT_EQ(q.ColorIndex(TRGB{0, 230, 0}), 1);
}

TEST(PxQuantizer, IndicesStayInsideThePaletteForHostileInputs) {
  SettingsGuard guard;
  struct Case {
    const char* name;
    int32_t width, height, colours, n, method;
  } cases[] = {
      {"1x1, n 256", 1, 1, 1, 256, -1},         {"one colour, n 256", 100, 100, 1, 256, -1},
      {"one colour, n 1", 30, 30, 1, 1, -1},    {"many colours, n 1", 40, 40, 0, 1, -1},
      {"many colours, n 0", 40, 40, 0, 0, -1},  {"many colours, n 300", 40, 40, 0, 300, -1},
      {"1x1, network n 1", 1, 1, 1, 1, 0},      {"2x1 network n 7", 2, 1, 2, 7, 0},
      {"3x1, network n 256", 3, 1, 3, 256, 0},  {"1x2, box split n 256", 1, 2, 2, 256, 1},
      {"many colours, network n 2", 40, 40, 0, 2, 0}, {"tall strip", 1, 600, 0, 200, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PxQuantizerMethod = c.method;
    const auto pixels = c.colours > 0 ? Cycle(c.width, c.height, c.colours) : Field(c.width, c.height);
    auto b = Make24(c.width, c.height, pixels);
    std::array<TRGB, 256> palette{};
    TPxQuantizer q(*b, palette, c.n);
    EXPECT_LE(q.ColorCount(), std::clamp(c.n, 1, 256));
    EXPECT_TRUE(IndicesInside(q, pixels));
    EXPECT_TRUE(IndicesInside(q, RandomColours(300)));
  }
}

TEST(PxQuantizer, NIsLimitedToThePaletteArray) {
  auto b = Make24(20, 20, Field(20, 20));
  std::array<TRGB, 8> palette{};
  TPxQuantizer q(*b, palette, 256);
  EXPECT_LE(q.ColorCount(), 8);
  EXPECT_TRUE(IndicesInside(q, RandomColours(100)));
}

TEST(PxQuantizer, TheSourceIsLeftUnchanged) {
  const auto pixels = Field(30, 20);
  auto b = Make24(30, 20, pixels, true);
  std::array<TRGB, 256> palette{};
  { TPxQuantizer q(*b, palette, 64); }
  { TPxQuantizer q(*b, palette, 200); }
  EXPECT_EQ(b->Access(), TPxDataAccess::pxdReadWrite);
  for (int32_t y = 0; y < 20; ++y)
    EXPECT_EQ(std::memcmp(b->GetScanline(y), pixels.data() + y * 30, 90), 0) << y;
}
