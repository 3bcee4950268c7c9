// The system's installed decoders as the file road uses them: decoding one frame of a stream
// into a bitmap where the run allows it.
#pragma once

#include <cstdint>
#include <string>

#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace engine {

// Decodes frame FrameIndex of the stream (from its start) into Bitmap; with ApplyIcc a
// valid embedded profile not yet applied converts the pixels to sRGB. False when no
// installed decoder reads the stream, with the decoders' reason in Why when one is given;
// Format (when given) receives the name the decoder gives the format it read ("xpm").
bool DecodeWithSystemDecoder(raster::TPxStream& Stream, raster::TPxBitmap& Bitmap, int32_t FrameIndex, bool ApplyIcc,
                             std::string* Why = nullptr, std::string* Format = nullptr);

}  // namespace engine
