// What the GIF loader keeps between the frames of one animation, so that a
// caller reading frames in order composes each frame once.
#pragma once

#include <cstdint>
#include <vector>

#include "imageio/params/ImageParamsTypes.h"
#include "raster/core/PxBitmap.h"

namespace imageio {

// A frame's place on the logical screen.
struct TGIFTile {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// The canvas handed over as the picture itself: the raster it went to and how it looked then.
struct TGIFLent {
  const raster::TPxBitmap* To = nullptr;
  const uint8_t* FirstRow = nullptr;
  int32_t Width = 0, Height = 0;
  raster::TPxPixelFormat Format = raster::pxnull;
  bool Alpha = false;
};

// The canvas after frame NextFrame - 1, the disposal owed by that frame, and
// where its data ends. A load of frame NextFrame (or later) of the same stream
// goes on from here; any other load starts again from frame 0 and refills it.
struct TGIFFrameState {
  raster::TPxBitmap Canvas;
  // What a frame to be taken away again (restore to previous) covers, as the canvas held it
  // before the frame was drawn, at SavedX, SavedY: only that part is restored.
  raster::TPxBitmap Saved;
  int32_t SavedX = 0, SavedY = 0;
  int32_t PreviousX = 0, PreviousY = 0, PreviousWidth = 0, PreviousHeight = 0;
  TPxGIFAction PreviousAction = ioGIF_None;
  int32_t NextFrame = 0;   // 0: nothing kept
  int64_t Start = 0;       // the stream position of the GIF
  int64_t Resume = 0;      // after the data of frame NextFrame - 1 (0: unknown)
  int32_t FrameCount = 0;
  int32_t DelayTime = 0;   // of the last frame composed
  // The first picture of a file may be laid out as tiles: leading frames shown with no delay
  // and not taken away, none over another. Tiling: the first picture may still take the next
  // frame; Tiles: the frames it holds so far.
  bool Tiling = true;
  std::vector<TGIFTile> Tiles;
  // Every frame names its colours from the file's one table: the canvas holds indices.
  bool OneTable = true;
  // The canvas's index for its transparent pixels while it holds indices and its palette has
  // room for it (then it has no alpha plane); -1 while an alpha plane holds its transparency.
  int32_t TransparentIndex = -1;
  // Set by the caller, kept by Reset: a picture composed on the canvas is handed over as the
  // canvas holds it, palette indices whose transparent pixels hold PictureTransparentIndex
  // without an alpha plane (one byte a pixel), or true colour with its alpha plane; otherwise
  // it comes in the format of its frame with an alpha plane.
  bool PaletteTransparency = false;
  // The transparent index of the picture last handed over; -1: none (an alpha plane, or opaque).
  int32_t PictureTransparentIndex = -1;
  // Set by the caller, kept by Reset: the caller reads a picture taken in the canvas's forms
  // (PaletteTransparency) without changing it and gives it back (TakeBackGIFPicture) before it
  // loads the next frame. The canvas is then handed over itself instead of a copy of it.
  bool GivesPictureBack = false;
  // The canvas while it is handed over as the picture and not given back.
  TGIFLent Lent;

  // No canvas is kept: a later load composes from frame 0 again.
  void DropCanvas() {
    Canvas.FreeImage(true);
    Saved.FreeImage(true);
    Lent = {};
    Resume = 0;
  }

  void Reset() {
    DropCanvas();
    PreviousX = PreviousY = PreviousWidth = PreviousHeight = 0;
    PreviousAction = ioGIF_None;
    NextFrame = 0;
    Start = Resume = 0;
    FrameCount = DelayTime = 0;
    Tiling = true;
    Tiles.clear();
    OneTable = true;
    TransparentIndex = PictureTransparentIndex = -1;
  }
};

// Takes the canvas handed over with the last picture back from Picture, the raster it went to,
// when Picture still holds it as it was handed over; otherwise no canvas is kept and the next
// load composes from frame 0. The canvas taken back leaves Picture empty.
void TakeBackGIFPicture(TGIFFrameState& State, raster::TPxBitmap& Picture);

}  // namespace imageio
