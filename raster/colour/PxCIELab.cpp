// sRGB to CIELab and back in double precision. The two directions are not
// exact inverses (L is stored times 2.5 but read back times 100/255, and the
// white point's Z differs in the fourth digit), as the stored images expect.
#include "raster/colour/PxCIELab.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace raster {
namespace {

constexpr double kLabEpsilon = 0.008856;

double Linearise(double c) { return c <= 0.04045 ? c / 12.92 : PxPowerFast((c + 0.055) / 1.055, 2.4); }

// The linearised level of each byte value, the same numbers Linearise gives.
const std::array<double, 256>& LinearTable() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = Linearise(i / 255.0);
    return t;
  }();
  return table;
}

double LabF(double t) { return t > kLabEpsilon ? PxPowerFast(t, 1.0 / 3.0) : 7.787 * t + 16.0 / 116.0; }

double LabFInverse(double t) {
  const double cube = t * t * t;
  return cube > kLabEpsilon ? cube : (t - 0.13793103448) / 7.787;
}

uint8_t EncodeGamma(double c) {
  c = c <= 0.0031308 ? 12.92 * c : 1.055 * PxPowerFast(c, 0.41666666667) - 0.055;
  const double v = std::nearbyint(c * 255.0);  // halves to even
  return uint8_t(std::clamp(v, 0.0, 255.0));
}

// Trunc into a signed byte; values outside the sRGB range keep their low byte.
uint8_t SignedByte(double v) {
  v = std::clamp(std::trunc(v), -32768.0, 32767.0);
  return uint8_t(int32_t(v) & 0xFF);
}

}  // namespace

void RGBToCIELab(uint8_t* Dest, TRGB Colour) {
  const auto& lin = LinearTable();
  const double r = lin[Colour.r], g = lin[Colour.g], b = lin[Colour.b];
  const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
  const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
  const double fy = LabF(y);
  const double l = y > kLabEpsilon ? 116.0 * fy - 16.0 : 903.3 * y;
  Dest[0] = uint8_t(std::clamp(std::trunc(2.5 * l), 0.0, 255.0));
  Dest[1] = SignedByte(500.0 * (LabF(x) - fy));
  Dest[2] = SignedByte(200.0 * (fy - LabF(z)));
}

void CIELabToRGB(TRGB& Dest, const uint8_t* Lab) {
  const double l = Lab[0] * 0.39215686275;
  const double a = int8_t(Lab[1]), b = int8_t(Lab[2]);
  const double fy = (l + 16.0) / 116.0;
  const double fx = fy + a / 500.0;
  const double fz = fy - b / 200.0;
  const double x = LabFInverse(fx) * 0.95047, y = LabFInverse(fy), z = LabFInverse(fz) * 1.08883;
  Dest.r = EncodeGamma(3.2406 * x - 1.5372 * y - 0.4986 * z);
  Dest.g = EncodeGamma(-0.9689 * x + 1.8758 * y + 0.0415 * z);
  Dest.b = EncodeGamma(0.0557 * x - 0.204 * y + 1.057 * z);
}

}  // namespace raster
