// CMYK colours of the pxCMYK pixel format (inverted inks C', M', Y', K'): the
// conversions to and from RGB, by a CMYK profile when one is wired in, else by formula.
#pragma once

#include <cstdint>
#include <memory>

#include "raster/core/PxBitmap.h"

namespace raster {

// Colour translation of one colour through a CMYK profile, in 16-bit values.
// Both calls may come from several threads at once, so implementations keep
// no per-call state of their own.
class TPxCMYKTransforms {
 public:
  virtual ~TPxCMYKTransforms() = default;
  // ink: amounts of cyan, magenta, yellow and black (0 = no ink); rgb: red, green, blue.
  virtual void CMYKToRGB(const uint16_t ink[4], uint16_t rgb[3]) const = 0;
  virtual void RGBToCMYK(const uint16_t rgb[3], uint16_t ink[4]) const = 0;
};

// Builds the CMYK-to-sRGB and sRGB-to-CMYK transforms from the CMYK profile;
// nullptr when the profile cannot be used.
using TPxCMYKTransformFactory = std::unique_ptr<TPxCMYKTransforms> (*)();

// Use the CMYK profile when one is available (module setting, never changed).
inline bool PxUseCMYKProfile = true;

// Installs the factory of the profile transforms (the built-in profile's until
// then). Call it at start-up, before the first CMYK conversion: the set-up runs
// once per process, and without a factory (nullptr, or one that answers
// nullptr) every CMYK conversion uses the formulas.
void PxSetCMYKTransformFactory(TPxCMYKTransformFactory factory);

// True when the profile transforms are ready. The first call builds them
// (exactly once, whichever threads ask at the same time); the answer never changes.
bool InitCMYKTransforms();
// The transforms to use now: nullptr when PxUseCMYKProfile is off or the set-up failed.
const TPxCMYKTransforms* PxActiveCMYKTransforms();

// A packed CMYK value: the stored bytes C', M', Y', K', lowest byte first.
TRGB CMYKToRGB(uint32_t cmyk);
// A packed colour R shl 16 + G shl 8 + B to a packed CMYK value.
uint32_t RGBToCMYK(uint32_t rgb);

// The same with the transforms already looked up (nullptr: formulas); the row
// loops of the conversions use these.
TRGB CMYKToRGB(uint32_t cmyk, const TPxCMYKTransforms* transforms);
uint32_t RGBToCMYK(TRGB colour, const TPxCMYKTransforms* transforms);

}  // namespace raster
