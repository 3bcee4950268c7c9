/*
 * Checks the conversion of a double into a fraction: the accuracy asked for, the caps on huge and
 * tiny values, and a denominator that stays positive so that the sign sits in the numerator.
 */
#include "raster/core/PxFraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace raster;

TEST(FloatToFraction, ConvergentsWithinThePrecision) {
  struct Case {
    double Value;
    int64_t Numerator, Denominator;
  };
  // For pi, 355/113 is off by about 2.7e-7, more than 5e-9, so the next convergent, 103993/33102,
  // is taken.
  const Case cases[] = {{0.5, 1, 2},      {72, 72, 1},      {-0.7, -7, 10},     {1.0 / 3.0, 1, 3},
                        {0.0, 0, 1},      {28.35, 567, 20}, {1e-20, 1, 999999999}, {-2e19, -999999999, 1},
                        {3.14159265358979, 103993, 33102}};
  for (const Case& c : cases) {
    const TPxFraction f = FloatToFraction(c.Value, 5e-9);
    EXPECT_EQ(f.Numerator, c.Numerator) << c.Value;
    EXPECT_EQ(f.Denominator, c.Denominator) << c.Value;
  }
}

TEST(FloatToFraction, StaysWithinThirtyTwoBits) {
  for (const double v : {4e9, 123456789.123456789, 1.0 / 3e9, 2.5e9, std::numeric_limits<double>::quiet_NaN()}) {
    const TPxFraction f = FloatToFraction(v, 5e-9);
    EXPECT_LE(std::llabs(f.Numerator), INT32_MAX) << v;
    EXPECT_GT(f.Denominator, 0) << v;
    EXPECT_LE(f.Denominator, INT32_MAX) << v;
  }
  const TPxFraction big = FloatToFraction(4e9, 5e-9);
  EXPECT_EQ(big.Numerator, INT32_MAX);
  const TPxFraction close = FloatToFraction(123456789.123456789, 5e-9);
  // The numerator limit allows a denominator of at most 17 here (18 * 123456789 exceeds
  // INT32_MAX), hence the wide tolerance.
  EXPECT_NEAR(double(close.Numerator) / double(close.Denominator), 123456789.123456789, 0.01);
}
