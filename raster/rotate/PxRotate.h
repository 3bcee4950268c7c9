// Rotation by any angle (nearest, three shears, bilinear, bicubic), exact
// quarter turns, mirroring and cropping of a raster and its alpha plane.
#pragma once

#include <cstdint>

#include "raster/core/ImageProc.h"
#include "raster/core/PxBitmap.h"

namespace raster {

enum class TPxAntialiasMode : uint8_t { pxrFast, pxrBilinear, pxrBicubic };
using enum TPxAntialiasMode;
enum class TFlipDir : uint8_t { fdHorizontal, fdVertical };
using enum TFlipDir;

// Angles are in degrees; a positive angle turns the picture counter-clockwise
// as seen on screen. Every routine below turns an alpha plane along with the
// picture (uncovered areas transparent) and leaves the raster unchanged when
// it cannot work (empty raster, unsupported format, no memory for the result).
// Replaced rasters keep their storage policy (MinFileSize) and origin.

// True when the angle has no fractional part and is divisible by 90.
bool IsMultipleOf90(double Angle);

// The rotation of the processing object: the nearest method without antialias
// or for formats other than px24RGB and px1g; bilinear or bicubic for px24RGB
// at angles that are not multiples of 90; the three shears otherwise (exact
// quarter turns included). Uncovered areas get BackgroundColor.
void Rotate(TPxBitmap& Bitmap, double fangle, bool antialias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor,
            void* Sender = nullptr, const TPxProgressEvent& OnProgress = {});

// Three-shear rotation of px24RGB after exact quarter turns (the angle is
// taken to 1/1000 degree); px1g goes to Rotate1Bit with a white background when
// all three background channels are non-zero, px8g and px8p to RotateShear8,
// other formats to RotateNearest.
void RotateShear24(TPxBitmap& Bitmap, bool Antialias, void* Sender, const TPxProgressEvent& OnProgress, TRGB Background,
                   double Angle);
// The same for px8g and px8p; other formats do nothing.
void RotateShear8(TPxBitmap& Bitmap, bool Antialias, uint8_t BackgroundByte, void* Sender,
                  const TPxProgressEvent& OnProgress, double Angle);
// Interpolating rotation of px24RGB (Mode pxrBicubic: cubic convolution,
// otherwise bilinear) with a 3-pixel background margin trimmed afterwards.
void RotateAntialiased(TPxBitmap& Bitmap, TRGB Background, TPxAntialiasMode Mode, void* Sender,
                       const TPxProgressEvent& OnProgress, double Angle);
void RotateAntialiasedGray8(TPxBitmap& Bitmap, uint8_t BackgroundByte, TPxAntialiasMode Mode, double Angle);
// Nearest-neighbour rotation of any format; the target starts filled with
// Background as a fill value (a px1g target black). Multiples of 90 are exact.
void RotateNearest(TPxBitmap& Bitmap, TColor Background, void* Sender, const TPxProgressEvent& OnProgress,
                   double Angle);
// Nearest rotations of px1g and of px8g/px8p with truncated sines and cosines;
// multiples of 90 are exact turns.
void Rotate1Bit(TPxBitmap& Bitmap, bool BackgroundBit, double Angle);
void RotateGray8Nearest(TPxBitmap& Bitmap, uint8_t BackgroundByte, double Angle);

// Exact quarter turns of Source into Target (any format; Target gets the
// swapped size, Source's format, palette and storage policy). False when
// Source is empty or Target cannot be had. Alpha planes are not turned here.
bool RotateClockwise90(TPxBitmap& Source, TPxBitmap& Target);
bool RotateCounterClockwise90(TPxBitmap& Source, TPxBitmap& Target);
inline bool RotateClockwise90Gray8(TPxBitmap& Source, TPxBitmap& Target) { return RotateClockwise90(Source, Target); }
inline bool RotateCounterClockwise90Gray8(TPxBitmap& Source, TPxBitmap& Target) {
  return RotateCounterClockwise90(Source, Target);
}

// Mirrors in place, alpha plane included: Mode 0 reverses each row, Mode 1 the
// row order; other modes do nothing.
void FlipBitmap(TPxBitmap& Bitmap, int32_t Mode);
inline void Flip(TPxBitmap& Bitmap, TFlipDir dir) { FlipBitmap(Bitmap, int32_t(dir)); }

// Crops to the inclusive rectangle (x1, y1)-(x2, y2), alpha plane included.
// Parts of the rectangle outside the picture get Background (transparent in
// the alpha plane). Nothing happens for the whole picture or an empty rectangle.
void Crop(TPxBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Background = 0);

}  // namespace raster
