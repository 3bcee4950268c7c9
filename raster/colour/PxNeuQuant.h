// The quantizer's network method: Dekker's NeuQuant self-organising network of
// n neurons, trained on a prime-step sample of the pixels, with a green index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster/core/PxBitmap.h"
#include "raster/colour/PxRgbRows.h"

namespace raster {

class TPxNeuQuant {
 public:
  // Learns from rows for n neurons (1..256); sampling is -1 (automatic) or a
  // quality 0..100.
  TPxNeuQuant(TPxRgbRows& rows, int32_t n, int32_t sampling);

  // The sampling factor f for pixels pixels and the sampling setting.
  static int32_t SamplingFactor(int64_t pixels, int32_t sampling);

  // Palette entry i: neuron i after learning.
  TRGB Colour(int32_t i) const;
  // The neuron nearest to the colour (its number before sorting); -1 when none is.
  // Answers as Search does, through per-cell candidate lists.
  int32_t Lookup(TRGB c) const;
  // The designed lookup: a walk up and down the neurons sorted by green from
  // the colour's green index, keeping the first neuron of smallest distance.
  int32_t Search(TRGB c) const;

 private:
  // blue, green, red (then the neuron's own number once learning is done)
  using TNeuron = std::array<int32_t, 4>;

  void Learn(TPxRgbRows& rows, int32_t factor);
  int32_t Contest(int32_t b, int32_t g, int32_t r);
  void AlterSingle(int32_t alpha, int32_t i, int32_t b, int32_t g, int32_t r);
  void AlterNeighbours(int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r);
  void SetRadPower(int32_t rad, int32_t alpha);
  void Unbias();
  void BuildIndex();
  bool Closer(const TNeuron& p, int32_t greenDistance, TRGB c, int32_t& bestd) const;
  void BuildCells();

  int32_t fSize = 0;
  std::vector<TNeuron> fNetwork;
  std::vector<TRGB> fColours;  // the palette, in neuron order before sorting
  std::array<int32_t, 256> fNetIndex{};
  std::vector<int32_t> fBias, fFreq, fRadPower;
  // For each cube cell of 8 x 8 x 8 colours, the sorted positions of the neurons
  // that can be nearest to some colour of the cell: fCandidates[fCellStart[i] ..
  // fCellStart[i + 1]).
  std::vector<uint32_t> fCellStart;
  std::vector<uint8_t> fCandidates;
};

}  // namespace raster
