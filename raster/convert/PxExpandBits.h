// Expansion of 1-bit black-and-white rows into 24-bit rows (a set bit is
// white), for rasters and for window-system bitmaps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "raster/core/ImageProc.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxVclBitmap.h"

namespace raster {

// Entry b: the eight pixels of byte b, bit 7 first, 3 bytes of 255 for a set
// bit and 3 bytes of 0 for a clear one. Fixed before any code runs.
extern const std::array<std::array<uint8_t, 24>, 256> kPxExpandBits;

// Writes pixelCount 24-bit pixels from the packed bits at source (bit 7 of
// the first byte first); source holds (pixelCount + 7) / 8 bytes.
void ExpandBitsTo24(const uint8_t* source, uint8_t* destination, int64_t pixelCount);

// A new px24RGB raster (or 24-bit bitmap) of the same size, black and white;
// nullptr when Source is not px1g (not 1-bit) or the storage cannot be had.
std::unique_ptr<TPxBitmap> Bitmap1To24(TPxBitmap& Source, const TPxProgressEvent& progress = {});
std::unique_ptr<TBitmap> TBitmap1To24(TBitmap& Source, const TPxProgressEvent& progress = {});

}  // namespace raster
