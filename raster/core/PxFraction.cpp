// Continued-fraction expansion bounded to 32-bit terms.
#include "raster/core/PxFraction.h"

#include <cmath>

namespace raster {
namespace {

constexpr int64_t kLimit = INT32_MAX;
constexpr int64_t kTinyDenominator = 999999999;

}  // namespace

TPxFraction FloatToFraction(double Value, double Precision) {
  if (std::isnan(Value)) return {};
  const int64_t sign = Value < 0 ? -1 : 1;
  const double x0 = std::fabs(Value);
  if (x0 > 1e19) return {sign * kTinyDenominator, 1};
  if (x0 >= double(kLimit)) return {sign * kLimit, 1};
  if (x0 == std::floor(x0)) return {sign * int64_t(x0), 1};
  // Zero has already left through the integer test above, so this catches just tiny nonzero
  // values.
  if (x0 < 1e-19) return {sign, kTinyDenominator};
  // Convergents h/k from the recurrences h(n) = a h(n-1) + h(n-2), likewise k.
  int64_t h1 = 1, h2 = 0, k1 = 0, k2 = 1;
  double x = x0;
  for (int step = 0; step < 64; ++step) {
    const double a = std::floor(x);
    if (a > double(kLimit)) break;
    const int64_t ai = int64_t(a);
    // Each factor is at most 2^31 - 1, so the products and sums fit in 64 bits.
    const int64_t h = ai * h1 + h2, k = ai * k1 + k2;
    if (h > kLimit || k > kLimit) break;
    h2 = h1, h1 = h, k2 = k1, k1 = k;
    const double rest = x - a;
    // For 3.14159 and Precision 0.01, 3/1 is off by 0.14, then x = 7.06 gives 22/7, off by 0.0013,
    // and the loop stops.
    if (std::fabs(x0 - double(h) / double(k)) < Precision || rest <= 0) break;
    x = 1.0 / rest;
  }
  if (k1 == 0) return {sign * kLimit, 1};
  return {sign * h1, k1};
}

}  // namespace raster
