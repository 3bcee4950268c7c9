// The enhanced-metafile player: drawings written here compared pixel by pixel
// with the same shapes computed directly (figures by their pixel centres,
// lines, text through the font layer, bitmaps block by block, transforms),
// clipping with saved states, skipped records, damaged and hostile files, and
// the import through the image I/O object.
#include "imageio/metafile/EmfPlayer.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/metafile/EmfCanvas.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOParams.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatDetection.h"
#include "imageio/metafile/PxMetafile.h"
#include "platform/FontLayer.h"
#include "raster/core/PxAbort.h"
#include "raster/convert/PxConvert.h"
#include "tests/imageio/EmfBytes.h"
#include "tests/imageio/ImageIOFixture.h"
#include "tests/support/TestSupport.h"

using namespace imageio;
using emftest::TEmfBytes;

namespace {

constexpr int32_t W = 96, H = 72;  // 96 x 72 pixels make a frame of whole hundredths of a millimetre
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;  // colour references

using TPixels = std::vector<uint8_t>;
constexpr int64_t kUnsure = -1;  // a pixel centre too near an edge to say

TPixels Play(const std::vector<uint8_t>& bytes, int32_t w = W, int32_t h = H, uint32_t background = kWhite) {
  TEmfHeader header;
  EXPECT_TRUE(ReadEmfHeader(bytes, header));
  return PlayEmf(bytes, header, w, h, background);
}

// The colour reference of pixel (x, y).
uint32_t At(const TPixels& p, int32_t x, int32_t y, int32_t w = W) {
  const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
  return uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
}

// Every pixel is expected(x, y), except where that gives -1 (a centre too near an edge to say).
void ExpectPixels(const TPixels& p, const std::function<int64_t(int32_t, int32_t)>& expected, const std::string& what,
                  int32_t w = W, int32_t h = H) {
  int wrong = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int64_t e = expected(x, y);
      if (e < 0 || At(p, x, y, w) == uint32_t(e)) continue;
      if (++wrong <= 5) ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << At(p, x, y, w) << " not " << e;
    }
  EXPECT_EQ(wrong, 0) << what;
}

using TPoly = std::vector<std::pair<int32_t, int32_t>>;

// Inside the figures by the even-odd or the winding rule at (px, py); -1 within a hair of an edge.
int InsideFigures(const std::vector<TPoly>& figures, double px, double py, bool winding) {
  int crossings = 0, wind = 0;
  for (const TPoly& f : figures)
    for (size_t i = 0; i < f.size(); ++i) {
      const double ax = f[i].first, ay = f[i].second;
      const double bx = f[(i + 1) % f.size()].first, by = f[(i + 1) % f.size()].second;
      const double len = std::hypot(bx - ax, by - ay);
      if (len > 0) {
        const double t = std::clamp(((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / (len * len), 0.0, 1.0);
        if (std::hypot(ax + t * (bx - ax) - px, ay + t * (by - ay) - py) < 1e-3) return -1;
      }
      if ((ay <= py) != (by <= py)) {
        const double x = ax + (py - ay) / (by - ay) * (bx - ax);
        if (x > px) ++crossings, wind += by > ay ? 1 : -1;
      }
    }
  return winding ? wind != 0 : crossings % 2;
}

class EmfPlayer : public imageio::testing::ImageIOModuleTest {};

TEST_F(EmfPlayer, FilledPolygonsCoverThePixelCentresInside) {
  const TPoly triangle{{5, 5}, {90, 20}, {30, 66}};
  const TPoly star{{48, 2}, {62, 68}, {6, 26}, {90, 26}, {34, 68}};
  const TPoly outer{{10, 10}, {80, 10}, {80, 60}, {10, 60}}, inner{{30, 25}, {60, 25}, {60, 45}, {30, 45}};
  auto polyPolygon16 = [](const std::vector<TPoly>& figures) {
    std::vector<uint8_t> p(16, 0);
    size_t total = 0;
    for (const TPoly& f : figures) total += f.size();
    TEmfBytes::Put32(p, uint32_t(figures.size())), TEmfBytes::Put32(p, uint32_t(total));
    for (const TPoly& f : figures) TEmfBytes::Put32(p, uint32_t(f.size()));
    for (const TPoly& f : figures)
      for (auto [x, y] : f) TEmfBytes::Put16(p, uint16_t(x)), TEmfBytes::Put16(p, uint16_t(y));
    return p;
  };
  struct Case {
    const char* what;
    std::vector<TPoly> figures;
    bool winding;
    std::function<void(TEmfBytes&)> draw;
  };
  const std::vector<Case> cases = {
      {"polygon", {triangle}, false, [&](TEmfBytes& e) { e.Points(3, triangle); }},
      {"16-bit polygon", {triangle}, false, [&](TEmfBytes& e) { e.Points(86, triangle); }},
      {"star, alternate", {star}, false, [&](TEmfBytes& e) { e.Points(3, star); }},
      {"star, winding", {star}, true, [&](TEmfBytes& e) { e.Record(19, {2}).Points(86, star); }},
      {"polypolygon with a hole", {outer, inner}, false, [&](TEmfBytes& e) { e.Raw(91, polyPolygon16({outer, inner})); }},
  };
  for (const Case& c : cases) {
    TEmfBytes e;
    e.SolidFill(kRed);
    c.draw(e);
    const TPixels p = Play(e.Bytes(W, H));
    ExpectPixels(p, [&](int32_t x, int32_t y) -> int64_t {
      const int in = InsideFigures(c.figures, x + 0.5, y + 0.5, c.winding);
      return in < 0 ? kUnsure : in ? kRed : kWhite;
    }, c.what);
  }
}

TEST_F(EmfPlayer, PensDrawThinLinesWideStrokesAndDashes) {
  const auto flat = 0x10000 | 0x200, square = 0x10000 | 0x100;  // geometric pens with flat and square ends
  auto extPen = [](TEmfBytes& e, uint32_t style, uint32_t width, uint32_t colour) {
    e.Record(95, {1, 0, 0, 0, 0, style, width, 0, colour, 0, 0}).Select(1);
  };
  auto box = [](double l, double t, double r, double b) {
    return [=](int32_t x, int32_t y) -> int64_t { return x + 0.5 > l && x + 0.5 < r && y + 0.5 > t && y + 0.5 < b ? kBlue : kWhite; };
  };
  struct Case {
    const char* what;
    std::function<void(TEmfBytes&)> draw;
    std::function<int64_t(int32_t, int32_t)> expected;
  };
  const std::vector<Case> cases = {
      {"one-pixel polyline leaves out its end", [](TEmfBytes& e) { e.Pen(1, 0, 0, kBlue).Select(1).Points(4, {{10, 10}, {50, 10}}); },
       box(10, 10, 50, 11)},
      {"16-bit vertical polyline", [](TEmfBytes& e) { e.Pen(1, 0, 0, kBlue).Select(1).Points(87, {{7, 60}, {7, 20}}); },
       box(7, 21, 8, 61)},
      {"diagonal line to", [](TEmfBytes& e) { e.Pen(1, 0, 0, kBlue).Select(1).Record(27, {10, 10}).Record(54, {30, 30}); },
       [](int32_t x, int32_t y) -> int64_t { return x == y && x >= 10 && x < 30 ? kBlue : kWhite; }},
      {"wide pen, flat ends", [&](TEmfBytes& e) { extPen(e, flat, 8, kBlue); e.Points(4, {{20, 30}, {60, 30}}); },
       box(20, 26, 60, 34)},
      {"wide pen, square ends", [&](TEmfBytes& e) { extPen(e, square, 8, kBlue); e.Points(4, {{20, 30}, {60, 30}}); },
       box(16, 26, 64, 34)},
      {"wide pen, round ends", [](TEmfBytes& e) { e.Pen(1, 0, 8, kBlue).Select(1).Points(4, {{20, 30}, {60, 30}}); },
       [](int32_t x, int32_t y) -> int64_t {
         const double px = x + 0.5, py = y + 0.5;
         const double d = std::min({std::hypot(px - 20, py - 30), std::hypot(px - 60, py - 30),
                                    px >= 20 && px <= 60 ? std::abs(py - 30) : 1e9});
         return std::abs(d - 4) < 0.3 ? kUnsure : d < 4 ? kBlue : kWhite;  // the round ends are polygons
       }},
      {"dashes of a thin pen", [](TEmfBytes& e) { e.Pen(1, 1, 0, kBlue).Select(1).Points(4, {{0, 40}, {60, 40}}); },
       [](int32_t x, int32_t y) -> int64_t { return y == 40 && x < 60 && x % 24 < 18 ? kBlue : kWhite; }},
      {"no pen", [](TEmfBytes& e) { e.Pen(1, 5, 0, kBlue).Select(1).Points(4, {{0, 40}, {60, 40}}); }, box(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    TEmfBytes e;
    c.draw(e);
    ExpectPixels(Play(e.Bytes(W, H)), c.expected, c.what);
  }
}

TEST_F(EmfPlayer, ABezierPathIsFilledAndTheOutlineStroked) {
  // A closed figure of a curve and a line, filled green in a path; the same curve then stroked alone.
  TEmfBytes e;
  e.SolidFill(kGreen).Record(59, {}).Record(27, {10, 60});
  e.Points(88, {{10, 0}, {86, 0}, {86, 60}}).Record(61, {}).Record(60, {}).Record(62, {0, 0, 0, 0});
  const TPixels p = Play(e.Bytes(W, H));
  TPoly outline;
  for (int i = 0; i <= 2000; ++i) {
    const double t = i / 2000.0, u = 1 - t;
    outline.emplace_back(0, 0);  // placeholder replaced below
    const double x = u * u * u * 10 + 3 * u * u * t * 10 + 3 * u * t * t * 86 + t * t * t * 86;
    const double y = u * u * u * 60 + 3 * u * u * t * 0 + 3 * u * t * t * 0 + t * t * t * 60;
    outline.back() = {int32_t(std::lround(x * 1000)), int32_t(std::lround(y * 1000))};
  }
  ExpectPixels(p, [&](int32_t x, int32_t y) -> int64_t {
    // Flattening may move the edge by a little: centres within 0.6 pixels of the curve say nothing.
    const double px = x + 0.5, py = y + 0.5;
    for (size_t i = 0; i < outline.size(); i += 4)
      if (std::hypot(outline[i].first / 1000.0 - px, outline[i].second / 1000.0 - py) < 0.6) return -1;
    std::vector<TPoly> scaled{outline};
    const int in = InsideFigures(scaled, px * 1000, py * 1000, false);
    return in < 0 ? kUnsure : in ? kGreen : kWhite;
  }, "path");
}

TEST_F(EmfPlayer, TextIsDrawnThroughTheFontLayer) {
  platform::TFontDesc font{"Sans", -20, 0};
  try {
    platform::MatchFont(font.Family, false, false);
  } catch (const std::runtime_error&) {
    TW_SKIP_MISSING("no font is installed");
  }
  // The expected text: glyphs put down by the font layer in blue over white.
  auto expectedText = [&](std::vector<std::pair<int64_t, std::u32string>> runs, int64_t top) {
    std::vector<uint32_t> cover(size_t(W * H), 0);
    const platform::TArgbTarget target{cover.data(), W, H, W};
    for (const auto& [x, text] : runs) platform::GdiTextOut(target, font, x, top, text, 0, platform::kAntialiasedQuality);
    return [cover](int32_t x, int32_t y) -> int64_t {
      const int c = int(cover[size_t(y * W + x)] & 0xFF);
      const int r = (0 * c + 255 * (255 - c) + 127) / 255, b = (255 * c + 255 * (255 - c) + 127) / 255;
      return int64_t(b) << 16 | int64_t(r) << 8 | r;
    };
  };
  const int32_t ascent = platform::GdiTextMetrics(font).Ascent;
  struct Case {
    const char* what;
    std::function<void(TEmfBytes&)> draw;
    std::function<int64_t(int32_t, int32_t)> expected;
  };
  const std::vector<Case> cases = {
      {"the font's own advances", [](TEmfBytes& e) { e.Text(6, 10, u"Hello"); }, expectedText({{6, U"Hello"}}, 10)},
      {"the record's advances", [](TEmfBytes& e) { e.Text(6, 10, u"AB", {50, 0}); },
       expectedText({{6, U"A"}, {56, U"B"}}, 10)},
      {"on the baseline", [](TEmfBytes& e) { e.Record(22, {24}).Text(6, 40, u"Hg"); },
       expectedText({{6, U"Hg"}}, 40 - ascent)},
      {"a right-to-left run, ordered and shaped as one", [](TEmfBytes& e) { e.Text(6, 10, u"\u05E9\u05DC\u05D5\u05DD 12"); },
       expectedText({{6, U"\u05E9\u05DC\u05D5\u05DD 12"}}, 10)},
  };
  for (const Case& c : cases) {
    TEmfBytes e;
    e.Font(1, -20, u"Sans").Select(1).Record(24, {kBlue}).Record(18, {1});
    c.draw(e);
    const TPixels p = Play(e.Bytes(W, H));
    ExpectPixels(p, c.expected, c.what);
    int ink = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) ink += At(p, x, y) == kBlue;
    EXPECT_GT(ink, 20) << c.what << ": the glyphs are there";
  }
}

// Region data: the header and the rectangles (left, top, right, bottom) in device units.
std::vector<uint8_t> RegionData(const std::vector<std::array<int32_t, 4>>& rects) {
  std::vector<uint8_t> d;
  for (uint32_t v : {32u, 1u, uint32_t(rects.size()), uint32_t(rects.size() * 16), 0u, 0u, 0u, 0u}) TEmfBytes::Put32(d, v);
  for (const auto& r : rects)
    for (int32_t v : r) TEmfBytes::Put32(d, uint32_t(v));
  return d;
}

// A region record: bounds, the region's size, the words between (brush, frame size), the region.
std::vector<uint8_t> RegionRecord(const std::vector<std::array<int32_t, 4>>& rects, std::vector<uint32_t> between = {}) {
  const std::vector<uint8_t> region = RegionData(rects);
  std::vector<uint8_t> p(16, 0);
  TEmfBytes::Put32(p, uint32_t(region.size()));
  for (uint32_t v : between) TEmfBytes::Put32(p, v);
  p.insert(p.end(), region.begin(), region.end());
  return p;
}

TEST_F(EmfPlayer, RegionsArePaintedFramedAndInverted) {
  TEmfBytes e;
  e.SolidFill(kRed).Brush(2, 0, kBlue);
  e.Raw(74, RegionRecord({{10, 10, 40, 30}, {50, 10, 70, 30}}));          // painted with the selected brush
  e.Raw(72, RegionRecord({{10, 40, 40, 70}}, {2, 2, 3}));                // framed 2 wide, 3 high in blue
  e.Raw(73, RegionRecord({{60, 40, 80, 60}}));                           // inverted: white becomes black
  const TPixels p = Play(e.Bytes(W, H));
  ExpectPixels(p, [](int32_t x, int32_t y) -> int64_t {
    const auto in = [&](int32_t l, int32_t t, int32_t r, int32_t b) { return x >= l && x < r && y >= t && y < b; };
    if (in(10, 10, 40, 30) || in(50, 10, 70, 30)) return kRed;
    if (in(10, 40, 40, 70)) return in(12, 43, 38, 67) ? kWhite : kBlue;
    if (in(60, 40, 80, 60)) return 0;
    return kWhite;
  }, "regions");
}

TEST_F(EmfPlayer, ARightToLeftLayoutMirrorsAndAWidenedPathIsFilledAsItsOutline) {
  TEmfBytes e;
  e.SolidFill(kRed).Record(115, {1}).Rectangle(0, 0, 10, 10).Record(115, {0});
  // A line 6 wide from (20, 50) to (80, 50), widened into a path and filled in green.
  e.Pen(3, 0x10000 | 0x200, 6, 0).Select(3).Brush(4, 0, kGreen).Select(4);  // geometric, flat ends
  e.Record(59, {}).Record(27, {20, 50}).Record(54, {80, 50}).Record(60, {}).Record(66, {}).Record(62, {16, 0, 0, 0});
  const TPixels p = Play(e.Bytes(W, H));
  ExpectPixels(p, [](int32_t x, int32_t y) -> int64_t {
    if (x >= W - 10 && y < 10) return (x == W - 10 || y == 9) ? kUnsure : kRed;
    if (x >= 21 && x < 79 && y >= 48 && y < 52) return kGreen;
    if (x >= 14 && x < 87 && y >= 44 && y < 57) return kUnsure;  // the pen's ends and edges
    return kWhite;
  }, "mirrored rectangle and widened line");
}

// A record of fixed words (after its type and size) followed by the blocks, whose offsets
// from the record's start replace the words named by their slots (offset, then size).
std::vector<uint8_t> WithBlocks(std::vector<uint32_t> words, const std::vector<std::pair<size_t, std::vector<uint8_t>>>& blocks) {
  size_t at = 8 + words.size() * 4;
  for (const auto& [slot, bytes] : blocks) {
    words[slot] = uint32_t(at), words[slot + 1] = uint32_t(bytes.size());
    at += bytes.size();
  }
  std::vector<uint8_t> p;
  for (uint32_t w : words) TEmfBytes::Put32(p, w);
  for (const auto& [slot, bytes] : blocks) p.insert(p.end(), bytes.begin(), bytes.end());
  return p;
}

TEST_F(EmfPlayer, MaskedAndParallelogramBlitsFollowTheirMask) {
  // 2 x 2 source, bottom-up rows of blue, green, red bytes padded to 4: top row red, blue; bottom green, white.
  const std::vector<uint8_t> info = emftest::DibInfo(2, 2, 24);
  const std::vector<uint8_t> bits = {0, 255, 0, 255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
  // A 2 x 2 mask: white except its top-right pixel.
  const std::vector<uint8_t> maskInfo = emftest::DibInfo(2, 2, 1, {0x000000, 0xFFFFFF});
  const std::vector<uint8_t> maskBits = {0xC0, 0, 0, 0, 0x80, 0, 0, 0};
  const uint32_t one = TEmfBytes::Bits(1.0f);
  TEmfBytes e;
  // Onto the square (10, 10) - (30, 30) through three corners, the mask keeping the top-right quarter.
  std::vector<uint32_t> plg = {0, 0, 0, 0, 10, 10, 30, 10, 10, 30, 0, 0, 2, 2, one, 0, 0, one, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  e.Raw(79, WithBlocks(plg, {{22, info}, {24, bits}, {29, maskInfo}, {31, maskBits}}));
  // At (50, 10) unscaled: the source where the mask is white, black (the background operation) elsewhere.
  std::vector<uint32_t> masked = {0, 0, 0, 0, 50, 10, 2, 2, 0x00CC0020, 0, 0, one, 0, 0, one, 0, 0, 0, 0,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  e.Raw(78, WithBlocks(masked, {{19, info}, {21, bits}, {26, maskInfo}, {28, maskBits}}));
  const TPixels p = Play(e.Bytes(W, H));
  ExpectPixels(p, [](int32_t x, int32_t y) -> int64_t {
    if (x >= 10 && x < 30 && y >= 10 && y < 30) {
      if (x == 20 || y == 20) return kUnsure;
      const bool right = x >= 20, bottom = y >= 20;
      if (!bottom) return right ? kWhite : kRed;
      return right ? kWhite : kGreen;
    }
    if (y == 10 && x == 50) return kRed;
    if (y == 10 && x == 51) return 0;
    if (y == 11 && x == 50) return kGreen;
    if (y == 11 && x == 51) return kWhite;
    return kWhite;
  }, "masked blits");
}

// The glyph numbers of the font's face for the characters.
std::vector<uint32_t> GlyphNumbers(const std::string& family, const std::u16string& text) {
  const platform::TFontMatch match = platform::MatchFont(family, false, false);
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<uint32_t> ids;
  if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, match.File.c_str(), match.Index, &face) == 0) {
    for (char16_t c : text) ids.push_back(FT_Get_Char_Index(face, c));
    FT_Done_Face(face);
  }
  if (library) FT_Done_FreeType(library);
  return ids;
}

TEST_F(EmfPlayer, TextGivenAsGlyphNumbersDrawsTheSameGlyphs) {
  try {
    platform::MatchFont("Sans", false, false);
  } catch (const std::runtime_error&) {
    TW_SKIP_MISSING("no font is installed");
  }
  const platform::TFontDesc font{"Sans", -20, 0};
  std::vector<int32_t> dx;
  for (int64_t a : platform::GdiCharAdvances(font, U"Hello", 0)) dx.push_back(int32_t(a));
  const std::vector<uint32_t> ids = GlyphNumbers("Sans", u"Hello");
  ASSERT_EQ(ids.size(), 5u);
  for (uint32_t id : ids) ASSERT_NE(id, 0u);
  // The same block as the character record, flagged as glyph numbers, with and without advances.
  auto glyphRecord = [&](bool withAdvances) {
    std::vector<uint8_t> p(16, 0);
    TEmfBytes::Put32(p, 1), TEmfBytes::Put32(p, TEmfBytes::Bits(1.0f)), TEmfBytes::Put32(p, TEmfBytes::Bits(1.0f));
    const uint32_t offDx = withAdvances ? 76 + 12 : 0;
    for (uint32_t v : {6u, 10u, 5u, 76u, 0x10u, 0u, 0u, 0u, 0u, offDx}) TEmfBytes::Put32(p, v);
    for (uint32_t id : ids) TEmfBytes::Put16(p, uint16_t(id));
    while (p.size() % 4) p.push_back(0);
    if (withAdvances)
      for (int32_t d : dx) TEmfBytes::Put32(p, uint32_t(d));
    return p;
  };
  auto play = [&](const std::function<void(TEmfBytes&)>& draw) {
    TEmfBytes e;
    e.Font(1, -20, u"Sans").Select(1).Record(24, {kBlue}).Record(18, {1});
    draw(e);
    return Play(e.Bytes(W, H));
  };
  const TPixels characters = play([&](TEmfBytes& e) { e.Text(6, 10, u"Hello", dx); });
  EXPECT_EQ(play([&](TEmfBytes& e) { e.Raw(84, glyphRecord(true)); }), characters);
  EXPECT_EQ(play([&](TEmfBytes& e) { e.Raw(84, glyphRecord(false)); }), characters);
  EXPECT_NE(characters, play([](TEmfBytes&) {}));
}

TEST_F(EmfPlayer, PolyTextAndSmallTextDrawAsTheExtendedTextRecord) {
  try {
    platform::MatchFont("Sans", false, false);
  } catch (const std::runtime_error&) {
    TW_SKIP_MISSING("no font is installed");
  }
  auto withFont = [] {
    TEmfBytes e;
    e.Font(1, -20, u"Sans").Select(1).Record(24, {kBlue}).Record(18, {1});
    return e;
  };
  TEmfBytes extended = withFont();
  extended.Text(6, 10, u"Hi").Text(40, 40, u"yo");
  // Two blocks of one record: bounds, mode, scales, the count, then the blocks and their strings.
  std::vector<uint8_t> poly(16, 0);
  for (uint32_t v : {1u, TEmfBytes::Bits(1.0f), TEmfBytes::Bits(1.0f), 2u}) TEmfBytes::Put32(poly, v);
  const uint32_t strings = 40 + 2 * 40;  // after the record's fixed part and both blocks
  for (auto [x, y, at] : {std::array<uint32_t, 3>{6, 10, strings}, std::array<uint32_t, 3>{40, 40, strings + 4}}) {
    for (uint32_t v : {x, y, 2u, at, 0u, 0u, 0u, 0u, 0u, 0u}) TEmfBytes::Put32(poly, v);
  }
  for (char16_t c : u"Hiyo") if (c) TEmfBytes::Put16(poly, c);
  TEmfBytes polyText = withFont();
  polyText.Raw(97, poly);
  EXPECT_EQ(Play(polyText.Bytes(W, H)), Play(extended.Bytes(W, H)));

  // The small form: 16-bit characters after a clip rectangle, and 8-bit ones without it.
  TEmfBytes small = withFont();
  std::vector<uint8_t> wide;
  for (uint32_t v : {6u, 10u, 2u, 0u, 1u, TEmfBytes::Bits(1.0f), TEmfBytes::Bits(1.0f), 0u, 0u, 0u, 0u})
    TEmfBytes::Put32(wide, v);
  TEmfBytes::Put16(wide, u'H'), TEmfBytes::Put16(wide, u'i');
  std::vector<uint8_t> narrow;
  for (uint32_t v : {40u, 40u, 2u, 0x300u, 1u, TEmfBytes::Bits(1.0f), TEmfBytes::Bits(1.0f)}) TEmfBytes::Put32(narrow, v);
  narrow.push_back('y'), narrow.push_back('o');
  small.Raw(108, wide).Raw(108, narrow);
  EXPECT_EQ(Play(small.Bytes(W, H)), Play(extended.Bytes(W, H)));
}

// The box around the pixels that are not white: left, top, right, bottom (inclusive); -1s when none.
std::array<int32_t, 4> InkBox(const TPixels& p) {
  std::array<int32_t, 4> b{W, H, -1, -1};
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (At(p, x, y) != kWhite) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
  return b;
}

TEST_F(EmfPlayer, TurnedTextRunsUpItsBaseline) {
  try {
    platform::MatchFont("Sans", false, false);
  } catch (const std::runtime_error&) {
    TW_SKIP_MISSING("no font is installed");
  }
  auto play = [](int32_t escapement, bool worldTurn) {
    TEmfBytes e;
    e.Font(1, -16, u"Sans", 400, escapement).Select(1).Record(18, {1}).Record(22, {24});
    if (worldTurn) {
      e.WorldTransform(0, -1, 1, 0, 40, 64).Text(0, 0, u"Turn");
    } else {
      e.Text(40, 64, u"Turn");
    }
    return Play(e.Bytes(W, H));
  };
  const std::array<int32_t, 4> upright = InkBox(play(0, false)), up = InkBox(play(900, false));
  ASSERT_GE(upright[2], 0);
  ASSERT_GE(up[2], 0);
  // A quarter turn counter-clockwise: the run goes up from (40, 64), the glyphs stand left of x = 40.
  EXPECT_NEAR(up[3] - up[1], upright[2] - upright[0], 2);
  EXPECT_NEAR(up[2] - up[0], upright[3] - upright[1], 2);
  EXPECT_LE(up[3], 64);
  EXPECT_LE(up[2], 41);
  EXPECT_GE(up[0], 40 - 20);
  // A world transform that turns a quarter does the same as the font's escapement.
  EXPECT_EQ(play(0, true), play(900, false));
}

TEST_F(EmfPlayer, BitmapsOfEachDepthAreStretchedBlockByBlock) {
  // A 4 x 3 picture (top row first) stretched onto 40 x 30 pixels at (8, 8): 10 x 10 pixels a source pixel.
  const uint32_t pic[3][4] = {{0xFF0000, 0x00FF00, 0x0000FF, 0x000000},
                              {0xFFFFFF, 0x808080, 0xFF0000, 0x00FF00},
                              {0x0000FF, 0x00FF00, 0x808080, 0x000000}};  // 0x00RRGGBB
  const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x808080};
  auto index = [&](uint32_t c) { return uint8_t(std::find(palette.begin(), palette.end(), c) - palette.begin()); };
  // Rows bottom-up unless topDown, each padded to four bytes.
  auto bits = [&](int bitsPerPixel, bool topDown) {
    std::vector<uint8_t> d;
    for (int r = 0; r < 3; ++r) {
      const int row = topDown ? r : 2 - r;
      std::vector<uint8_t> line;
      for (int x = 0; x < 4; ++x) {
        const uint32_t c = pic[row][x];
        if (bitsPerPixel == 8) line.push_back(index(c));
        if (bitsPerPixel >= 24) line.push_back(uint8_t(c)), line.push_back(uint8_t(c >> 8)), line.push_back(uint8_t(c >> 16));
        if (bitsPerPixel == 32) line.push_back(0);
      }
      while (line.size() % 4) line.push_back(0);
      d.insert(d.end(), line.begin(), line.end());
    }
    return d;
  };
  std::vector<uint8_t> topDownInfo = emftest::DibInfo(4, -3, 24);
  struct Case {
    const char* what;
    std::vector<uint8_t> info, bits;
  };
  const std::vector<Case> cases = {
      {"24 bits", emftest::DibInfo(4, 3, 24), bits(24, false)},
      {"32 bits", emftest::DibInfo(4, 3, 32), bits(32, false)},
      {"8 bits with a colour table", emftest::DibInfo(4, 3, 8, palette), bits(8, false)},
      {"24 bits top down", topDownInfo, bits(24, true)},
  };
  for (const Case& c : cases) {
    TEmfBytes e;
    e.StretchDib(8, 8, 40, 30, c.info, c.bits, 4, 3);
    ExpectPixels(Play(e.Bytes(W, H)), [&](int32_t x, int32_t y) -> int64_t {
      if (x < 8 || y < 8 || x >= 48 || y >= 38) return kWhite;
      const uint32_t rgb = pic[(y - 8) / 10][(x - 8) / 10];
      return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;
    }, c.what);
  }
  // One bit a pixel with a colour table of red and green: set bits take the second entry.
  TEmfBytes mono;
  mono.StretchDib(0, 0, 16, 2, emftest::DibInfo(8, 1, 1, {0xFF0000, 0x00FF00}), {0xA5, 0, 0, 0}, 8, 1);
  ExpectPixels(Play(mono.Bytes(W, H)), [](int32_t x, int32_t y) -> int64_t {
    if (x >= 16 || y >= 2) return kWhite;
    return (0xA5 >> (7 - x / 2) & 1) ? kGreen : kRed;
  }, "1 bit");
}

TEST_F(EmfPlayer, GradientsRampAndTransparentBitmapsLeaveTheirKeyOut) {
  // Vertices: (x, y) and 16-bit red, green, blue, alpha.
  auto gradient = [](uint32_t mode, const std::vector<std::array<int32_t, 5>>& vertices, std::vector<uint32_t> pieces) {
    std::vector<uint8_t> p(16, 0);
    TEmfBytes::Put32(p, uint32_t(vertices.size())), TEmfBytes::Put32(p, mode == 2 ? uint32_t(pieces.size() / 3) : uint32_t(pieces.size() / 2));
    TEmfBytes::Put32(p, mode);
    for (const auto& v : vertices) {
      TEmfBytes::Put32(p, uint32_t(v[0])), TEmfBytes::Put32(p, uint32_t(v[1]));
      for (int i = 2; i < 5; ++i) TEmfBytes::Put16(p, uint16_t(v[size_t(i)]));
      TEmfBytes::Put16(p, 0);
    }
    for (uint32_t i : pieces) TEmfBytes::Put32(p, i);
    return p;
  };
  // Across: red at x = 0 to blue at x = 64, rows 0 to 8.
  TEmfBytes across;
  across.Raw(118, gradient(0, {{0, 0, 0xFF00, 0, 0}, {64, 8, 0, 0, 0xFF00}}, {0, 1}));
  const TPixels a = Play(across.Bytes(W, H));
  for (int32_t x : {0, 16, 31, 63}) {
    const double t = (x + 0.5) / 64;
    const uint32_t red = At(a, x, 4) & 0xFF, blue = At(a, x, 4) >> 16;
    EXPECT_NEAR(red, 255 * (1 - t), 1.5) << x;
    EXPECT_NEAR(blue, 255 * t, 1.5) << x;
  }
  EXPECT_EQ(At(a, 70, 4), kWhite);
  EXPECT_EQ(At(a, 10, 9), kWhite);
  // A triangle of red, green and blue corners is grey-ish at its centre and pure near a corner.
  TEmfBytes triangle;
  triangle.Raw(118, gradient(2, {{0, 0, 0xFF00, 0, 0}, {90, 0, 0, 0xFF00, 0}, {0, 70, 0, 0, 0xFF00}}, {0, 1, 2}));
  const TPixels t = Play(triangle.Bytes(W, H));
  EXPECT_GE(At(t, 0, 0) & 0xFF, 250u);
  const uint32_t centre = At(t, 30, 23);  // (30.5, 23.5): about a third of each
  for (int shift : {0, 8, 16}) EXPECT_NEAR(double(centre >> shift & 0xFF), 85, 3) << shift;
  EXPECT_EQ(At(t, 80, 60), kWhite);
  // A transparent blit of red and green pixels keyed on green draws the red one only.
  std::vector<uint8_t> blt(16, 0);
  const std::vector<uint8_t> info = emftest::DibInfo(2, 1, 24);
  for (int64_t v : std::initializer_list<int64_t>{10, 10, 20, 10, kGreen, 0, 0}) TEmfBytes::Put32(blt, uint32_t(v));
  for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) TEmfBytes::Put32(blt, TEmfBytes::Bits(f));
  for (int64_t v : std::initializer_list<int64_t>{0, 0, 108, int64_t(info.size()), int64_t(108 + info.size()), 8, 2, 1})
    TEmfBytes::Put32(blt, uint32_t(v));
  blt.insert(blt.end(), info.begin(), info.end());
  for (uint8_t b : {0, 0, 255, 0, 255, 0, 0, 0}) blt.push_back(b);  // red, green (blue, green, red order), padding
  TEmfBytes keyed;
  keyed.Raw(116, blt);
  ExpectPixels(Play(keyed.Bytes(W, H)), [](int32_t x, int32_t y) -> int64_t {
    return x >= 10 && x < 20 && y >= 10 && y < 20 ? kRed : kWhite;
  }, "transparent blit");
}

TEST_F(EmfPlayer, TransformsAndMappingModesPlaceTheShapes) {
  auto rect = [](double l, double t, double r, double b) {
    return [=](int32_t x, int32_t y) -> int64_t { return x + 0.5 > l && x + 0.5 < r && y + 0.5 > t && y + 0.5 < b ? kRed : kWhite; };
  };
  struct Case {
    const char* what;
    std::function<void(TEmfBytes&)> draw;
    std::function<int64_t(int32_t, int32_t)> expected;
  };
  const std::vector<Case> cases = {
      {"scaled and moved", [](TEmfBytes& e) { e.WorldTransform(2, 0, 0, 2, 10, 5).Rectangle(0, 0, 20, 10); },
       rect(10, 5, 50, 25)},
      {"turned a quarter", [](TEmfBytes& e) { e.WorldTransform(0, 1, -1, 0, 60, 10).Rectangle(0, 0, 30, 20); },
       rect(40, 10, 60, 40)},
      {"a left-multiplied scale",
       [](TEmfBytes& e) {
         e.WorldTransform(1, 0, 0, 1, 10, 10);
         e.Record(36, {TEmfBytes::Bits(2), 0, 0, TEmfBytes::Bits(3), 0, 0, 2}).Rectangle(0, 0, 10, 10);
       },
       rect(10, 10, 30, 40)},
      {"anisotropic window and viewport",
       [](TEmfBytes& e) {
         e.Record(17, {8}).Record(9, {100, 100}).Record(11, {50, 25}).Record(12, {10, 10}).Rectangle(0, 0, 100, 100);
       },
       rect(10, 10, 60, 35)},
      {"isotropic keeps the units square",
       [](TEmfBytes& e) { e.Record(17, {7}).Record(9, {100, 100}).Record(11, {50, 25}).Rectangle(0, 0, 100, 100); },
       rect(0, 0, 25, 25)},
      {"tenths of a millimetre, y up",
       [](TEmfBytes& e) { e.Record(17, {2}).Record(12, {10, 70}).Rectangle(0, 0, 127, 127); },
       rect(10, 22, 58, 70)},
  };
  for (const Case& c : cases) {
    TEmfBytes e;
    e.SolidFill(kRed);
    c.draw(e);
    ExpectPixels(Play(e.Bytes(W, H)), c.expected, c.what);
  }
  // The frame goes onto the canvas whatever its size: at twice the size every shape doubles.
  TEmfBytes e;
  e.SolidFill(kRed).Rectangle(10, 10, 30, 20);
  ExpectPixels(Play(e.Bytes(W, H), 2 * W, 2 * H), [](int32_t x, int32_t y) -> int64_t {
    return x >= 20 && x < 60 && y >= 20 && y < 40 ? kRed : kWhite;
  }, "twice the size", 2 * W, 2 * H);
}

TEST_F(EmfPlayer, ClippingFollowsSavedAndRestoredStates) {
  TEmfBytes e;
  e.SolidFill(kRed).Record(33, {}).Record(30, {10, 10, 40, 40}).Record(29, {20, 20, 30, 30});
  e.Rectangle(0, 0, W, H).Record(34, {-1});
  e.Brush(2, 0, kGreen).Select(2).Rectangle(50, 0, W, H);
  // A region of two rectangles in device pixels replaces the clip; an empty one lifts it.
  std::vector<uint8_t> region;
  for (uint32_t v : {32u, 1u, 2u, 32u, 0u, 0u, 0u, 0u, 60u, 50u, 70u, 60u, 80u, 50u, 90u, 60u}) TEmfBytes::Put32(region, v);
  std::vector<uint8_t> select;
  TEmfBytes::Put32(select, uint32_t(region.size())), TEmfBytes::Put32(select, 5);
  select.insert(select.end(), region.begin(), region.end());
  e.Raw(75, select).Brush(3, 0, kBlue).Select(3).Rectangle(0, 0, W, H).Record(75, {0, 5}).Rectangle(0, 66, 4, H);
  ExpectPixels(Play(e.Bytes(W, H)), [](int32_t x, int32_t y) -> int64_t {
    if (y >= 50 && y < 60 && ((x >= 60 && x < 70) || (x >= 80 && x < 90))) return kBlue;
    if (x < 4 && y >= 66) return kBlue;
    if (x >= 50) return kGreen;
    const bool inside = x >= 10 && x < 40 && y >= 10 && y < 40 && !(x >= 20 && x < 30 && y >= 20 && y < 30);
    return inside ? kRed : kWhite;
  }, "clip");
}

TEST_F(EmfPlayer, CommentsAndUnknownRecordsArePassedOver) {
  TEmfBytes plain, noisy;
  plain.SolidFill(kRed).Rectangle(10, 10, 50, 40);
  // An EMF+ comment whose records would paint the whole picture, an unknown type, a
  // rectangle too short to read, a polygon claiming more points than it holds, a
  // Bézier run too short for one curve.
  std::vector<uint8_t> comment;
  TEmfBytes::Put32(comment, 24), TEmfBytes::Put32(comment, 0x2B464D45);
  for (uint32_t v : {0x4001u /* header */, 0u, 12u, 0x400Au /* fill rects */, 0xFFu, 0u}) TEmfBytes::Put32(comment, v);
  noisy.Raw(70, comment).Record(300, {1, 2, 3}).SolidFill(kRed).Record(43, {0, 0});
  noisy.Record(3, {0, 0, 0, 0, 1000, 0, 0, 90, 0, 90, 70}).Points(88, {{90, 70}}).Rectangle(10, 10, 50, 40);
  EXPECT_EQ(Play(noisy.Bytes(W, H)), Play(plain.Bytes(W, H)));
}

TEST_F(EmfPlayer, DamagedAndHostileFilesFailCleanly) {
  const std::vector<uint8_t> good = TEmfBytes().SolidFill(kRed).Rectangle(0, 0, 10, 10).Bytes(W, H);
  auto withWord = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> d = good;
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
    return d;
  };
  // The first record after the header: its size 0, past the end, not whole words.
  for (const std::vector<uint8_t>& bad : {withWord(92, 0), withWord(92, 0x7FFFFFF0), withWord(92, 22)}) {
    TEmfHeader header;
    ASSERT_TRUE(ReadEmfHeader(bad, header));
    EXPECT_THROW(PlayEmf(bad, header, W, H, kWhite), raster::EAbort);
  }
  TEmfHeader header;
  EXPECT_FALSE(ReadEmfHeader(withWord(4, 4000), header)) << "a header longer than the file";
  EXPECT_FALSE(ReadEmfHeader(withWord(40, 0x464D4521), header)) << "a wrong signature";
  EXPECT_FALSE(ReadEmfHeader(std::vector<uint8_t>(good.begin(), good.begin() + 60), header));
  // A drawing that paints the whole picture over and over spends the work budget and stops.
  TEmfBytes again;
  again.SolidFill(kRed);
  for (int i = 0; i < 5000; ++i) again.Rectangle(0, 0, W, H);
  const std::vector<uint8_t> vast = again.Bytes(W, H);
  ASSERT_TRUE(ReadEmfHeader(vast, header));
  try {
    PlayEmf(vast, header, W, H, kWhite);
    ADD_FAILURE() << "the drawing was played to its end";
  } catch (const raster::EAbort& e) {
    EXPECT_STREQ(e.what(), emf::kTooComplex);
  }
  // Far coordinates and a transform of infinities draw nothing wrong and end.
  const float inf = INFINITY;
  const std::vector<uint8_t> far = TEmfBytes()
                                       .SolidFill(kRed)
                                       .Points(3, {{-2000000000, -2000000000}, {2000000000, 5}, {5, 2000000000}})
                                       .WorldTransform(inf, 0, 0, inf, 0, 0)
                                       .Pen(2, 0, 2000000000, kBlue).Select(2)
                                       .Points(4, {{0, 0}, {1, 1}})
                                       .Bytes(W, H);
  EXPECT_NO_THROW(Play(far));
}

// ---- the import ---------------------------------------------------------------------

TEST_F(EmfPlayer, ImportGivesTheFrameSizeWithTheUntouchedBackgroundTransparent) {
  const std::vector<uint8_t> bytes = TEmfBytes().SolidFill(kRed).Rectangle(24, 24, 72, 48).Bytes(W, H);
  raster::TPxMemStream probe(bytes);
  EXPECT_TRUE(ProbeEMFStream(probe));
  EXPECT_FALSE(ProbeWMFStream(probe));
  EXPECT_EQ(DetectStreamFormat(probe), pxftEMF);
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir.File("a.emf"), bytes);
  TImageIO io;
  io.LoadFromFile(dir.File("a.emf"));
  ASSERT_FALSE(io.Aborting());
  raster::TPxBitmap& b = *io.PxBitmap();
  ASSERT_EQ(b.Width(), W);
  ASSERT_EQ(b.Height(), H);
  EXPECT_EQ(io.Params().FileType(), pxftEMF);
  EXPECT_EQ(raster::GetPixelRGB24(b, 40, 30), (raster::TRGB{0, 0, 255}));
  EXPECT_EQ(raster::GetAlpha(b, 40, 30), 255);
  EXPECT_EQ(raster::GetAlpha(b, 5, 5), 0);
  EXPECT_FALSE(b.AlphaChannel()->Full());
  // The header read gives the same size; an asked width scales the drawing.
  TImageIO header;
  ParamsFromFile(header, dir.File("a.emf"));
  EXPECT_EQ(header.Params().FileType(), pxftEMF);
  EXPECT_EQ(header.Params().Width(), W);
  EXPECT_EQ(header.Params().Height(), H);
  TImageIO opaque;
  opaque.Background = raster::TColor(0xFF0000);  // blue
  ImportMetafile(opaque, dir.File("a.emf"), 2 * W, -1, false);
  ASSERT_EQ(opaque.PxBitmap()->Height(), 2 * H);
  EXPECT_FALSE(opaque.PxBitmap()->HasAlphaChannel());
  EXPECT_EQ(raster::GetPixelRGB24(*opaque.PxBitmap(), 5, 5), (raster::TRGB{255, 0, 0}));
  EXPECT_EQ(raster::GetPixelRGB24(*opaque.PxBitmap(), 2 * 70, 2 * 46), (raster::TRGB{0, 0, 255}));
  EXPECT_EQ(raster::GetPixelRGB24(*opaque.PxBitmap(), 2 * 73, 2 * 46), (raster::TRGB{255, 0, 0}));
  // A damaged record stream fails the file with its reason.
  std::vector<uint8_t> damaged = bytes;
  damaged[92] = 3;
  raster::TPxMemStream stream(damaged);
  TImageIO failed;
  EXPECT_THROW(ImportMetafile(failed, stream, -1, -1, true), raster::EAbort);
}

}  // namespace
