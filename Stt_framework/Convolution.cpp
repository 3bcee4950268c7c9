// One k x k convolution serves every kernel routine.
#include "Stt_framework/Convolution.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace stt {

namespace {

// Filters 32-bit bitmaps with square integer kernels and measures how far apart two colours are.
// The public kernel routines only choose size, weights and scaling, and ConvolveKxK does the work
// for all of them. It reads src while it writes dst, so the two must be different bitmaps;
// GaussianBlurBitmap makes a copy for that reason.
enum class TScale { Divide, Shift, Plain };

void ConvolveKxK(TBitmap32& dst, const TBitmap32& src, int32_t k, std::span<const int32_t> weights, TScale scale,
                 int32_t divisorOrShift, int32_t bias) {
  // The copy gives dst its size and its border: the outer k / 2 pixels, 3 for a 7x7 kernel, lack a
  // full neighbourhood and stay as in src. A bitmap smaller than the kernel is copied unchanged.
  dst.Assign(src);
  if (src.Width() < k || src.Height() < k) return;
  const int32_t r = k / 2;
  // A divisor of 0 counts as 1, and the shift is held to 0..31, so neither can make the scaling
  // below undefined.
  const int32_t divisor = divisorOrShift == 0 ? 1 : divisorOrShift;
  const int32_t shift = std::clamp(divisorOrShift, 0, 31);
  for (int32_t y = r; y < src.Height() - r; ++y) {
    uint32_t* out = dst.ScanLine(y);
    for (int32_t x = r; x < src.Width() - r; ++x) {
      int64_t sums[4] = {0, 0, 0, 0};
      for (int32_t j = 0; j < k; ++j) {
        const uint32_t* row = src.ScanLine(y - r + j) + (x - r);
        for (int32_t i = 0; i < k; ++i) {
          const int64_t w = weights[size_t(j * k + i)];
          const uint32_t p = row[i];
          // All four bytes are weighted alike, alpha included.
          for (int32_t c = 0; c < 4; ++c) sums[c] += w * int64_t((p >> (8 * c)) & 0xFF);
        }
      }
      uint32_t pixel = 0;
      for (int32_t c = 0; c < 4; ++c) {
        int64_t v = sums[c];
        // Division rounds towards zero and the shift rounds down: -5 / 2 gives -2, while -5 >> 1
        // gives -3. Plain leaves the sum as it is and ignores the bias.
        if (scale == TScale::Divide) v = bias + v / divisor;
        else if (scale == TScale::Shift) v = bias + (v >> shift);
        // Without the clamp a negative or large sum would spill into the neighbouring channels.
        pixel |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << (8 * c);
      }
      out[x] = pixel;
    }
  }
}

// The weights add up to 16, hence the shift by 4: a flat area of 100 sums to 1600 and stays 100.
constexpr std::array<int32_t, 9> kGauss{1, 2, 1, 2, 4, 2, 1, 2, 1};
// The weights add up to 1, so flat areas keep their value without scaling.
constexpr std::array<int32_t, 9> kSharpen{0, -1, 0, -1, 5, -1, 0, -1, 0};

template <size_t N>
std::span<const int32_t> Weights(const std::array<int32_t, N>& kernel, size_t count) {
  return std::span<const int32_t>(kernel).first(count);
}

}  // namespace

void GaussianBlur3x3(TBitmap32& dst, const TBitmap32& src) { ConvolveKxK(dst, src, 3, kGauss, TScale::Shift, 4, 0); }

void Sharpen3x3(TBitmap32& dst, const TBitmap32& src) { ConvolveKxK(dst, src, 3, kSharpen, TScale::Plain, 0, 0); }

// The tenth entry of the kernel is the divisor, not a weight; the 5x5 and 7x7 forms also keep
// theirs last.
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

// Alpha counts like a colour channel, so the result runs from 0 to 4 * 255 * 255 = 260100.
int32_t ColorDistanceSquared(TColor32 c1, TColor32 c2) {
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
  TBitmap32 copy;
  copy.Assign(bitmap);
  GaussianBlur3x3(bitmap, copy);
}

}  // namespace stt
