// The target size of each frame and the resizing step of the frame loop: units, modes,
// policies, gamma-correct resampling, the throttle for very large outputs, parked preview inputs.
#pragma once

namespace engine {

class TPicVorpex;
class TImageItem;

// Sets Item.TargetWidth and Item.TargetHeight for the current frame (Item.CurrentImgIdx):
// called before the frame is decoded (Item.BmpInput still empty; the header's orientation
// 5 to 8 swaps the target) and again after decoding.
void ComputeTargetSize(TPicVorpex& Worker, TImageItem& Item);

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
