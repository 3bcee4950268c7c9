// An enhanced-metafile (EMF) player of our own: the header record's frame and
// reference device, and the drawing records played onto a 24-bit canvas of a
// chosen size (the frame scaled to it), bounded by the decode limits and a
// work budget. Comments carrying EMF+ records are skipped in favour of the
// plain records beside them; record types it does not draw are skipped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace imageio {

struct TEmfHeader {
  int32_t Bounds[4] = {};  // inclusive device pixels: left, top, right, bottom
  int32_t Frame[4] = {};   // the picture's frame in 0.01 mm
  int32_t DeviceCx = 0, DeviceCy = 0;  // the reference device in pixels
  int32_t MillimetresCx = 0, MillimetresCy = 0;  // and in millimetres
  uint32_t Handles = 0;  // object table entries
};

// The header record at the start of bytes; false when there is none (a wrong
// type or signature, or a record that claims more than the bytes hold).
bool ReadEmfHeader(std::span<const uint8_t> bytes, TEmfHeader& header);

// The drawing's own size in pixels at 96 per inch: its frame, or its bounds
// when the frame is empty. 0 x 0 for a drawing without either.
struct TEmfSize {
  int64_t Width = 0, Height = 0;
};
TEmfSize EmfOwnSize(const TEmfHeader& header);

// Plays the drawing onto width x height pixels (within the decode limits)
// filled with background (0x00BBGGRR) first; the rows top first, 3 bytes a
// pixel in blue, green, red order. A damaged record stream, too many records
// or a drawing that spends its work budget raise raster::EAbort.
std::vector<uint8_t> PlayEmf(std::span<const uint8_t> bytes, const TEmfHeader& header, int32_t width, int32_t height,
                             uint32_t background);

}  // namespace imageio
