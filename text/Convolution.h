// Convolution of 32-bit ARGB bitmaps: the 3x3 Gaussian blur that softens the text shadow and
// the rest of the kernel set (sharpen, general 3x3/5x5/7x7 kernels, colour distances).
#pragma once

#include <array>
#include <cstdint>

#include "text/Bitmap32.h"

namespace stt {

// The four channels of every inner pixel are convolved separately and held to 0..255. Each
// routine first makes dst a copy of src, so the border (k div 2 pixels) keeps the source's
// values; a source narrower or lower than the kernel is only copied.

// Weights 1 2 1 / 2 4 2 / 1 2 1, the sum shifted right by 4.
void GaussianBlur3x3(TBitmap32& dst, const TBitmap32& src);
// 5 x centre - up - left - right - down.
void Sharpen3x3(TBitmap32& dst, const TBitmap32& src);
// Weights row by row, then the divisor: bias + sum div divisor (a divisor of 0 counts as 1).
void Convolve3x3(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 10>& kernel, int32_t bias);
void Convolve5x5(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 26>& kernel, int32_t bias);
void Convolve7x7(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 50>& kernel, int32_t bias);
// Weights only: bias + (sum shr shift).
void Convolve3x3Shift(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 9>& kernel, int32_t bias,
                      int32_t shift);
void Convolve5x5Shift(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 25>& kernel, int32_t bias,
                      int32_t shift);
// Weights only: the sum itself.
void Convolve3x3Plain(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 9>& kernel);
void Convolve5x5Plain(TBitmap32& dst, const TBitmap32& src, const std::array<int32_t, 25>& kernel);
// Over A, R, G and B: the sum of the squared, or of the absolute, differences.
int32_t ColorDistanceSquared(TColor32 c1, TColor32 c2);
int32_t ColorDistanceAbs(TColor32 c1, TColor32 c2);

// One blur pass over a bitmap in place.
void GaussianBlurBitmap(TBitmap32& bitmap);

}  // namespace stt
