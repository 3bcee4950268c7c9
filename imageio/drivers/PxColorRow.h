// The row colour conversion of the JPEG and TIFF codecs: one row of pixels from
// one row format into another, through the image's ICC profile when enabled.
#pragma once

#include <cstdint>

#include "raster/colour/PxICC.h"

namespace imageio {

class TImageParams;

// Writes Width converted pixels of InputRow (row format InputFormat, the codes
// of raster::TPxRowFormat) to OutputRow (OutputFormat). With Params, and when
// the record's colour-management decision is on, its source profile (input,
// else default) is applied into its output profile first; when that transform
// runs, the plain conversion is skipped. Plain conversions: RGB, BGR, grey,
// 48-bit RGB (either byte order), YCbCr, CMYK and CIELab into BGR, and BGR
// into BGR, CMYK, CIELab and grey. Any other pair leaves the output untouched.
void ConvertColorRow(const void* InputRow, int32_t InputFormat, void* OutputRow, int32_t OutputFormat,
                     int32_t Width, TImageParams* Params);

}  // namespace imageio
