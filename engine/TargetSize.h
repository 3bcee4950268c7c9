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

// Makes Item.BmpOutput (taking BmpInput's pixel format) from Item.BmpInput at the target
// size by the profile's mode, with the huge-output throttle (its wait must also end when
// Item.Cancelled()). Raises on failure; the frame loop logs the message + " during resize".
void ResizeFrame(TPicVorpex& Worker, TImageItem& Item);

// Preview only, after resizing: parks a source wider or higher than 4000 pixels in a
// temporary BMP file and releases BmpInput's pixels; smaller ones stay in memory.
void ParkPreviewInput(TPicVorpex& Worker, TImageItem& Item);
// Preview only, when the output is done: reads a parked source back into BmpInput and
// deletes the file; nothing when none was parked.
void RestoreParkedInput(TPicVorpex& Worker, TImageItem& Item);

}  // namespace engine
