// The watermark of a run: its preparation before the loop and its drawing on each output frame.
#pragma once

#include <cstdint>

#include "foundation/profiles/VorpexProfile.h"
#include "raster/resample/PxResample.h"

namespace stt {
class TBitmap32;
}

namespace engine {

class TPicVorpex;
class TImageItem;
struct TRunState;

// Before the loop (owner thread): decodes the watermark image into Run.BmpWatermark and sets
// Run.WatermarkValid; sets Run.NeedExif (and Run.NeedIptc) when the watermark text asks for
// Exif (IPTC) values. Works on Run.ProfileCopy; values written back into the caller's profile
// (the offsets) are posted to the owner thread and written only while the run is the worker's
// current one.
void PrepareWatermark(TPicVorpex& Worker, TRunState& Run);

// True when no watermark applies or it was drawn on Item.BmpOutput; false when drawing failed.
bool HandleWatermark(TPicVorpex& Worker, TImageItem& Item);

// Where and how large the watermark image lands on an output of OutWidth x OutHeight, and the
// filter that resizes it.
struct TWatermarkPlacement {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  raster::TResampleFilter Filter = raster::rfNone;
};
TWatermarkPlacement PlaceWatermarkImage(const foundation::TWatermarkInfo& Info, int32_t OutWidth, int32_t OutHeight,
                                        int32_t MarkWidth, int32_t MarkHeight);
// The image's offsets as distances from the edges (their absolute values).
void MakeImageOffsetsNonNegative(foundation::TWatermarkInfo& Info);

// Target becomes a 24-bit raster of Source's size holding its blue, green and red bytes, with
// an alpha plane holding its alpha bytes. Throws when no storage can be had.
void CopyBitmap32ToPxBitmap(const stt::TBitmap32& Source, raster::TPxBitmap& Target);

// While set, every drawing of a watermark fails with "injected failure" (for the tests).
void SetWatermarkFailureForTests(bool Fail);

}  // namespace engine
