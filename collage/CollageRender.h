// Turning a list of rasters into one collage raster: crop codes, the grid derived from the
// image count, fitting the layout into the wanted size, and painting with clipping.
#pragma once

#include <cstdint>
#include <span>

#include "collage/CollageLayout.h"
#include "raster/core/PxBitmap.h"
#include "raster/resample/PxResample.h"

namespace collage {

// The crop codes: the kept width : height of an image (code 0 keeps the image's own).
struct TCropCode {
  const char* Caption;
  double Width, Height;
  bool Shown;  // the fractional ones are offered nowhere
};
constexpr int32_t kCropCodeCount = 27;
// The code's entry; an unknown code reads as code 0.
const TCropCode& CropCode(int32_t code);
// (w, h) narrowed to the code's kept ratio; unchanged for code 0 or a side below 1.
void CropAdjust(int32_t code, int32_t& w, int32_t& h);
// The inclusive rectangle kept of a W x H raster, centred.
struct TCropRect {
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  friend bool operator==(const TCropRect&, const TCropRect&) = default;
};
TCropRect CropRect(int32_t W, int32_t H, int32_t code);

// Columns and rows of a grid where 0 means "derived from the image count n".
struct TCollageGrid {
  int32_t Columns = 0, Rows = 0;
};
TCollageGrid DerivedGrid(int32_t n, int32_t columns, int32_t rows);

struct TCollagePicture {
  raster::TPxBitmap* Bitmap = nullptr;  // px24RGB, borrowed
  int32_t CropCode = 0;
};

struct TCollageRenderParams {
  int32_t Columns = 0, Rows = 0, Margins = 4, Border = 4;
  TCollageDirection Direction = cdHorizontal;
  bool Fit = true;
  raster::TResampleFilter Filter = raster::rfBicubic;
  bool FirstFull = false;
  bool FixedSize = false;
  bool Dummy = false;  // grey boxes instead of the pictures (template thumbnails)
};

struct TCollageShape {
  int32_t Columns = 0, Rows = 0;  // as the layout reported them
  friend bool operator==(const TCollageShape&, const TCollageShape&) = default;
};

// Why a collage could not be made.
enum class TCollageRefusal { None, Size, Crowded };

// The size of the collage raster for a frame of FrameWidth x FrameHeight pixels: the layout
// fills the given side; with fitting a layout larger than the frame is scaled into it.
struct TCollageSize {
  int32_t RasterWidth = 0, RasterHeight = 0;  // the raster
  int32_t LayoutWidth = 0, LayoutHeight = 0;  // the layout, which may overhang the raster by a little
  friend bool operator==(const TCollageSize&, const TCollageSize&) = default;
};
TCollageSize FitCollage(TCollageLayout& Layout, int32_t FrameWidth, int32_t FrameHeight, bool Fit);

// Renders the pictures into Raster (made anew at the fitted size, white, px24RGB). False,
// with Raster empty, when that size lies beyond the raster limits or cannot be had, or when
// a line holds more pictures than its length has room for (a picture would get no pixel);
// Refusal (when given) says which. Shape is the layout's reported shape.
bool RenderCollage(raster::TPxBitmap& Raster, int32_t FrameWidth, int32_t FrameHeight,
                   std::span<const TCollagePicture> Pictures, const TCollageRenderParams& Params,
                   TCollageShape& Shape, TCollageRefusal* Refusal = nullptr);

}  // namespace collage
