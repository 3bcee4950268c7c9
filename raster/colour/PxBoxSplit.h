// The quantizer's box-split method: a variance-driven split of the 32 x 32 x 32
// colour cube (5 bits per channel) into at most n boxes, one palette entry each.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "raster/core/PxBitmap.h"
#include "raster/colour/PxRgbRows.h"

namespace raster {

class TPxBoxSplit {
 public:
  static constexpr int kLevels = 32;
  static constexpr int kCells = kLevels * kLevels * kLevels;

  // Runs the method over every pixel of rows for a palette of at most n colours.
  TPxBoxSplit(TPxRgbRows& rows, int32_t n);

  int32_t ColorCount() const { return fBoxCount; }
  // Palette entry i: the box's rounded mean levels times 8.
  TRGB Colour(int32_t i) const;
  // The box of the colour's cube cell; 0 for cells outside every box.
  int32_t Lookup(TRGB c) const { return fIndexMap[size_t(Cell(c.r >> 3, c.g >> 3, c.b >> 3))]; }

  static constexpr int Cell(int r, int g, int b) { return (r << 10) | (g << 5) | b; }

  // One box; channel index 0 = red, 1 = green, 2 = blue; levels 0..31.
  struct TBox {
    double variance = 0;
    std::array<double, 3> mean{};
    uint32_t count = 0;
    std::array<std::array<uint32_t, kLevels>, 3> hist{};
    std::array<int32_t, 3> lower{}, upper{};
  };

 private:
  void Histogram(TPxRgbRows& rows);
  void Statistics(TBox& box) const;
  bool Split(TBox& box, TBox& other) const;
  bool TrialSplit(const TBox& box, int k, TBox& first, TBox& second) const;
  void RebuildHistograms(TBox& first, TBox& second) const;
  static void Shrink(TBox& box);
  void BuildIndexMap();

  std::vector<uint32_t> fCube;    // kCells counters
  std::vector<TBox> fBoxes;       // 256 boxes
  std::vector<uint8_t> fIndexMap; // kCells box numbers
  int64_t fPixels = 0;            // N
  int32_t fWanted = 0;            // n
  int32_t fBoxCount = 0;          // k
};

}  // namespace raster
