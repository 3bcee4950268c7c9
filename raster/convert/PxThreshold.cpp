// Black-and-white thresholds: the pixel colours are read row by row as 24-bit
// colours (any format), the level is chosen, and each pixel becomes one bit.
#include "raster/convert/PxThreshold.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "raster/core/PxAccessScope.h"
#include "raster/convert/PxConvertRows.h"
#include "raster/core/PxOperationFrame.h"

namespace raster {

namespace {

// Calls fn(y, colours) with every row of Bitmap as 24-bit colours.
template <class Fn>
void ForEachColourRow(TPxBitmap& Bitmap, Fn&& fn) {
  TPxAccessScope readOnly(Bitmap, TPxDataAccess::pxdRead);
  TPxRowContext context;
  context.Prepare(Bitmap, Bitmap);
  // One buffer serves every row, so the colours handed to fn hold only until it returns. A caller
  // that needs them later must copy them.
  std::vector<TRGB> colours(size_t(Bitmap.Width()));
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    PxRowToRGB24(Bitmap.PixelFormat(), Bitmap.GetScanline(y), colours.data(), context);
    fn(y, colours.data());
  }
  Bitmap.ReleaseScanline();
}

uint32_t GreyOf(TRGB c) { return PxGrey(c.r, c.g, c.b, PxGrayWeights); }

// Row sums of px48RGB read as Trunc(v / 65535 * 255) per channel.
void Sum48Row(const uint8_t* row, int32_t width, int64_t sums[3]) {
  // x is 64 bits wide, so the offset 6 * x cannot overflow on wide rows. The division truncates:
  // 32768 * 255 / 65535 gives 127.
  for (int64_t x = 0; x < width; ++x)
    for (int c = 0; c < 3; ++c) sums[c] += PxLoad<uint16_t>(row + 6 * x + 2 * c) * int64_t(255) / 65535;
}

std::array<int64_t, 256> GreyHistogram(TPxBitmap& Bitmap) {
  std::array<int64_t, 256> histogram{};
  ForEachColourRow(Bitmap, [&](int32_t, const TRGB* colours) {
    // The clamp to 255 keeps the index inside the 256 counters.
    for (int32_t x = 0; x < Bitmap.Width(); ++x) ++histogram[std::min<uint32_t>(GreyOf(colours[x]), 255)];
  });
  return histogram;
}

int64_t LevelFor(TPxBitmap& Source, int32_t Threshold) {
  if (Threshold == kPxThresholdEntropy) {
    const int32_t level = PxEntropyThreshold(GreyHistogram(Source));
    // No level scored above 0 (two grey levels, a plain picture): the average is a fair level.
    if (level >= 0) return level;
    return PxAverageThreshold(Source);
  }
  if (Threshold == kPxThresholdAverage) return PxAverageThreshold(Source);
  // Any value other than the two codes is used as it stands, without a clamp. With 0 or less every
  // pixel turns white, since no grey is below it.
  return Threshold;
}

void CopyRows(TPxBitmap& Source, TPxBitmap& Target, const TPxProgressEvent& progress) {
  TPxAccessScope readOnly(Source, TPxDataAccess::pxdRead);
  // The two rasters may pad their rows differently, so only the bytes that both rows have are
  // copied.
  const size_t bytes = size_t(std::min(Source.RowLen(), Target.RowLen()));
  for (int32_t y = 0; y < Source.Height(); ++y) {
    const uint8_t* from = Source.GetScanline(y);
    std::memcpy(Target.GetScanline(y), from, bytes);
    // The added 0.5 keeps the last row below 100: with 200 rows it reports 20000 / 200.5, cut to
    // 99.
    if (progress) progress(nullptr, int32_t((y + 1) * 100 / (Source.Height() + 0.5)));
  }
}

}  // namespace

// Level t puts the greys 0..t-1 on the dark side and the rest on the light side. The score adds
// the entropies of both sides, and running sums make one pass enough. With a quarter of the pixels
// each at 10, 20, 30 and 40, t = 11 scores about 1.10 and t = 21 about 1.39, so the result is 21.
int32_t PxEntropyThreshold(const std::array<int64_t, 256>& histogram) {
  int64_t count = 0;
  for (int64_t h : histogram) count += h;
  if (count <= 0) return -1;
  std::array<double, 256> p{};
  double total = 0;
  for (size_t i = 0; i < 256; ++i) {
    p[i] = double(histogram[i]) / double(count);
    // Empty greys are skipped because log(0) is not finite.
    if (p[i] > 0) total -= p[i] * std::log(p[i]);
  }
  int32_t level = -1;
  double best = 0, score = 0, below = 0, belowEntropy = 0;
  for (int32_t t = 1; t < 256; ++t) {
    const double pi = p[size_t(t - 1)];
    below += pi;
    if (pi > 0) belowEntropy -= pi * std::log(pi);
    // Both sides must hold pixels, or the divisions and the logarithm break down. Otherwise score
    // keeps its last value, which cannot beat best.
    if (below > 0 && below < 1)
      score = std::log(below * (1 - below)) + belowEntropy / below + (total - belowEntropy) / (1 - below);
    // The strict comparison keeps the lowest of equally good levels, and starting best at 0 leaves
    // -1 when no score is positive.
    if (score > best) {
      best = score;
      level = t;
    }
  }
  return level;
}

TRGB CalcAverageColor(TPxBitmap& Bitmap) {
  const int32_t width = Bitmap.Width(), height = Bitmap.Height();
  // This also guards the divisions by width and height below.
  if (Bitmap.IsEmpty()) return {};
  int64_t totals[3] = {0, 0, 0};  // red, green, blue
  if (Bitmap.PixelFormat() == px48RGB) {
    TPxAccessScope readOnly(Bitmap, TPxDataAccess::pxdRead);
    for (int32_t y = 0; y < height; ++y) {
      int64_t sums[3] = {0, 0, 0};
      Sum48Row(Bitmap.GetScanline(y), width, sums);
      // Each row's average is truncated before the rows are added, which affects the result. Two
      // rows of width 2 with sums 3 and 5 give 1 + 2 = 3 and then 1, where a single division of 8
      // by 4 would give 2.
      for (int c = 0; c < 3; ++c) totals[c] += sums[c] / width;
    }
    Bitmap.ReleaseScanline();
  } else {
    ForEachColourRow(Bitmap, [&](int32_t, const TRGB* colours) {
      int64_t sums[3] = {0, 0, 0};
      for (int32_t x = 0; x < width; ++x) sums[0] += colours[x].r, sums[1] += colours[x].g, sums[2] += colours[x].b;
      for (int c = 0; c < 3; ++c) totals[c] += sums[c] / width;
    });
  }
  // TRGB is filled in the order blue, green, red, while totals runs red, green, blue, hence the
  // reversed indices.
  return {uint8_t(totals[2] / height), uint8_t(totals[1] / height), uint8_t(totals[0] / height)};
}

int32_t PxAverageThreshold(TPxBitmap& Bitmap) { return int32_t(GreyOf(CalcAverageColor(Bitmap))); }

void ThresholdToBW(TPxBitmap& Source, TPxBitmap& Target, int32_t Threshold, const TPxProgressEvent& progress) {
  if (Source.IsEmpty() || &Source == &Target || Target.PixelFormat() != px1g || Target.Width() != Source.Width() ||
      Target.Height() != Source.Height())
    return;
  if (Source.PixelFormat() == px1g) {
    CopyRows(Source, Target, progress);
  } else {
    // The level is settled before the first row is written, as both automatic codes need a pass of
    // their own over Source.
    const int64_t level = LevelFor(Source, Threshold);
    const int32_t height = Source.Height();
    ForEachColourRow(Source, [&](int32_t y, const TRGB* colours) {
      uint8_t* dst = Target.GetScanline(y);
      // Clearing the whole row, padding included, lets the loop below set just the white bits.
      std::memset(dst, 0, size_t(Target.RowLen()));
      // The leftmost pixel is the highest bit: x = 10 goes to byte 1 with mask 0x80 >> 2 = 0x20.
      for (int32_t x = 0; x < Source.Width(); ++x)
        if (int64_t(GreyOf(colours[x])) >= level) dst[x >> 3] = uint8_t(dst[x >> 3] | (0x80 >> (x & 7)));
      if (progress) progress(nullptr, int32_t((y + 1) * 100 / (height + 0.5)));
    });
  }
  Source.ReleaseScanline();
  Target.ReleaseScanline();
}

void ConvertToBW24(TPxBitmap& Bitmap, int32_t Threshold, const TPxProgressEvent& progress) {
  if (Bitmap.PixelFormat() != px24RGB || Bitmap.IsEmpty()) return;
  TPxBitmap bw;
  // The temporary raster takes over the size limit, so it chooses between memory and file by the
  // same rule as Bitmap.
  bw.SetMinFileSize(Bitmap.MinFileSize());
  if (!bw.Allocate(Bitmap.Width(), Bitmap.Height(), px1g)) return;
  ThresholdToBW(Bitmap, bw, Threshold, progress);
  // AssignImage, unlike Assign, keeps Bitmap's own alpha plane.
  Bitmap.AssignImage(bw);
}

bool ConvertToBWThreshold(TImageProc& Proc, int32_t Threshold) {
  const std::string caption = PxCaption("ConvertToBWThreshold %d", Threshold);
  // The frame's rectangle is ignored, because changing the pixel format affects the whole raster.
  return PxRunInFrame(Proc, {px24RGB}, caption, [&](TPxBitmap& bitmap, const TPxFrameRect&) {
    ConvertToBW24(bitmap, Threshold, PxProgressOf(Proc));
  });
}

bool ReduceToColourPair(TPxBitmap& Bitmap, TRGB First, TRGB Second) {
  if (Bitmap.IsEmpty()) return false;
  if (Bitmap.PixelFormat() != px24RGB) Bitmap.SetPixelFormat(px24RGB);
  // SetPixelFormat returns nothing, so a failed conversion shows only in the format.
  if (Bitmap.PixelFormat() != px24RGB) return false;
  const auto distance = [](TRGB a, TRGB b) {
    // The differences are signed, and the largest sum, 3 * 255 * 255 = 195075, fits easily.
    const int32_t r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
    return r * r + g * g + bl * bl;
  };
  TPxAccessScope readWrite(Bitmap, TPxDataAccess::pxdReadWrite);
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    auto* row = reinterpret_cast<TRGB*>(Bitmap.GetScanline(y));
    for (int32_t x = 0; x < Bitmap.Width(); ++x)
      row[x] = distance(row[x], Second) < distance(row[x], First) ? Second : First;
  }
  Bitmap.ReleaseScanline();
  return true;
}

}  // namespace raster
