// Automatic enhancement: each pixel of a reduced copy is compared with every
// other pixel (differences clipped and weighted by distance), the results are
// stretched to 0..255 per channel, and every full-size pixel is mapped through
// the tones of the reduced pixels around its place.
#include "raster/colour/PxAutoEnhance.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "raster/core/PxOperationFrame.h"
#include "raster/resample/PxResample.h"

namespace raster {

namespace {

// The reduced copy: plain and enhanced values, blue, green, red per pixel.
struct TReduced {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> plain, enhanced;
  bool uniform[3] = {false, false, false};

  size_t Index(int64_t x, int64_t y, int c) const { return size_t((y * w + x) * 3 + c); }
};

bool MakeReducedCopy(TPxBitmap& source, int32_t f, TReduced& r) {
  r.w = std::max(1, source.Width() / f);
  r.h = std::max(1, source.Height() / f);
  TPxBitmap small;
  small.SetLocation(pxMemory);
  if (!small.Allocate(r.w, r.h, px24RGB)) return false;
  ResampleBitmap(source, small, rfNone);
  r.plain.resize(size_t(r.w) * size_t(r.h) * 3);
  for (int32_t y = 0; y < r.h; ++y) std::copy_n(small.GetScanline(y), size_t(r.w) * 3, &r.plain[r.Index(0, y, 0)]);
  return true;
}

// 1 / D for every offset (dx, dy): D is the distance, 1,000,000 for the pixel itself.
std::vector<double> InverseDistances(const TReduced& r) {
  std::vector<double> inv(size_t(r.w) * size_t(r.h));
  for (int64_t dy = 0; dy < r.h; ++dy)
    for (int64_t dx = 0; dx < r.w; ++dx) {
      const float d = dx == 0 && dy == 0 ? 1000000.0f : float(std::sqrt(double(dx * dx + dy * dy)));
      inv[size_t(dy * r.w + dx)] = 1.0 / double(d);
    }
  return inv;
}

struct TSlope {
  double s = 0, limit = 0;
};

// Step 4 for one reduced pixel: the three channel results.
void AnalysePixel(const TReduced& r, const std::vector<double>& inv, TSlope k, int32_t px, int32_t py, float out[3]) {
  double sum[3] = {0, 0, 0}, largest[3] = {0, 0, 0}, weights = 0;
  const uint8_t* vp = &r.plain[r.Index(px, py, 0)];
  for (int32_t qy = 0; qy < r.h; ++qy) {
    const double* invRow = &inv[size_t(std::abs(qy - py)) * size_t(r.w)];
    const uint8_t* vq = &r.plain[r.Index(0, qy, 0)];
    for (int32_t qx = 0; qx < r.w; ++qx, vq += 3) {
      const double w = invRow[std::abs(qx - px)];
      weights += w;
      for (int c = 0; c < 3; ++c) {
        const double d = std::clamp((int32_t(vp[c]) - int32_t(vq[c])) * k.s, -k.limit, k.limit);
        sum[c] += d * w;
        largest[c] = std::max(largest[c], std::abs(d));
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    const double total = largest[c] * weights;
    out[c] = float(total != 0 ? sum[c] / total : sum[c]);
  }
}

// Steps 4 and 5: the enhanced values of the reduced copy.
void Analyse(TReduced& r, TSlope k, TImageProc& Proc) {
  const std::vector<double> inv = InverseDistances(r);
  std::vector<float> results(r.plain.size());
  double lo[3] = {100000, 100000, 100000}, hi[3] = {-100000, -100000, -100000};
  for (int32_t y = 0; y < r.h; ++y) {
    for (int32_t x = 0; x < r.w; ++x) {
      float* out = &results[r.Index(x, y, 0)];
      AnalysePixel(r, inv, k, x, y, out);
      for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], double(out[c])), hi[c] = std::max(hi[c], double(out[c]));
    }
    if (Proc.OnProgress) Proc.OnProgress(&Proc, int32_t(double(y) / r.h * 50));
  }
  r.enhanced.resize(r.plain.size());
  for (int c = 0; c < 3; ++c) r.uniform[c] = hi[c] == lo[c];
  for (size_t i = 0; i < results.size(); ++i) {
    const int c = int(i % 3);
    const double scale = r.uniform[c] ? 255 : 255 / (hi[c] - lo[c]);
    r.enhanced[i] = uint8_t(std::clamp(std::nearbyint(scale * (results[i] - lo[c])), 0.0, 255.0));
  }
}

// Step 6 for one value v of channel c at reduced cell (cx, cy).
uint8_t MapValue(const TReduced& r, int32_t cx, int32_t cy, int c, int32_t v, int32_t neighbours) {
  int32_t oU = 255, eU = 255, oL = 0, eL = 0;
  bool haveU = false, haveL = false;
  for (int32_t y = std::max(0, cy - 1); y <= std::min(r.h - 1, cy + 1); ++y)
    for (int32_t x = std::max(0, cx - neighbours); x <= std::min(r.w - 1, cx + neighbours); ++x) {
      const int32_t o = r.plain[r.Index(x, y, c)], e = r.enhanced[r.Index(x, y, c)];
      if (o >= v && (!haveU || o < oU)) haveU = true, oU = o, eU = e;
      if (o <= v && (!haveL || o > oL)) haveL = true, oL = o, eL = e;
    }
  const double mapped = double(eU - eL) * (v - oL) / std::max(1, oU - oL) + eL;
  return uint8_t(std::clamp(std::nearbyint(mapped), 0.0, 255.0));
}

// Step 6 over the full-size rows, with the answers of the current reduced row remembered.
void MapBack(TPxBitmap& bitmap, const TReduced& r, int32_t f, int32_t neighbours, TImageProc& Proc) {
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  // One factor on both axes; a picture narrower than the factor goes by its height.
  const double b = width / f >= 1 ? double(width) / r.w : double(height) / r.h;
  std::vector<int16_t> memo(size_t(r.w + 1) * 3 * 256, -1);
  int32_t memoRow = -1, reported = -1;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t cy = std::min(int32_t(y / b), r.h);
    if (cy != memoRow) std::fill(memo.begin(), memo.end(), int16_t(-1)), memoRow = cy;
    uint8_t* row = bitmap.GetScanline(y);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t cx = std::min(int32_t(x / b), r.w);
      for (int c = 0; c < 3; ++c) {
        if (r.uniform[c]) continue;
        uint8_t& v = row[3 * int64_t(x) + c];
        int16_t& known = memo[(size_t(cx) * 3 + size_t(c)) * 256 + v];
        if (known < 0) known = MapValue(r, cx, cy, c, v, neighbours);
        v = uint8_t(known);
      }
    }
    const int32_t percent = int32_t(double(y) / height * 50 + 50);
    if (percent != reported && Proc.OnProgress) Proc.OnProgress(&Proc, percent);
    reported = percent;
  }
}

}  // namespace

int32_t PxEnhanceReduction(int32_t width, int32_t height, int32_t SubsampledSize) {
  int64_t f = SubsampledSize > 0 ? std::max(1, width / SubsampledSize) : 1;
  while (std::max<int64_t>(1, width / f) * std::max<int64_t>(1, height / f) > kPxEnhanceMaxPixels) ++f;
  return int32_t(f);
}

bool AutoImageEnhance1(TImageProc& Proc, int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neightbour) {
  const std::string caption = PxCaption("AutoImageEnhance1 %d, %d, %d, %d", SubsampledSize, Slope, Cut, Neightbour);
  return PxRunInFrame(Proc, {px24RGB}, caption, [&](TPxBitmap& bitmap, const TPxFrameRect&) {
    if (bitmap.IsEmpty()) return;
    const int32_t f = PxEnhanceReduction(bitmap.Width(), bitmap.Height(), SubsampledSize);
    TReduced reduced;
    if (!MakeReducedCopy(bitmap, f, reduced)) return;
    TSlope k;
    k.s = std::tan(Slope * std::numbers::pi / 180);
    k.limit = std::abs(Cut / 100.0 * (k.s * 255));
    Analyse(reduced, k, Proc);
    MapBack(bitmap, reduced, f, std::max(0, Neightbour), Proc);
  });
}

}  // namespace raster
