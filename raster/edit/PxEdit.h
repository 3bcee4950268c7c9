// Editing of a raster's pixels: fills, rectangle copies and moves, the canvas
// resize with alignment and background, drawing through alpha, whole-image tests.
#pragma once

#include <cstdint>

#include "raster/core/PxBitmap.h"
#include "raster/edit/PxBlend.h"
#include "raster/resample/PxResample.h"

namespace raster {

enum class TPxHAlign : uint8_t { pxhLeft, pxhCenter, pxhRight };
using enum TPxHAlign;
enum class TPxVAlign : uint8_t { pxvTop, pxvCenter, pxvBottom };
using enum TPxVAlign;

// Fill values: for px24RGB, px32RGB, pxCMYK, px48RGB and pxCIELab Trunc(Value)
// is a colour value ($00BBGGRR, see PxFillColour); for px1g any non-zero value
// is white; px8p, px8g and px16g store the low 8 or 16 bits of Trunc(Value);
// px32f stores Value.

// Every pixel := Value; Full tells whether the raster is now all white/255.
// The fourth byte of px32RGB pixels keeps its value.
void Fill(TPxBitmap& Self, double Value);
// The pixels of the inclusive rectangle := Value, clipped to the raster
// (px32f stores Trunc(Value)); Full is not changed.
void FillRect(TPxBitmap& Self, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value);

// Copies the RectWidth x RectHeight rectangle at (SrcX, SrcY) of Self to
// (DstX, DstY) of Dest. The rectangle is intersected with both rasters, so
// only pixels that exist on both sides are copied (nothing when they do not
// meet). Equal formats copy whole pixels, px1g into px24RGB gives black and
// white, any other pair copies nothing. Alpha planes are not copied.
void CopyRectTo(TPxBitmap& Self, TPxBitmap& Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                int32_t RectWidth, int32_t RectHeight);
// Moves the inclusive rectangle to (DstX, DstY) through a temporary raster,
// filling its old place with BackgroundValue first when FillSource is set.
void MoveRegion(TPxBitmap& Self, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY,
                double BackgroundValue, bool FillSource);

// Changes the canvas size: the old picture is cropped or padded and placed by
// the alignment (the odd pixel of a centred placement goes right or down); new
// pixels get BackgroundValue, and AlphaValue in the alpha plane. An empty
// raster only records the new size. False when a size is below 1 or the new
// canvas cannot be had.
bool Resize(TPxBitmap& Self, int32_t NewWidth, int32_t NewHeight, double BackgroundValue, int32_t AlphaValue,
            TPxHAlign HorizAlign, TPxVAlign VertAlign);

// Draws Bitmap over Self (both px24RGB) at (DstX, DstY), resampled with
// ResampleFilter to DstWidth x DstHeight (-1: Bitmap's own size), through both
// alpha planes (made on demand) and Transparency, combining colours by Operation.
void MergeWithAlpha(TPxBitmap& Self, TPxBitmap& Bitmap, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight,
                    int32_t Transparency, TResampleFilter ResampleFilter, TPxRenderOperation Operation);
// Raises Dest's alpha over the rectangle to the larger of its own and Self's
// alpha (alpha planes made on demand), clipped to both; colours are unchanged.
void MergeAlphaRectTo(TPxBitmap& Self, TPxBitmap& Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                      int32_t RectWidth, int32_t RectHeight);
// Drops the alpha plane; with Merge a px24RGB picture is first flattened onto
// BackgroundColor: c := B + floor((c - B) x alpha / 256).
void RemoveAlphaChannel(TPxBitmap& Self, bool Merge, int32_t BackgroundColor);

// Full := every byte of every row's pixels is 255.
void SyncFull(TPxBitmap& Self);
// True when every byte of every row's pixels is 0 (false for an empty raster).
bool IsAllBlack(TPxBitmap& Self);
// px8p: every palette entry grey; px24RGB, px32RGB, px48RGB: every pixel has
// equal channels; every other format counts as grey.
bool IsGrayScale(TPxBitmap& Self);

}  // namespace raster
