// The target size of each frame and the resizing step of the frame loop: units, modes,
// policies, gamma-correct resampling, the throttle for very large outputs, parked preview inputs.
#pragma once

#include <cstdint>

namespace engine {

class TPicVorpex;
class TImageItem;

// Sets Item.TargetWidth and Item.TargetHeight for the current frame (Item.CurrentImgIdx):
// called before the frame is decoded (Item.BmpInput still empty; the header's orientation
// 5 to 8 swaps the target) and again after decoding.
// Raises (after logging) for a target beyond the decode limits, and, once the frame is
// decoded, for an empty one.
void ComputeTargetSize(TPicVorpex& Worker, TImageItem& Item);
// Sets the target from a box: the box itself, or (KeepAspect or fit mode) the header's size
// scaled into it, a side of 0 being free; AdjustPortrait swaps the box for portrait headers,
// and before decoding the Exif orientations 5 to 8 swap the target.
void FitTargetSize(TPicVorpex& Worker, TImageItem& Item, int32_t BoxWidth, int32_t BoxHeight, bool KeepAspect);

// Whether the frame about to be decoded will be resampled through its palette, so that a GIF
// may be decoded as indices (one byte a pixel, transparent pixels one index of them): the fit
// and stretch modes with a kernel filter, no gamma correction, no preview, a new size.
bool KeepsPalette(const TImageItem& Item);

// Whether the resize of the frame about to be decoded leaves a true-colour picture as it was
// decoded, so that a GIF's screen may be handed over itself and given back for the next frame:
// every mode and filter, but not a preview's, nor a gamma correction outside the kernel filters.
bool ReadsTrueColourOnly(const TImageItem& Item);

// Makes Item.BmpOutput (taking BmpInput's pixel format) from Item.BmpInput at the target
// size by the profile's mode, with the huge-output throttle (its wait must also end when
// Item.Cancelled()). A palette source is resampled through its palette where KeepsPalette
// holds, else turned to true colour (its transparent index, if any, to an alpha plane) first.
// Raises on failure; the frame loop logs the message + " during resize".
void ResizeFrame(TPicVorpex& Worker, TImageItem& Item);

// Preview only, after resizing: parks a source wider or higher than 4000 pixels in a
// temporary BMP file and releases BmpInput's pixels; smaller ones stay in memory.
void ParkPreviewInput(TPicVorpex& Worker, TImageItem& Item);
// Preview only, when the output is done: reads a parked source back into BmpInput and
// deletes the file; nothing when none was parked.
void RestoreParkedInput(TPicVorpex& Worker, TImageItem& Item);

}  // namespace engine
