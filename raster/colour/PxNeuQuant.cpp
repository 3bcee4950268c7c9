// NeuQuant: neurons start on the grey diagonal, each sample pulls the winner of
// a frequency-biased contest (and its neighbours) toward the sample's colour,
// learning rate and radius shrink 100 times over the run.
#include "raster/colour/PxNeuQuant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace raster {

namespace {

constexpr int32_t kNetBiasShift = 4;          // colour values are learnt in 1/16 levels
constexpr int32_t kInitAlpha = 1024;
// The product of kInitAlpha and kRadBias, so a neighbour weight divided by it is a fraction of at
// most one. Change the three together.
constexpr int32_t kAlphaRadBias = 262144;
constexpr int32_t kRadBias = 256;
constexpr int32_t kRadiusBiasShift = 6;
constexpr int32_t kRadiusDec = 30;
constexpr int32_t kCycles = 100;
constexpr int32_t kMaxFactor = 30;

// The pixel step: a prime that does not divide the byte length.
int64_t PrimeStep(int64_t byteLength) {
  // A prime that does not divide the byte length shares no factor with the pixel count either, so
  // stepping by it reaches every pixel once before any repeats. 640 x 480 gives 921600 bytes,
  // which 499 does not divide, so 499 is used.
  for (int64_t prime : {499, 491, 487})
    if (byteLength % prime != 0) return prime;
  return 503;
}

int32_t RadiusOf(int32_t radius) {
  // The radius is kept in 1/64 neurons. A whole radius of 1 would reach no neighbour, because the
  // ends in AlterNeighbours are exclusive, so it becomes 0 and that step is skipped.
  const int32_t rad = radius >> kRadiusBiasShift;
  return rad <= 1 ? 0 : rad;
}

}  // namespace

// The result is the number of pixels for each one learnt. A negative sampling derives it from the
// size: 150000 pixels give 148000 * 13 / 148000 + 2 = 15. Otherwise sampling acts as a quality:
// 100 gives 1, 50 gives 14 + 1 = 15 and 0 gives 30.
int32_t TPxNeuQuant::SamplingFactor(int64_t pixels, int32_t sampling) {
  if (sampling < 0) {
    if (pixels < 2000) return 1;
    const double f = std::nearbyint(double((pixels - 2000) * 13) / 148000.0 + 2);
    return int32_t(std::clamp(f, 1.0, double(kMaxFactor)));
  }
  const int32_t q = std::min(sampling, 100);
  return int32_t(double(100 - q) / 100 * 29) + 1;
}

// The order of the steps matters. Unbias turns the learnt 1/16 levels into bytes and numbers the
// neurons, the palette is copied in that numbering, and only then does BuildIndex reorder them by
// green. BuildCells comes last because it stores sorted positions, one byte each, so n must be
// from 1 to 256.
TPxNeuQuant::TPxNeuQuant(TPxRgbRows& rows, int32_t n, int32_t sampling)
    : fSize(n), fNetwork(size_t(n)), fColours(size_t(n)), fBias(size_t(n), 0), fFreq(size_t(n), 65536 / n),
      fRadPower(size_t(n >> 3), 0) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = (i << (kNetBiasShift + 8)) / n;
    fNetwork[size_t(i)] = {v, v, v, 0};
  }
  Learn(rows, SamplingFactor(int64_t(rows.Width()) * rows.Height(), sampling));
  Unbias();
  for (int32_t i = 0; i < n; ++i) {
    const TNeuron& p = fNetwork[size_t(i)];
    fColours[size_t(i)] = TRGB{uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])};
  }
  BuildIndex();
  BuildCells();
}

// Weights fall with the square of the distance j. With rad 32 and alpha 1024, j = 16 gives 1024 *
// 192 = 196608, three quarters of kAlphaRadBias. A rad of 0 skips the loop, and with it the
// division by zero.
void TPxNeuQuant::SetRadPower(int32_t rad, int32_t alpha) {
  for (int32_t j = 0; j < rad && size_t(j) < fRadPower.size(); ++j)
    fRadPower[size_t(j)] = alpha * (((rad * rad - j * j) * kRadBias) / (rad * rad));
}

void TPxNeuQuant::Learn(TPxRgbRows& rows, int32_t factor) {
  const int64_t width = rows.Width(), height = rows.Height(), pixels = width * height;
  if (pixels == 0) return;
  const int64_t byteLength = 3 * pixels;
  const int32_t alphadec = 30 + (factor - 1) / 3;
  // Equals pixels / factor. With fewer pixels than factor it is 0, and the neurons keep their
  // starting greys.
  const int64_t samplepixels = byteLength / (3 * int64_t(factor));
  const int64_t delta = std::max<int64_t>(samplepixels / kCycles, 1);
  const int64_t step = PrimeStep(byteLength);
  int32_t alpha = kInitAlpha;
  int32_t radius = (fSize >> 3) << kRadiusBiasShift;
  int32_t rad = RadiusOf(radius);
  SetRadPower(rad, alpha);
  int64_t p = 0;
  for (int64_t i = 1; i <= samplepixels; ++i) {
    int64_t row = p / width;
    // In a picture smaller than the step, the single subtraction below can leave p beyond the last
    // pixel, so the row is wrapped here too.
    if (row >= height) row %= height;
    const TRGB* line = rows.Row(int32_t(row));
    const TRGB c = line ? line[p % width] : TRGB{};
    const int32_t b = c.b << kNetBiasShift, g = c.g << kNetBiasShift, r = c.r << kNetBiasShift;
    const int32_t j = Contest(b, g, r);
    AlterSingle(alpha, j, b, g, r);
    if (rad > 0) AlterNeighbours(rad, j, b, g, r);
    p += step;
    if (p >= pixels) p -= pixels;
    // With fewer than 200 samples delta is 1 and each sample ends a cycle. For 256 neurons the
    // first cycle takes radius from 2048 to 1980, so rad drops from 32 to 30.
    if (i % delta != 0) continue;
    alpha -= alpha / alphadec;
    radius -= radius / kRadiusDec;
    rad = RadiusOf(radius);
    SetRadPower(rad, alpha);
  }
}

// The nearest neuron is charged with the win, but the one returned is nearest after bias. A win
// adds 65536 / 4096 = 16, one colour level, to that neuron's later biased distances, so frequent
// winners give way. Decay and win both keep bias + 1024 * frequency constant for a neuron, so
// their shifts and amounts must change together.
int32_t TPxNeuQuant::Contest(int32_t b, int32_t g, int32_t r) {
  int32_t bestd = INT32_MAX, bestbiasd = INT32_MAX, bestpos = -1, bestbiaspos = -1;
  for (int32_t i = 0; i < fSize; ++i) {
    const TNeuron& n = fNetwork[size_t(i)];
    const int32_t dist = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
    if (dist < bestd) {
      bestd = dist;
      bestpos = i;
    }
    // bias / 4096 rounded toward minus infinity
    const int32_t biasdist = dist - (fBias[size_t(i)] >> 12);
    if (biasdist < bestbiasd) {
      bestbiasd = biasdist;
      bestbiaspos = i;
    }
    const int32_t betafreq = fFreq[size_t(i)] >> 10;
    fFreq[size_t(i)] -= betafreq;
    fBias[size_t(i)] += betafreq << 10;
  }
  fFreq[size_t(bestpos)] += 64;
  fBias[size_t(bestpos)] -= 65536;
  return bestbiaspos;
}

// Closes alpha / 1024 of the gap: at the first alpha, 1024, the winner takes the sample's colour
// exactly. Truncation toward zero means a move never overshoots.
void TPxNeuQuant::AlterSingle(int32_t alpha, int32_t i, int32_t b, int32_t g, int32_t r) {
  TNeuron& n = fNetwork[size_t(i)];
  n[0] -= ((n[0] - b) * alpha) / kInitAlpha;
  n[1] -= ((n[1] - g) * alpha) / kInitAlpha;
  n[2] -= ((n[2] - r) * alpha) / kInitAlpha;
}

void TPxNeuQuant::AlterNeighbours(int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r) {
  // Both ends are exclusive, so m stays below rad and within fRadPower. With i = 5 and rad = 32,
  // neurons 6 to 36 and 4 down to 0 move.
  const int32_t lo = std::max(i - rad, -1), hi = std::min(i + rad, fSize);
  int32_t j = i + 1, k = i - 1;
  auto move = [&](TNeuron& n, int64_t a) {
    n[0] -= int32_t(((n[0] - b) * a) / kAlphaRadBias);
    n[1] -= int32_t(((n[1] - g) * a) / kAlphaRadBias);
    n[2] -= int32_t(((n[2] - r) * a) / kAlphaRadBias);
  };
  for (size_t m = 1; j < hi || k > lo; ++m) {
    const int64_t a = fRadPower[m];
    if (j < hi) move(fNetwork[size_t(j++)], a);
    if (k > lo) move(fNetwork[size_t(k--)], a);
  }
}

void TPxNeuQuant::Unbias() {
  for (int32_t i = 0; i < fSize; ++i) {
    TNeuron& n = fNetwork[size_t(i)];
    // Adding half a level rounds to nearest: 2056 becomes 129, 2055 becomes 128.
    for (size_t c = 0; c < 3; ++c) n[c] = std::clamp((n[c] + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255);
    n[3] = i;
  }
}

// Sorts by green, then maps each green to a starting position: the middle of its run, or the next
// higher neuron if no neuron has it. Sorted greens 10, 10, 10, 40 give index 1 for green 10 and 3
// for greens 11 to 255.
void TPxNeuQuant::BuildIndex() {
  int32_t previous = 0, startpos = 0;
  for (int32_t i = 0; i < fSize; ++i) {
    int32_t smallpos = i;
    for (int32_t j = i + 1; j < fSize; ++j)
      if (fNetwork[size_t(j)][1] < fNetwork[size_t(smallpos)][1]) smallpos = j;
    std::swap(fNetwork[size_t(i)], fNetwork[size_t(smallpos)]);
    const int32_t green = fNetwork[size_t(i)][1];
    if (green == previous) continue;
    fNetIndex[size_t(previous)] = (startpos + i) >> 1;
    for (int32_t j = previous + 1; j < green; ++j) fNetIndex[size_t(j)] = i;
    previous = green;
    startpos = i;
  }
  fNetIndex[size_t(previous)] = (startpos + fSize - 1) >> 1;
  for (int32_t j = previous + 1; j < 256; ++j) fNetIndex[size_t(j)] = fSize - 1;
}

TRGB TPxNeuQuant::Colour(int32_t i) const { return fColours[size_t(i)]; }

// Tests neuron p (green distance already known) and makes it the answer when
// it is closer than bestd.
bool TPxNeuQuant::Closer(const TNeuron& p, int32_t greenDistance, TRGB c, int32_t& bestd) const {
  int32_t dist = std::abs(greenDistance) + std::abs(p[0] - c.b);
  // An equal distance is refused, so the neuron met first stays the answer.
  if (dist >= bestd) return false;
  dist += std::abs(p[2] - c.r);
  if (dist >= bestd) return false;
  bestd = dist;
  return true;
}

// Search keeps, among the neurons of smallest distance, the one it meets first:
// its walk meets sorted position p >= i at step 2 (p - i) and p < i at step
// 2 (i - 1 - p) + 1, i being the green index, and it never stops before a
// neuron closer than the best so far. So the answer is the smallest
// (distance, step) among the neurons, and only the cell's candidates can have
// the smallest distance.
int32_t TPxNeuQuant::Lookup(TRGB c) const {
  const size_t cell = size_t(c.r >> 3) << 10 | size_t(c.g >> 3) << 5 | size_t(c.b >> 3);
  const int32_t start = fNetIndex[c.g];
  // (distance, step, neuron number) in one integer: 10, 9 and 8 bits.
  int32_t best = INT32_MAX;
  for (uint32_t k = fCellStart[cell]; k < fCellStart[cell + 1]; ++k) {
    const int32_t p = fCandidates[k];
    const TNeuron& n = fNetwork[size_t(p)];
    const int32_t d = std::abs(n[0] - c.b) + std::abs(n[1] - c.g) + std::abs(n[2] - c.r);
    const int32_t step = p >= start ? 2 * (p - start) : 2 * (start - 1 - p) + 1;
    // Distance sits in the highest bits, so step only decides ties. Distance 12 at step 3 beats
    // distance 12 at step 4, whatever the neuron numbers.
    best = std::min(best, d << 17 | step << 8 | n[3]);
  }
  return best == INT32_MAX ? -1 : best & 0xFF;
}

void TPxNeuQuant::BuildCells() {
  constexpr int kCells = 32 * 32 * 32;
  const auto size = static_cast<size_t>(fSize);
  // Per channel and 8-level span, the nearest and farthest distance of every
  // neuron (channel 0 blue, 1 green, 2 red, as in the neurons).
  std::vector<int16_t> nearTable(3 * 32 * size), farTable(3 * 32 * size);
  for (size_t k = 0; k < 3; ++k)
    for (int32_t span = 0; span < 32; ++span)
      for (size_t p = 0; p < size; ++p) {
        const int32_t v = fNetwork[p][k], lo = span * 8, hi = lo + 7;
        const size_t at = (k * 32 + size_t(span)) * size + p;
        // A neuron at 20 against the span 8 to 15 has nearest distance 5 and farthest 12.
        nearTable[at] = int16_t(v < lo ? lo - v : v > hi ? v - hi : 0);
        farTable[at] = int16_t(std::max(std::abs(v - lo), std::abs(v - hi)));
      }
  fCellStart.assign(kCells + 1, 0);
  fCandidates.clear();
  std::vector<int16_t> nearest(size);
  for (int cell = 0; cell < kCells; ++cell) {
    const size_t spans[3] = {size_t(cell & 31), size_t(32 + ((cell >> 5) & 31)), size_t(64 + (cell >> 10))};
    const int16_t *nb = &nearTable[spans[0] * size], *ng = &nearTable[spans[1] * size], *nr = &nearTable[spans[2] * size];
    const int16_t *fb = &farTable[spans[0] * size], *fg = &farTable[spans[1] * size], *fr = &farTable[spans[2] * size];
    int16_t bound = INT16_MAX;
    for (size_t p = 0; p < size; ++p) {
      nearest[p] = int16_t(nb[p] + ng[p] + nr[p]);
      // Some neuron lies within bound of every colour in the cell, so one whose nearest distance
      // exceeds bound can neither win nor tie there.
      bound = std::min(bound, int16_t(fb[p] + fg[p] + fr[p]));
    }
    fCellStart[size_t(cell)] = uint32_t(fCandidates.size());
    for (size_t p = 0; p < size; ++p)
      if (nearest[p] <= bound) fCandidates.push_back(uint8_t(p));
  }
  // The closing entry lets Lookup read cell + 1 for the last cell.
  fCellStart[kCells] = uint32_t(fCandidates.size());
}

// Walks up and down from the green index in turn. The start of 1000 exceeds the largest distance,
// 765, so the first neuron tested is accepted.
int32_t TPxNeuQuant::Search(TRGB c) const {
  int32_t bestd = 1000, best = -1;
  int32_t i = fNetIndex[c.g], j = i - 1;
  while (i < fSize || j >= 0) {
    if (i < fSize) {
      const TNeuron& p = fNetwork[size_t(i)];
      const int32_t dist = p[1] - c.g;
      // Greens are sorted, so once green alone is no closer than the best, nothing further on this
      // side can win.
      if (dist >= bestd) {
        i = fSize;
      } else {
        ++i;
        if (Closer(p, dist, c, bestd)) best = p[3];
      }
    }
    if (j >= 0) {
      const TNeuron& p = fNetwork[size_t(j)];
      const int32_t dist = c.g - p[1];
      if (dist >= bestd) {
        j = -1;
      } else {
        --j;
        if (Closer(p, dist, c, bestd)) best = p[3];
      }
    }
  }
  return best;
}

}  // namespace raster
