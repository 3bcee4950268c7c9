// Box split: the histogram of 5-bit levels, repeated splits of the box with
// the largest variance at the level that best separates its mean, then a map
// from every cube cell to its box.
#include "raster/colour/PxBoxSplit.h"

#include <cmath>

namespace raster {

namespace {

// Rounded to nearest, halves to even (the default floating-point mode).
double RoundEven(double v) { return std::nearbyint(v); }

// Calls visit(r, g, b) for every cube cell inside the box's bounds.
template <typename F>
void ForEachCell(const TPxBoxSplit::TBox& box, F&& visit) {
  // Upper bounds are exclusive, so two boxes cut at the same level share no cell.
  for (int32_t r = box.lower[0]; r < box.upper[0]; ++r)
    for (int32_t g = box.lower[1]; g < box.upper[1]; ++g)
      for (int32_t b = box.lower[2]; b < box.upper[2]; ++b) visit(r, g, b);
}

}  // namespace

// All 256 boxes exist from the start, so the two references handed to Split stay valid; n must not
// exceed 256.
TPxBoxSplit::TPxBoxSplit(TPxRgbRows& rows, int32_t n)
    : fCube(kCells, 0), fBoxes(256), fIndexMap(kCells, 0), fWanted(n) {
  fPixels = int64_t(rows.Width()) * rows.Height();
  Histogram(rows);
  TBox& first = fBoxes[0];
  first.lower = {0, 0, 0};
  first.upper = {kLevels, kLevels, kLevels};
  first.count = uint32_t(fPixels);
  Statistics(first);
  fBoxCount = 1;
  while (fBoxCount < fWanted) {
    int32_t best = -1;
    double bestVariance = 0;
    for (int32_t i = 0; i < fBoxCount; ++i)
      if (fBoxes[size_t(i)].variance > bestVariance) {
        best = i;
        bestVariance = fBoxes[size_t(i)].variance;
      }
    // No box with a positive variance is left, so a picture of few colours ends with fewer than n
    // entries.
    if (best < 0) break;
    // Split overwrites the chosen box with one half and puts the other in the next free slot. When
    // it fails, zeroing the variance keeps the loop from choosing the same box forever.
    if (Split(fBoxes[size_t(best)], fBoxes[size_t(fBoxCount)]))
      ++fBoxCount;
    else
      fBoxes[size_t(best)].variance = 0;
  }
  BuildIndexMap();
}

void TPxBoxSplit::Histogram(TPxRgbRows& rows) {
  auto& hist = fBoxes[0].hist;
  for (int32_t y = 0; y < rows.Height(); ++y) {
    const TRGB* row = rows.Row(y);
    if (!row) continue;
    for (int32_t x = 0; x < rows.Width(); ++x) {
      const int r = row[x].r >> 3, g = row[x].g >> 3, b = row[x].b >> 3;
      ++fCube[size_t(Cell(r, g, b))];
      ++hist[0][size_t(r)];
      ++hist[1][size_t(g)];
      ++hist[2][size_t(b)];
    }
  }
}

// Dividing by the whole picture's pixel count, not the box's, makes populous boxes weigh more.
// With 5 pixels at level 4 and 5 at level 6, a channel has mean 5 and adds 260 - 250 = 10, which
// is 0.1 in a picture of 100 pixels.
void TPxBoxSplit::Statistics(TBox& box) const {
  if (box.count == 0 || fPixels == 0) {
    box.variance = 0;
    return;
  }
  const double c = box.count;
  double sum = 0;
  for (size_t k = 0; k < 3; ++k) {
    double s1 = 0, s2 = 0;
    for (int32_t v = box.lower[k]; v < box.upper[k]; ++v) {
      const double h = box.hist[k][size_t(v)];
      s1 += double(v) * h;
      s2 += double(v) * double(v) * h;
    }
    box.mean[k] = s1 / c;
    sum += s2 - box.mean[k] * box.mean[k] * c;
  }
  box.variance = sum / double(fPixels);
}

// Tries a cut on each channel and keeps the pair with the lowest summed variance; on a tie the
// earlier channel stays. The box is replaced after the last trial, since each trial reads it, and
// is untouched on failure.
bool TPxBoxSplit::Split(TBox& box, TBox& other) const {
  if (box.variance == 0 || box.count == 0) return false;
  int winner = -1;
  double bestScore = 0;
  TBox first, second, winFirst, winSecond;
  for (int k = 0; k < 3; ++k) {
    if (!TrialSplit(box, k, first, second)) continue;
    const double score = first.variance + second.variance;
    if (winner >= 0 && !(score < bestScore)) continue;
    winner = k;
    bestScore = score;
    winFirst = first;
    winSecond = second;
  }
  if (winner < 0) return false;
  box = winFirst;
  other = winSecond;
  return true;
}

bool TPxBoxSplit::TrialSplit(const TBox& box, int k, TBox& first, TBox& second) const {
  const auto& h = box.hist[size_t(k)];
  const int32_t lo = box.lower[size_t(k)], hi = box.upper[size_t(k)];
  const double mu = box.mean[size_t(k)];
  if (lo + 1 == hi) return false;
  // Cuts are tried from halfway between the lower bound and the mean to halfway between the mean
  // and the upper bound: bounds 0 and 32 with mean 10 give levels 5 to 21.
  const auto start = int32_t(RoundEven((lo + mu) / 2)), stop = int32_t(RoundEven((hi + mu) / 2));
  const uint32_t c = box.count;
  uint32_t cum = 0;
  for (int32_t v = lo; v < start && v < kLevels; ++v) cum += h[size_t(v)];
  int32_t best = start;
  uint32_t bestCount = c;
  double bestScore = -1, moment = 0;
  for (int32_t t = start; t <= stop && t < kLevels; ++t) {
    cum += h[size_t(t)];
    // Nothing remains above this level, so a cut here would leave an empty half and make the score
    // divide by zero.
    if (cum == c) break;
    moment += double(h[size_t(t)]) * t / c;
    const double d = mu - moment;
    const double score = double(cum) / double(c - cum) * (d * d);
    if (score > bestScore) {
      best = t;
      bestCount = cum;
      bestScore = score;
    }
  }
  // Both halves start as copies of the parent; RebuildHistograms relies on second still holding
  // the parent's full histograms.
  first = box;
  second = box;
  first.count = bestCount;
  // Level best itself goes to the first half, as the upper bound is exclusive.
  first.upper[size_t(k)] = best + 1;
  second.count = c - bestCount;
  second.lower[size_t(k)] = best + 1;
  if (first.count == 0 || second.count == 0) return false;
  // The order matters: Shrink reads the new histograms, and Statistics sums between the bounds
  // Shrink sets.
  RebuildHistograms(first, second);
  Shrink(first);
  Shrink(second);
  Statistics(first);
  Statistics(second);
  return true;
}

// Walks the cells of first alone and moves their counts out of second, which leaves second with
// the remainder without visiting its cells.
void TPxBoxSplit::RebuildHistograms(TBox& first, TBox& second) const {
  for (auto& channel : first.hist) channel.fill(0);
  ForEachCell(first, [&](int32_t r, int32_t g, int32_t b) {
    const uint32_t m = fCube[size_t(Cell(r, g, b))];
    if (m == 0) return;
    const size_t level[3] = {size_t(r), size_t(g), size_t(b)};
    for (size_t k = 0; k < 3; ++k) {
      first.hist[k][level[k]] += m;
      second.hist[k][level[k]] -= m;
    }
  });
}

// Tightens the bounds to the occupied levels: pixels at levels 3 and 7 give lower 3 and upper 8.
void TPxBoxSplit::Shrink(TBox& box) {
  for (size_t k = 0; k < 3; ++k) {
    box.lower[k] = kLevels;
    box.upper[k] = 1;
    for (int32_t v = 0; v < kLevels; ++v) {
      if (box.hist[k][size_t(v)] == 0) continue;
      if (box.lower[k] == kLevels) box.lower[k] = v;
      box.upper[k] = v + 1;
    }
  }
}

// The boxes do not overlap, so their order has no effect, and numbers up to 255 fit the map's
// bytes.
void TPxBoxSplit::BuildIndexMap() {
  for (int32_t i = 0; i < fBoxCount; ++i)
    ForEachCell(fBoxes[size_t(i)], [&](int32_t r, int32_t g, int32_t b) { fIndexMap[size_t(Cell(r, g, b))] = uint8_t(i); });
}

// A mean of 12.4 gives 12 * 8 = 96, and the top level 31 gives 248. The channels are passed in
// reverse because TRGB stores blue first.
TRGB TPxBoxSplit::Colour(int32_t i) const {
  const TBox& box = fBoxes[size_t(i)];
  auto level = [&](size_t k) { return uint8_t(int32_t(RoundEven(box.mean[k])) * 8); };
  return TRGB{level(2), level(1), level(0)};
}

}  // namespace raster
