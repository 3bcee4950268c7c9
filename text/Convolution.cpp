// One k x k convolution serves every kernel routine.
#include "text/Convolution.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

namespace stt {

namespace {

// Convolves bitmaps channel by channel with square integer kernels, and measures the distance
// between two colours. The public kernel routines are thin wrappers that hand their weights to one
// shared loop, with this scale choosing whether a sum is divided, shifted or taken as it is. The
// Gaussian blur has its own faster in-place pass, which the copying version reuses after filling
// its target.
enum class TScale { Divide, Shift, Plain };

void ConvolveKxK(TBitmap32& dst, const TBitmap32& src, int32_t k, std::span<const int32_t> weights, TScale scale,
                 int32_t divisorOrShift, int32_t bias) {
  // The loop reads src while it writes dst, so they must be two different bitmaps; with one
  // bitmap, later pixels would be computed from finished ones. The copy also supplies the border
  // that the loop does not reach.
  dst.Assign(src);
  if (src.Width() < k || src.Height() < k) return;
  const int32_t r = k / 2;
  const int32_t divisor = divisorOrShift == 0 ? 1 : divisorOrShift;
  // The clamp keeps the shift count defined for the 64-bit sums, whatever the caller passes.
  const int32_t shift = std::clamp(divisorOrShift, 0, 31);
  for (int32_t y = r; y < src.Height() - r; ++y) {
    uint32_t* out = dst.ScanLine(y);
    for (int32_t x = r; x < src.Width() - r; ++x) {
      int64_t sums[4] = {0, 0, 0, 0};
      for (int32_t j = 0; j < k; ++j) {
        const uint32_t* row = src.ScanLine(y - r + j) + (x - r);
        for (int32_t i = 0; i < k; ++i) {
          // Weights are applied unmirrored: the first one belongs to the upper left neighbour.
          const int64_t w = weights[size_t(j * k + i)];
          const uint32_t p = row[i];
          for (int32_t c = 0; c < 4; ++c) sums[c] += w * int64_t((p >> (8 * c)) & 0xFF);
        }
      }
      uint32_t pixel = 0;
      for (int32_t c = 0; c < 4; ++c) {
        int64_t v = sums[c];
        // Division rounds toward zero and the shift rounds down, so negative sums differ: -5 div 2
        // is -2, but -5 shifted by 1 is -3. Plain sums ignore the bias.
        if (scale == TScale::Divide) v = bias + v / divisor;
        else if (scale == TScale::Shift) v = bias + (v >> shift);
        // Alpha is convolved like the colours, so a kernel whose weights add up to 0 turns the
        // alpha of an evenly opaque area into the bias.
        pixel |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << (8 * c);
      }
      out[x] = pixel;
    }
  }
}

// The weights add up to 1, so flat areas keep their value. A centre of 100 among neighbours of 90
// becomes 500 - 360 = 140.
constexpr std::array<int32_t, 9> kSharpen{0, -1, 0, -1, 5, -1, 0, -1, 0};

// Cuts the trailing divisor off the kernel array, so the loop sees weights only.
template <size_t N>
std::span<const int32_t> Weights(const std::array<int32_t, N>& kernel, size_t count) {
  return std::span<const int32_t>(kernel).first(count);
}

}  // namespace

void GaussianBlur3x3(TBitmap32& dst, const TBitmap32& src) {
  dst.Assign(src);
  GaussianBlurBitmap(dst);
}

void Sharpen3x3(TBitmap32& dst, const TBitmap32& src) { ConvolveKxK(dst, src, 3, kSharpen, TScale::Plain, 0, 0); }

void Convolve3x3(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 10>& kernel, int32_t bias) {
  ConvolveKxK(dst, src, 3, Weights(kernel, 9), TScale::Divide, kernel[9], bias);
}

void Convolve5x5(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 26>& kernel, int32_t bias) {
  ConvolveKxK(dst, src, 5, Weights(kernel, 25), TScale::Divide, kernel[25], bias);
}

void Convolve7x7(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 50>& kernel, int32_t bias) {
  ConvolveKxK(dst, src, 7, Weights(kernel, 49), TScale::Divide, kernel[49], bias);
}

void Convolve3x3Shift(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 9>& kernel, int32_t bias,
                      int32_t shift) {
  ConvolveKxK(dst, src, 3, kernel, TScale::Shift, shift, bias);
}

void Convolve5x5Shift(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 25>& kernel, int32_t bias,
                      int32_t shift) {
  ConvolveKxK(dst, src, 5, kernel, TScale::Shift, shift, bias);
}

void Convolve3x3Plain(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 9>& kernel) {
  ConvolveKxK(dst, src, 3, kernel, TScale::Plain, 0, 0);
}

void Convolve5x5Plain(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 25>& kernel) {
  ConvolveKxK(dst, src, 5, kernel, TScale::Plain, 0, 0);
}

int32_t ColorDistanceSquared(TColor32 c1, TColor32 c2) {
  // The largest result is 4 x 255 x 255 = 260100, far inside an int32_t.
  int32_t sum = 0;
  for (int32_t c = 0; c < 4; ++c) {
    const int32_t d = int32_t((c1 >> (8 * c)) & 0xFF) - int32_t((c2 >> (8 * c)) & 0xFF);
    sum += d * d;
  }
  return sum;
}

int32_t ColorDistanceAbs(TColor32 c1, TColor32 c2) {
  int32_t sum = 0;
  for (int32_t c = 0; c < 4; ++c) sum += std::abs(int32_t((c1 >> (8 * c)) & 0xFF) - int32_t((c2 >> (8 * c)) & 0xFF));
  return sum;
}

void GaussianBlurBitmap(TBitmap32& bitmap) {
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  if (w < 3 || h < 3) return;
  // The kernel is 1 2 1 across times 1 2 1 down. Two channels ride in the 16-bit halves of one
  // word (B and R, then G and A): a weighted sum is at most 16 x 255, so they never mix. Each
  // row's horizontal sums are taken before the row is overwritten, so the pass needs three rows
  // of sums and no copy of the bitmap.
  constexpr uint32_t kLanes = 0x00FF00FFu;
  // Six rows of sums: three for the low lanes, then three for the high ones. The first and last
  // column of each stay unused.
  std::vector<uint32_t> sums(size_t(w) * 6);
  const auto across = [&](int32_t y, uint32_t* lo, uint32_t* hi) {
    const uint32_t* row = bitmap.ScanLine(y);
    for (int32_t x = 1; x < w - 1; ++x) {
      const uint32_t a = row[x - 1], b = row[x], c = row[x + 1];
      lo[x] = (a & kLanes) + 2 * (b & kLanes) + (c & kLanes);
      hi[x] = ((a >> 8) & kLanes) + 2 * ((b >> 8) & kLanes) + ((c >> 8) & kLanes);
    }
  };
  uint32_t* lo[3] = {sums.data(), sums.data() + w, sums.data() + 2 * w};
  uint32_t* hi[3] = {sums.data() + 3 * w, sums.data() + 4 * w, sums.data() + 5 * w};
  across(0, lo[0], hi[0]);
  across(1, lo[1], hi[1]);
  for (int32_t y = 1; y < h - 1; ++y) {
    // Row y + 1 is summed while it still holds source values; the sums of rows y - 1 and y were
    // taken before those rows were written.
    across(y + 1, lo[2], hi[2]);
    uint32_t* out = bitmap.ScanLine(y);
    for (int32_t x = 1; x < w - 1; ++x) {
      // The shift lets low bits of the upper half fall into the lower one, and the mask then
      // removes them. A lone value of 160 among zeros becomes 40 at its place, 20 beside it and 10
      // at the corners.
      const uint32_t l = (lo[0][x] + 2 * lo[1][x] + lo[2][x]) >> 4, u = (hi[0][x] + 2 * hi[1][x] + hi[2][x]) >> 4;
      out[x] = (l & kLanes) | ((u & kLanes) << 8);
    }
    // Only pointers rotate: the two newer rows move up, and the oldest row's storage takes the
    // next sums.
    std::rotate(lo, lo + 1, lo + 3);
    std::rotate(hi, hi + 1, hi + 3);
  }
}

}  // namespace stt
