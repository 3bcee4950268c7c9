// Per-pixel blend operations. Channel operations work on each of red, green
// and blue alone; the others mix whole colours.
#include "raster/edit/PxBlend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "raster/core/ImageProc.h"

namespace raster {
namespace {

using ChannelOp = int (*)(int s, int d);

int Clamp255(int v) { return std::clamp(v, 0, 255); }
uint8_t RoundToByte(double v) { return uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

// Interpolation curve: T[i] = Round(64 - 64 cos(i pi / 255)).
const std::array<int, 256>& CosineTable() {
  // The table is built on the first call and shared afterwards; initialisation of a function-local
  // static is thread-safe. Its values run from 0 at index 0 to 128 at index 255, so two of them
  // add up to at most 256, which the interpolation entry limits to 255.
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = int(std::nearbyint(64 - 64 * std::cos(i * std::numbers::pi / 255)));
    return t;
  }();
  return table;
}

// Sources from 0.5 upwards mix in the square root of the destination and lighten it; darker ones
// mix in its square and darken it. Source 255 gives sqrt(E), source 0 gives E squared.
int SoftLight(int s, int d) {
  const double S = s / 255.0, E = d / 255.0;
  const double v = S >= 0.5 ? std::sqrt(E) * (2 * S - 1) + 2 * E * (1 - S) : E * E * (1 - 2 * S) + 2 * S * E;
  return int(std::trunc(v * 255));
}

// m is the product of both values; the bracket is their screen minus m, weighted by d / 256. Dark
// destinations therefore stay near the product and bright ones approach the screen. For s = 128
// and d = 64, m is 32, the bracket is 255 - 94 - 32 = 129, and the result is 32 + (8256 >> 8) =
// 64.
int XFader(int s, int d) {
  const int m = s * d / 256;
  return m + (((255 - (255 - d) * (255 - s) / 256 - m) * d) >> 8);
}

int SoftDodge(int s, int d) {
  // A sum above 255 means d is at least 1, so this division needs no check of its own. For s = 200
  // and d = 100 the result is 255 - 7040 / 100 = 185.
  if (s + d > 255) return std::max(0, 255 - (255 - s) * 128 / d);
  // Here d is at most 255 - s, which keeps the quotient at 128 or below. For s = 255 the divisor
  // would be zero, hence the fixed answer.
  return s == 255 ? 255 : std::min(255, d * 128 / (255 - s));
}

// The same curve as SoftDodge with s and d exchanged, so the zero divisor to avoid is now at d =
// 255.
int SoftBurn(int s, int d) {
  if (s + d > 255) return std::max(0, 255 - (255 - d) * 128 / s);
  return d == 255 ? 255 : std::min(255, s * 128 / (255 - d));
}

// Computes d + 2s - 256 limited to 0..255, so the source counts twice as much as the destination:
// s = 100 and d = 100 give 300 - 256 = 44.
int Stamp(int s, int d) {
  const int v = d + 2 * s;
  return v <= 255 ? 0 : v >= 512 ? 255 : v - 256;
}

// The per-channel operations, in the order of TPxRenderOperation up to pxlStamp.
constexpr ChannelOp kChannelOps[] = {
    [](int s, int) { return s; },
    [](int s, int d) { return Clamp255(s + d); },
    [](int s, int d) { return std::abs(d - s); },
    [](int s, int d) { return d / std::max(s, 1); },
    [](int s, int d) { return (s * d) >> 8; },
    [](int s, int d) { return d | s; },
    [](int s, int d) { return d & s; },
    [](int s, int d) { return d ^ s; },
    [](int s, int d) { return std::max(d, s); },
    [](int s, int d) { return std::min(d, s); },
    [](int s, int d) { return (s + d) >> 1; },
    [](int s, int d) { return int(std::trunc(255 - (255 - d) * (255 - s) / 255.0)); },
    [](int s, int d) { return 255 - std::abs(255 - s - d); },
    [](int s, int d) { return (d + s - s * d / 128) & 0xFF; },
    [](int s, int d) { return d < 128 ? (s * d) >> 7 : 255 - (((255 - d) * (255 - s)) >> 7); },
    [](int s, int d) { return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7); },
    SoftLight,
    XFader,
    [](int s, int d) { return s == 255 ? 255 : std::min(255, d * 256 / (255 - s)); },
    [](int s, int d) { return s == 0 ? 0 : std::max(0, 255 - (255 - d) * 256 / s); },
    [](int s, int d) { return d == 255 ? 255 : std::min(255, s * 256 / (255 - d)); },
    [](int s, int d) { return d == 0 ? 0 : std::max(0, 255 - (255 - s) * 256 / d); },
    SoftDodge,
    SoftBurn,
    [](int s, int d) { return s == 255 ? 255 : std::min(255, d * d / (255 - s)); },
    [](int s, int d) { return d == 255 ? 255 : std::min(255, s * s / (255 - d)); },
    [](int s, int d) { return s == 0 ? 0 : std::max(0, 255 - (255 - d) * (255 - d) / s); },
    [](int s, int d) { return d == 0 ? 0 : std::max(0, 255 - (255 - s) * (255 - s) / d); },
    [](int s, int d) { return Clamp255(s + d - 256); },
    [](int s, int d) { return std::min(255, CosineTable()[size_t(s)] + CosineTable()[size_t(d)]); },
    Stamp,
};
// BlendPixel indexes the table with the enum value, so an operation added before pxlStamp needs
// its entry at the same position. This check catches a wrong count but not a wrong order.
static_assert(std::size(kChannelOps) == size_t(pxlStamp) + 1);

// Hue, saturation and lightness, each 0..1.
struct THsl {
  double h = 0, s = 0, l = 0;
};

THsl ToHsl(const TRGB& c) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  THsl o;
  o.l = (mx + mn) / 2;
  // For a grey, hue and saturation stay 0, and returning here avoids dividing by a zero
  // difference.
  if (mx == mn) return o;
  const double d = mx - mn;
  o.s = o.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  // The largest channel picks the sector of the colour circle. Adding 6 when green is below blue
  // keeps the hue from going negative: r = 255, g = 0, b = 255 gives -1 + 6 = 5, then 5/6.
  if (mx == r)
    o.h = (g - b) / d + (g < b ? 6 : 0);
  else if (mx == g)
    o.h = (b - r) / d + 2;
  else
    o.h = (r - g) / d + 4;
  o.h /= 6;
  return o;
}

// Gives one channel from hue position t, where p is the lowest and q the highest channel value. It
// rises from p to q over the first sixth, holds q up to one half, falls back by two thirds and
// stays at p. FromHsl passes the hue shifted by a third either way, so t is first wrapped into
// 0..1.
double HueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

TRGB FromHsl(const THsl& c) {
  if (c.s == 0) {
    const uint8_t v = RoundToByte(c.l * 255);
    return {v, v, v};
  }
  const double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
  const double p = 2 * c.l - q;
  // The results are listed blue, green, red to match TRGB, so blue takes the hue minus a third and
  // red the hue plus a third.
  return {RoundToByte(HueToChannel(p, q, c.h - 1.0 / 3) * 255), RoundToByte(HueToChannel(p, q, c.h) * 255),
          RoundToByte(HueToChannel(p, q, c.h + 1.0 / 3) * 255)};
}

// Takes the named property from the source and the rest from the destination; pxlColor takes both
// hue and saturation. The default case serves pxlLuminosity, the one other operation that
// BlendWhole sends here.
TRGB MixHsl(const TRGB& S, const TRGB& D, TPxRenderOperation operation) {
  const THsl s = ToHsl(S), d = ToHsl(D);
  switch (operation) {
    case pxlHue:
      return FromHsl({s.h, d.s, d.l});
    case pxlSaturation:
      return FromHsl({d.h, s.s, d.l});
    case pxlColor:
      return FromHsl({s.h, s.s, d.l});
    default:
      return FromHsl({d.h, d.s, s.l});
  }
}

uint8_t Grey(const TRGB& c) { return uint8_t(RGBToGrayLevel(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b)); }

// D supplies the view seen mainly through red and S the one seen through green and blue. The six
// factors of a row add up to about 1, so white over white stays 255. Some factors are negative, so
// strong colours can leave 0..255 and depend on the clamp in RoundToByte.
TRGB Dubois(const TRGB& S, const TRGB& D) {
  const double dR = D.r, dG = D.g, dB = D.b, sR = S.r, sG = S.g, sB = S.b;
  TRGB o;
  o.r = RoundToByte(0.4561 * dR + 0.500484 * dG + 0.176381 * dB - 0.0434706 * sR - 0.0879388 * sG - 0.00155529 * sB);
  o.g = RoundToByte(-0.0400822 * dR - 0.0378246 * dG - 0.0157589 * dB + 0.378476 * sR + 0.73364 * sG - 0.0184503 * sB);
  o.b = RoundToByte(-0.0152161 * dR - 0.0205971 * dG - 0.00546856 * dB - 0.0721527 * sR - 0.112961 * sG + 1.2264 * sB);
  return o;
}

void BlendWhole(const TRGB& S, TRGB& D, TPxRenderOperation operation, int32_t row) {
  switch (operation) {
    case pxlRed:
      D.r = S.r;
      break;
    case pxlGreen:
      D.g = S.g;
      break;
    case pxlBlue:
      D.b = S.b;
      break;
    case pxlHue:
    case pxlSaturation:
    case pxlColor:
    case pxlLuminosity:
      D = MixHsl(S, D, operation);
      break;
    case pxlStereoBW: {
      const uint8_t g = Grey(S);
      // Green and blue take the source's grey and red takes the destination's. The new value is
      // built completely before the assignment, so Grey(D) still sees the old colour.
      D = {g, g, Grey(D)};
      break;
    }
    case pxlStereoColor:
      D.g = S.g, D.b = S.b;
      break;
    case pxlStereoColorDubois:
      D = Dubois(S, D);
      break;
    case pxlStereoEven:
      // On the rows that are skipped D keeps its colour, so the two pictures end up interleaved
      // line by line.
      if (row % 2 == 0) D = S;
      break;
    case pxlStereoOdd:
      if (row % 2 != 0) D = S;
      break;
    default:
      break;
  }
}

}  // namespace

// D is both input and result. Operations up to pxlStamp run through the channel table, the later
// ones through BlendWhole. An operation known to neither leaves D unchanged, and row matters just
// for pxlStereoEven and pxlStereoOdd.
void BlendPixel(const TRGB& S, TRGB& D, TPxRenderOperation operation, int32_t row) {
  if (operation == pxlNormal) {
    D = S;
    return;
  }
  if (size_t(operation) < std::size(kChannelOps)) {
    const ChannelOp op = kChannelOps[size_t(operation)];
    // The three results form a temporary before D is overwritten, and the clamp holds for the
    // whole table, so an entry may leave 0..255 without wrapping in the cast.
    D = {uint8_t(Clamp255(op(S.b, D.b))), uint8_t(Clamp255(op(S.g, D.g))), uint8_t(Clamp255(op(S.r, D.r)))};
    return;
  }
  BlendWhole(S, D, operation, row);
}

}  // namespace raster
