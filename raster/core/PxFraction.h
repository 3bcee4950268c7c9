// A floating-point value as a fraction of two 32-bit integers, by continued
// fractions; the rational values of TIFF and Exif directories are written with it.
#pragma once

#include <cstdint>

namespace raster {

struct TPxFraction {
  int64_t Numerator = 0;
  int64_t Denominator = 1;  // always positive
};

// The first continued-fraction convergent within Precision of Value. An
// integer gives (Value, 1); a magnitude below 1e-19 gives (sign, 999999999)
// and one above 1e19 (sign x 999999999, 1). Numerator and denominator stay
// within the signed 32-bit range: the expansion stops at the last convergent
// that fits, and larger magnitudes saturate. NaN gives (0, 1).
TPxFraction FloatToFraction(double Value, double Precision);

}  // namespace raster
