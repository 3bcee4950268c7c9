// Scaled drawing of a rectangle of a raster of any pixel format into a
// rectangle of a px24RGB raster: nearest neighbour or a resampling filter,
// through the alpha plane or a constant opacity, with display settings and blend operations.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/core/PxBitmap.h"
#include "raster/edit/PxBlend.h"
#include "raster/resample/PxResample.h"

namespace raster {

// Inclusive limits of the destination pixels a call may write.
struct TPxRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Lookup tables a caller may keep between calls of the same geometry: the
// source column of each destination column of the drawn rectangle (index 0 =
// its first column) and the source row of each of its rows. Tables that do
// not cover the rectangle or name pixels outside the source are made anew.
struct TPxRenderTables {
  std::vector<int32_t> XLUT;
  std::vector<int32_t> YLUT;
};

// Draws the source rectangle (xSrc, ySrc, dxSrc x dySrc) of Source onto the
// destination rectangle (xDst, yDst, dxDst x dyDst) of ABitmap, which must be
// an allocated px24RGB raster. Tables: nullptr to let the call make its own,
// else kept there afterwards unless FreeTables. UpdRect (nullptr: none) limits
// the pixels written; SolidBackground says the destination's content does not
// matter; Transparency 0..255 is a constant opacity (255 opaque). Filter other
// than rfNone resamples px1g and px24RGB sources when the size changes.
// Degenerate rectangles draw nothing; read and write errors of file-backed
// rasters pass to the caller, with what was drawn so far kept.
void RenderToTPxBitmap(TPxBitmap& Source, TPxBitmap& ABitmap, TPxRenderTables* Tables, const TPxRect* UpdRect,
                       int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                       int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool SolidBackground, int32_t Transparency,
                       TResampleFilter Filter, bool FreeTables, TPxRenderOperation RenderOperation);

// The same with own tables, no update rectangle, the alpha plane in use and
// the destination's content kept (the preview thumbnail and the collage).
void RenderToTPxBitmapEx(TPxBitmap& Source, TPxBitmap& Dest, int32_t xDst, int32_t yDst, int32_t dxDst,
                         int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                         int32_t Transparency, TResampleFilter Filter, TPxRenderOperation RenderOperation);

}  // namespace raster
