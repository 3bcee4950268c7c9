// NeuQuant: neurons start on the grey diagonal, each sample pulls the winner of
// a frequency-biased contest (and its neighbours) toward the sample's colour,
// learning rate and radius shrink 100 times over the run.
#include "raster/PxNeuQuant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace raster {

namespace {

constexpr int32_t kNetBiasShift = 4;          // colour values are learnt in 1/16 levels
constexpr int32_t kInitAlpha = 1024;
constexpr int32_t kAlphaRadBias = 262144;
constexpr int32_t kRadBias = 256;
constexpr int32_t kRadiusBiasShift = 6;
constexpr int32_t kRadiusDec = 30;
constexpr int32_t kCycles = 100;
constexpr int32_t kMaxFactor = 30;

// The pixel step: a prime that does not divide the byte length.
int64_t PrimeStep(int64_t byteLength) {
  // A step sharing no factor with the pixel count visits every pixel before one repeats. For 1000
  // pixels the byte length is 3000, 499 does not divide it, and the samples fall on 0, 499, 998,
  // 497 and so on.
  for (int64_t prime : {499, 491, 487})
    if (byteLength % prime != 0) return prime;
  return 503;
}

// A shifted radius of 1 covers no neighbour, because the range in AlterNeighbours excludes its
// ends, so it counts as 0. Thus 127 gives 0 and 128 gives 2.
int32_t RadiusOf(int32_t radius) {
  const int32_t rad = radius >> kRadiusBiasShift;
  return rad <= 1 ? 0 : rad;
}

}  // namespace

// The result is the number of pixels per sample, 1 to 30. A negative sampling derives it from the
// image size: 150000 pixels give 13 + 2 = 15.
int32_t TPxNeuQuant::SamplingFactor(int64_t pixels, int32_t sampling) {
  if (sampling < 0) {
    if (pixels < 2000) return 1;
    const double f = std::nearbyint(double((pixels - 2000) * 13) / 148000.0 + 2);
    return int32_t(std::clamp(f, 1.0, double(kMaxFactor)));
  }
  // Higher values sample more densely: 0 gives factor 30, 50 gives 15, and 100 or more gives 1,
  // which takes as many samples as there are pixels.
  const int32_t q = std::min(sampling, 100);
  return int32_t(double(100 - q) / 100 * 29) + 1;
}

// The order matters: Learn works in 1/16 levels, Unbias brings them back to bytes and stores each
// neuron's number, and the palette is copied before BuildIndex sorts the network. Palette
// positions therefore follow the unsorted numbers that Lookup returns.
TPxNeuQuant::TPxNeuQuant(TPxRgbRows& rows, int32_t n, int32_t sampling)
    : fSize(n), fNetwork(size_t(n)), fColours(size_t(n)), fBias(size_t(n), 0), fFreq(size_t(n), 65536 / n),
      fRadPower(size_t(n >> 3), 0) {
  for (int32_t i = 0; i < n; ++i) {
    // With n = 256, neuron 128 starts at 2048, which is level 128 in 1/16 units.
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
}

// The pull falls off with the square of the distance j from the winner. With rad 4 and j 2 the
// factor is 12 * 256 / 16 = 192 of 256, times alpha.
void TPxNeuQuant::SetRadPower(int32_t rad, int32_t alpha) {
  for (int32_t j = 0; j < rad && size_t(j) < fRadPower.size(); ++j)
    fRadPower[size_t(j)] = alpha * (((rad * rad - j * j) * kRadBias) / (rad * rad));
}

void TPxNeuQuant::Learn(TPxRgbRows& rows, int32_t factor) {
  const int64_t width = rows.Width(), height = rows.Height(), pixels = width * height;
  if (pixels == 0) return;
  const int64_t byteLength = 3 * pixels;
  // Sparser sampling makes alpha fall more slowly: each reduction takes 1/30 of it at factor 1 and
  // 1/39 at factor 30.
  const int32_t alphadec = 30 + (factor - 1) / 3;
  const int64_t samplepixels = byteLength / (3 * int64_t(factor));
  // At least 1, since the loop takes i modulo delta; runs under 100 samples therefore shrink the
  // rate after each sample.
  const int64_t delta = std::max<int64_t>(samplepixels / kCycles, 1);
  const int64_t step = PrimeStep(byteLength);
  int32_t alpha = kInitAlpha;
  // The first radius is an eighth of the network, the very size of fRadPower, and it only shrinks,
  // so the table is never indexed past its end.
  int32_t radius = (fSize >> 3) << kRadiusBiasShift;
  int32_t rad = RadiusOf(radius);
  SetRadPower(rad, alpha);
  int64_t p = 0;
  for (int64_t i = 1; i <= samplepixels; ++i) {
    int64_t row = p / width;
    // In images with fewer pixels than the step, the single subtraction below may leave p beyond
    // the last pixel, so the row has to wrap here.
    if (row >= height) row %= height;
    const TRGB* line = rows.Row(int32_t(row));
    // A row that can't be had is learnt as the default colour instead of ending the run.
    const TRGB c = line ? line[p % width] : TRGB{};
    const int32_t b = c.b << kNetBiasShift, g = c.g << kNetBiasShift, r = c.r << kNetBiasShift;
    const int32_t j = Contest(b, g, r);
    AlterSingle(alpha, j, b, g, r);
    if (rad > 0) AlterNeighbours(rad, j, b, g, r);
    p += step;
    if (p >= pixels) p -= pixels;
    if (i % delta != 0) continue;
    alpha -= alpha / alphadec;
    radius -= radius / kRadiusDec;
    rad = RadiusOf(radius);
    // The table depends on both alpha and rad, so it is rebuilt whenever they change.
    SetRadPower(rad, alpha);
  }
}

// Two winners are tracked: the truly nearest neuron has its frequency and bias updated, while the
// one nearest after bias is returned to be moved. Neurons that win often are handicapped, which
// gives idle ones a chance to learn.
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
    // Every neuron loses 1/1024 of its frequency, rounded down, and gains bias in proportion. The
    // 64 added to the winner is 1/1024 of the 65536 shared out at the start.
    const int32_t betafreq = fFreq[size_t(i)] >> 10;
    fFreq[size_t(i)] -= betafreq;
    fBias[size_t(i)] += betafreq << 10;
  }
  fFreq[size_t(bestpos)] += 64;
  // Lowering the bias by 65536 makes this neuron look 16 units farther away in the next contest,
  // as 65536 >> 12 is 16.
  fBias[size_t(bestpos)] -= 65536;
  return bestbiaspos;
}

void TPxNeuQuant::AlterSingle(int32_t alpha, int32_t i, int32_t b, int32_t g, int32_t r) {
  TNeuron& n = fNetwork[size_t(i)];
  n[0] -= ((n[0] - b) * alpha) / kInitAlpha;
  n[1] -= ((n[1] - g) * alpha) / kInitAlpha;
  n[2] -= ((n[2] - r) * alpha) / kInitAlpha;
}

void TPxNeuQuant::AlterNeighbours(int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r) {
  // Both bounds are exclusive, so the distance m in the loop stays below rad.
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
    // Adding 8 before the shift rounds to the nearest level: 2047 becomes 2055 >> 4 = 128. The
    // clamp keeps the later cast to a byte exact.
    for (size_t c = 0; c < 3; ++c) n[c] = std::clamp((n[c] + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255);
    n[3] = i;
  }
}

// Selection sort by green, filling fNetIndex on the way with a starting position for each green
// value. Sorted greens 10, 10, 14 give entry 10 the position 1, the middle of its run, and entries
// 11 to 13 the position 2.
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
  // The distance may be negative: for a green above the largest in the network, the upward walk
  // starts at the last neuron, which lies below it.
  int32_t dist = std::abs(greenDistance) + std::abs(p[0] - c.b);
  if (dist >= bestd) return false;
  dist += std::abs(p[2] - c.r);
  if (dist >= bestd) return false;
  bestd = dist;
  return true;
}

// Walks outward from the indexed position, i upward and j downward. Greens are sorted, so once the
// green difference alone reaches bestd, nothing farther that way can win and that side ends. The
// start value 1000 exceeds the largest possible distance, 765.
int32_t TPxNeuQuant::Lookup(TRGB c) const {
  int32_t bestd = 1000, best = -1;
  int32_t i = fNetIndex[c.g], j = i - 1;
  while (i < fSize || j >= 0) {
    if (i < fSize) {
      const TNeuron& p = fNetwork[size_t(i)];
      const int32_t dist = p[1] - c.g;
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
