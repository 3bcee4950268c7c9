// One layer of a layered document as a decoder hands it back: its raster, its
// transparency, where it sits on the canvas, and its name and flags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "raster/core/PxBitmap.h"

namespace codecs {

struct TPxLayer {
  std::unique_ptr<raster::TPxBitmap> Bitmap;  // the layer's pixels at its own size
  std::unique_ptr<raster::TPxBitmap> Alpha;   // px8g, the layer's size; nullptr: opaque
  int32_t PosX = 0, PosY = 0;                 // top-left corner on the canvas
  uint8_t Transparency = 255;                 // opacity
  std::string Name;
  bool Visible = true;
  bool Cropped = false;                       // clipped to the layer below
  bool IsMask = false;                        // the user mask of the layer before it
};

}  // namespace codecs
