// One layer of a layered document as a decoder hands it back or an encoder
// takes it: its raster, its transparency, where it sits on the canvas, the
// size it is shown at, and its name and flags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "raster/core/PxBitmap.h"
#include "raster/resample/PxResample.h"

namespace codecs {

// Frees a layer's raster unless the layer only borrows it (FreeBitmapOnDestroy off).
struct TPxLayerBitmapDeleter {
  bool FreeBitmapOnDestroy = true;
  TPxLayerBitmapDeleter() = default;
  explicit TPxLayerBitmapDeleter(bool Free) : FreeBitmapOnDestroy(Free) {}
  TPxLayerBitmapDeleter(std::default_delete<raster::TPxBitmap>) {}  // NOLINT: owned rasters convert
  void operator()(raster::TPxBitmap* B) const {
    if (FreeBitmapOnDestroy) std::default_delete<raster::TPxBitmap>()(B);
  }
};
using TPxLayerBitmap = std::unique_ptr<raster::TPxBitmap, TPxLayerBitmapDeleter>;

struct TPxLayer {
  TPxLayerBitmap Bitmap;                      // the layer's pixels at its own size
  std::unique_ptr<raster::TPxBitmap> Alpha;   // px8g, the layer's size; nullptr: opaque
  int32_t PosX = 0, PosY = 0;                 // top-left corner on the canvas
  uint8_t Transparency = 255;                 // opacity
  std::string Name;
  bool Visible = true;
  bool Cropped = false;                       // clipped to the layer below
  bool IsMask = false;                        // the user mask of the layer before it
  // The size the layer is shown at; 0 (or less): its raster's own side. An encoder
  // resamples a raster of another size to it, with ResampleFilter when
  // UseResampleFilter is on, else by nearest pixels.
  int32_t Width = 0, Height = 0;
  bool UseResampleFilter = false;
  raster::TResampleFilter ResampleFilter = raster::rfNone;

  // The caller's raster, which the layer shows but does not free.
  void BorrowBitmap(raster::TPxBitmap* B) { Bitmap = TPxLayerBitmap(B, TPxLayerBitmapDeleter(false)); }
  bool FreeBitmapOnDestroy() const { return Bitmap.get_deleter().FreeBitmapOnDestroy; }
  int32_t DisplayedWidth() const { return Width > 0 ? Width : Bitmap ? Bitmap->Width() : 0; }
  int32_t DisplayedHeight() const { return Height > 0 ? Height : Bitmap ? Bitmap->Height() : 0; }
};

}  // namespace codecs
