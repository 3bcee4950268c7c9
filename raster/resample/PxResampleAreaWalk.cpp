// The area walk: source and destination pixel boundaries are walked along
// both axes; every overlap of a source pixel with a destination pixel adds its
// area times a sample (the pixel itself, or a bilinear or bicubic sample where
// an axis grows) to the destination pixel. 8 and 16 bits per channel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "raster/resample/PxResample.h"
#include "raster/resample/PxResampleRows.h"

namespace raster {

using namespace resample_detail;

double CubicInterpolate(double pm1, double p0, double p1, double p2, double max, double min, double t) {
  auto k = [](double x) {
    const double a = std::fabs(x);
    if (a < 1) return a * a * a - 2 * x * x + 1;
    if (a < 2) return -(a * a * a) + 5 * x * x - 8 * a + 4;
    return 0.0;
  };
  const double v = pm1 * k(t + 1) + p0 * k(t) + p1 * k(t - 1) + p2 * k(t - 2);
  return std::clamp(v, min, max);
}

namespace {

// One step of the walk along an axis: the part of source pixel `s` that lies
// in destination pixel `d`, of length `len`; `f` is the sample position at its
// end relative to s (1 when it ends on the source boundary); `flush` when it
// ends on a destination boundary.
struct TSegment {
  int32_t s, d;
  double len, f;
  bool flush;
};

std::vector<TSegment> Walk(int32_t n, int32_t m, double ratio) {
  std::vector<TSegment> segments;
  segments.reserve(size_t(n) + size_t(m));
  double pos = 0;
  int32_t s = 0, d = 1;
  for (int64_t step = 0; step < int64_t(n) + m; ++step) {
    const double sourceEnd = s + 1;
    const double destEnd = d * ratio;
    if (sourceEnd + 0.0001 >= destEnd) {
      segments.push_back({s, d - 1, destEnd - pos, destEnd - s, true});
      pos = destEnd;
      ++d;
    } else {
      segments.push_back({s, d - 1, sourceEnd - pos, 1, false});
      pos = sourceEnd;
      ++s;
    }
  }
  // Steps beyond the last pixel have no length worth a pixel; drop them.
  std::erase_if(segments, [&](const TSegment& g) { return g.s >= n || g.d >= m; });
  return segments;
}

enum class TSampling : uint8_t { Pixel, AlongX, AlongY, Both };

// The walk of one call: both axes' segments and, per destination row, the
// range of vertical segments that add to it. Destination rows do not depend on
// each other, so bands of rows run on several threads with the bytes of one.
template <typename T>
class TAreaWalk {
 public:
  TAreaWalk(TPxBaseBitmap& source, TPxBaseBitmap& target, int32_t mode, int32_t channels, double maxValue)
      : fBicubic(mode == 1), fC(channels), fMax(maxValue) {
    fSrcW = source.Width();
    fSrcH = source.Height();
    fDstW = target.Width();
    fDstH = target.Height();
    const double xr = double(fSrcW) / fDstW, yr = double(fSrcH) / fDstH;
    fSampling = xr < 1 && yr < 1 ? TSampling::Both
                : xr < 1         ? TSampling::AlongX
                : yr < 1         ? TSampling::AlongY
                                 : TSampling::Pixel;
    fXs = Walk(fSrcW, fDstW, xr);
    fYs = Walk(fSrcH, fDstH, yr);
    fScale = 1 / (xr * yr);
    // Segments of one destination row follow each other; a row ends with the
    // segment that reaches its lower boundary. Rows the walk does not close
    // (rounding at the very end) keep what reached them and are written too.
    fFirst.assign(size_t(fDstH), 0);
    fEnd.assign(size_t(fDstH), 0);
    fClosed.assign(size_t(fDstH), false);
    size_t next = 0;
    for (int32_t d = 0; d < fDstH; ++d) {
      fFirst[size_t(d)] = next;
      while (next < fYs.size() && fYs[next].d == d) {
        fClosed[size_t(d)] = fYs[next].flush;
        ++next;
        if (fClosed[size_t(d)]) break;
      }
      fEnd[size_t(d)] = next;
    }
  }

  void Run(TPxBaseBitmap& source, TPxBaseBitmap& target, const TResampleProgress& OnProgress) {
    TRowTable src(source);
    TRowTable dst(target);
    // Progress after every closed row, as the single walk reports it.
    const TRowDone rowDone = [&](int32_t d) {
      if (fClosed[size_t(d)]) OnProgress(int32_t(double(d + 1) / fDstH * 100));
    };
    PxRunRowWorkers(
        fDstH, PassThreads(src, dst),
        [&] {
          auto rows = std::make_shared<TRows>(*this, src, dst);
          return TRowWorker([rows](int32_t d) { rows->Compute(d); });
        },
        OnProgress ? rowDone : TRowDone());
  }

 private:
  // The work of one thread: its accumulators and its cache of source rows.
  class TRows {
   public:
    TRows(const TAreaWalk& walk, TRowTable& src, TRowTable& dst)
        : w(walk), fSrc(src), fDst(dst), fAcc(size_t(walk.fDstW) * size_t(walk.fC), 0.0), fOut(fAcc.size()) {
      for (auto& row : fRows) row.resize(size_t(w.fSrcW) * size_t(w.fC));
    }

    void Compute(int32_t d) {
      for (size_t k = w.fFirst[size_t(d)]; k < w.fEnd[size_t(d)]; ++k) {
        if (w.fSampling == TSampling::Pixel) AddPixels(w.fYs[k]);
        else AddSamples(w.fYs[k]);
      }
      for (size_t i = 0; i < fAcc.size(); ++i) {
        fOut[i] = T(std::clamp(std::nearbyint(fAcc[i] * w.fScale), 0.0, w.fMax));
        fAcc[i] = 0;
      }
      std::memcpy(fDst.Row(d), fOut.data(), fOut.size() * sizeof(T));
    }

   private:
    // No axis grows: the sample is the source pixel itself.
    // The loops keep the walk's values in locals: the accumulators are doubles
    // too, and the compiler would otherwise reload everything after each store.
    void AddPixels(const TSegment& y) {
      const T* row = Row(y.s);
      const size_t channels = size_t(w.fC);
      const double ylen = y.len;
      double* acc = fAcc.data();
      for (const TSegment& x : w.fXs) {
        const double area = x.len * ylen;
        double* a = acc + size_t(x.d) * channels;
        const T* p = row + size_t(x.s) * channels;
        if (channels == 3) {
          a[0] += area * p[0];
          a[1] += area * p[1];
          a[2] += area * p[2];
        } else {
          for (size_t c = 0; c < channels; ++c) a[c] += area * p[c];
        }
      }
    }

    void AddSamples(const TSegment& y) {
      const int32_t channels = w.fC;
      const double ylen = y.len;
      double* acc = fAcc.data();
      for (const TSegment& x : w.fXs) {
        const double area = x.len * ylen;
        double* a = acc + size_t(x.d) * size_t(channels);
        for (int32_t c = 0; c < channels; ++c) a[c] += area * Sample(x, y, c);
      }
    }

    // Source row r (clamped into the image), one of four held in buffers.
    const T* Row(int32_t r) {
      r = std::clamp(r, 0, w.fSrcH - 1);
      const size_t slot = size_t(r & 3);
      if (fRowIndex[slot] != r) {
        std::memcpy(fRows[slot].data(), fSrc.Row(r), fRows[slot].size() * sizeof(T));
        fRowIndex[slot] = r;
      }
      return fRows[slot].data();
    }

    double P(int32_t s, int32_t r, int32_t c) {
      return Row(r)[size_t(std::clamp(s, 0, w.fSrcW - 1)) * size_t(w.fC) + size_t(c)];
    }

    // Neighbours of i for the cubic: i-1, i, i+1, i+2 with the missing ones
    // replaced by the nearest existing one.
    static void Neighbours(int32_t i, int32_t n, int32_t (&at)[4]) {
      at[0] = i > 0 ? i - 1 : i;
      at[1] = i;
      at[2] = i + 1 < n ? i + 1 : i;
      at[3] = i + 2 < n ? i + 2 : at[2];
    }

    double CubicAlongX(int32_t s, int32_t r, int32_t c, double fx) {
      int32_t at[4];
      Neighbours(s, w.fSrcW, at);
      return CubicInterpolate(P(at[0], r, c), P(at[1], r, c), P(at[2], r, c), P(at[3], r, c), w.fMax, 0, fx);
    }

    double Sample(const TSegment& x, const TSegment& y, int32_t c) {
      const int32_t s = x.s, j = y.s;
      const double fx = x.f, fy = y.f;
      switch (w.fSampling) {
        case TSampling::Pixel:
          return P(s, j, c);
        case TSampling::AlongX:
          if (w.fBicubic) return CubicAlongX(s, j, c, fx);
          return (1 - fx) * P(s, j, c) + fx * P(s + 1, j, c);
        case TSampling::AlongY: {
          if (!w.fBicubic) return (1 - fy) * P(s, j, c) + fy * P(s, j + 1, c);
          int32_t at[4];
          Neighbours(j, w.fSrcH, at);
          return CubicInterpolate(P(s, at[0], c), P(s, at[1], c), P(s, at[2], c), P(s, at[3], c), w.fMax, 0, fy);
        }
        case TSampling::Both:
          break;
      }
      if (!w.fBicubic)
        return ((1 - fx) * P(s, j, c) + fx * P(s + 1, j, c)) * (1 - fy) +
               fy * ((1 - fx) * P(s, j + 1, c) + fx * P(s + 1, j + 1, c));
      int32_t rows[4];
      Neighbours(j, w.fSrcH, rows);
      double h[4];
      for (int i = 0; i < 4; ++i) h[i] = std::nearbyint(CubicAlongX(s, rows[i], c, fx));
      return CubicInterpolate(h[0], h[1], h[2], h[3], w.fMax, 0, fy);
    }

    const TAreaWalk& w;
    TRowTable& fSrc;
    TRowTable& fDst;
    std::vector<double> fAcc;
    std::vector<T> fOut;
    std::vector<T> fRows[4];
    int32_t fRowIndex[4] = {-1, -1, -1, -1};
  };

  bool fBicubic;
  int32_t fC;
  double fMax;
  int32_t fSrcW = 0, fSrcH = 0, fDstW = 0, fDstH = 0;
  TSampling fSampling = TSampling::Pixel;
  std::vector<TSegment> fXs, fYs;
  std::vector<size_t> fFirst, fEnd;  // the segments [first, end) of each destination row
  std::vector<bool> fClosed;
  double fScale = 1;
};

template <typename T>
void AreaWalk(TPxBaseBitmap& Source, TPxBaseBitmap& Target, int32_t Mode, int32_t channels, double maxValue,
              const TResampleProgress& OnProgress) {
  if (Source.Width() <= 0 || Source.Height() <= 0 || Target.Width() <= 0 || Target.Height() <= 0) return;
  if (Source.PixelFormat() != Target.PixelFormat()) return;
  TResampleAccess access(Source, Target);
  TAreaWalk<T>(Source, Target, Mode, channels, maxValue).Run(Source, Target, OnProgress);
}

}  // namespace

void ResampleBilinearBicubic24(TPxBaseBitmap& Source, TPxBaseBitmap& Target, int32_t Mode,
                               const TResampleProgress& OnProgress) {
  const TPxPixelFormat f = Source.PixelFormat();
  if (f == px24RGB || f == px8g) AreaWalk<uint8_t>(Source, Target, Mode, f == px24RGB ? 3 : 1, 255, OnProgress);
}

void ResampleBilinearBicubic48(TPxBaseBitmap& Source, TPxBaseBitmap& Target, int32_t Mode,
                               const TResampleProgress& OnProgress) {
  const TPxPixelFormat f = Source.PixelFormat();
  if (f == px48RGB || f == px16g) AreaWalk<uint16_t>(Source, Target, Mode, f == px48RGB ? 3 : 1, 65535, OnProgress);
}

}  // namespace raster
