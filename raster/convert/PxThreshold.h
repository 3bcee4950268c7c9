// Reduction of a raster to black and white (px1g) by a grey threshold: a fixed
// level, the grey of the average colour or the maximum-entropy level; and of a
// picture to a given pair of colours, each pixel to the nearer.
#pragma once

#include <array>
#include <cstdint>

#include "raster/core/ImageProc.h"
#include "raster/core/PxBitmap.h"

namespace raster {

// Threshold codes besides a plain grey level.
inline constexpr int32_t kPxThresholdAverage = -1;  // grey of the average colour
inline constexpr int32_t kPxThresholdEntropy = -2;  // maximum entropy (the average when none is found)

// Target, a px1g raster of Source's size, gets bit 0 (black) where the grey
// level of Source's pixel is below the threshold, else 1 (white). A px1g
// Source is copied unchanged; a Target of another size or format is left alone.
void ThresholdToBW(TPxBitmap& Source, TPxBitmap& Target, int32_t Threshold, const TPxProgressEvent& progress = {});

// A px24RGB Bitmap becomes px1g by ThresholdToBW (its alpha plane stays);
// other formats are left alone.
void ConvertToBW24(TPxBitmap& Bitmap, int32_t Threshold, const TPxProgressEvent& progress = {});

// The processing-object operation: the frame converts the raster to px24RGB
// first, then ConvertToBW24 runs on the whole raster. False when the frame
// refused it.
bool ConvertToBWThreshold(TImageProc& Proc, int32_t Threshold);

// Every pixel becomes the nearer of First and Second (the smaller sum of squared channel
// differences; First when both are as near), so that a bilevel writer keeps the two as its
// palette. Any format; others than px24RGB become px24RGB (the alpha plane stays). False when
// the raster is empty or cannot be converted.
bool ReduceToColourPair(TPxBitmap& Bitmap, TRGB First, TRGB Second);

// The average red, green and blue levels (0..255) of any format: per row the
// channel sums divided by the width, those divided by the height. Storage
// errors of file-backed rasters reach the caller.
TRGB CalcAverageColor(TPxBitmap& Bitmap);

// The grey level of the average colour, and the maximum-entropy level from a
// histogram of grey levels (-1 when no level scores above 0).
int32_t PxAverageThreshold(TPxBitmap& Bitmap);
int32_t PxEntropyThreshold(const std::array<int64_t, 256>& histogram);

}  // namespace raster
