// The watermark of a run: its preparation before the loop and its drawing on each output frame.
#pragma once

namespace engine {

class TPicVorpex;
class TImageItem;
struct TRunState;

// Before the loop (owner thread): decodes the watermark image into Run.BmpWatermark and sets
// Run.WatermarkValid; sets Run.NeedExif when the watermark text asks for Exif values. Works on
// Run.ProfileCopy; values written back into the caller's profile (the offsets) are posted to
// the owner thread and written only while the run is the worker's current one.
void PrepareWatermark(TPicVorpex& Worker, TRunState& Run);

// True when no watermark applies or it was drawn on Item.BmpOutput; false when drawing failed.
bool HandleWatermark(TPicVorpex& Worker, TImageItem& Item);

}  // namespace engine
