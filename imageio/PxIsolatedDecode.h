// Decoders of third-party libraries (camera raw, metafile drawing, the system decoders,
// plug-ins) run apart: the raster, its alpha plane and the record's facts come back from a child.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "codecs/CodecEntryPoints.h"
#include "platform/IsolatedRun.h"
#include "raster/PxStream.h"

namespace imageio {

class TImageParams;

// Runs Work in a child (platform::RunIsolated) and answers its result when the child answered.
// A child that crashed, hung or refused raises raster::EAbort("Unable to decode: " + why), the
// why ("the camera-raw decoder crashed (signal 6)") also kept for TakeDecodeFailure. A set abort
// flag of Progress kills the child and raises raster::EAbort().
platform::TIsolatedResult RunDecoderApart(std::string_view DecoderName, const platform::TIsolatedWork& Work,
                                          const codecs::TProgressRec* Progress = nullptr,
                                          const platform::TIsolationLimits& Limits = {});

// One decode by a library we cannot fix: Decode reads a memory stream over the bytes from the
// stream's position and fills the bitmap and the record it is handed. With decoder isolation
// off it runs here on Stream itself. Otherwise it runs in a child on copies, and back come the
// abort flag, the record fields it changed, and with WantBitmap the raster with its palette and
// alpha plane; an raster::EAbort it raised is raised again with its message. An answer that
// does not read back counts as a refusal. The stream ends at its end.
using TPxDecodeWork = std::function<void(raster::TPxStream& Stream, raster::TPxBitmap* Bitmap,
                                         TImageParams& Params, codecs::TProgressRec& Progress)>;
void DecodeApart(std::string_view DecoderName, raster::TPxStream& Stream, raster::TPxBitmap* Bitmap,
                 TImageParams& Params, codecs::TProgressRec& Progress, bool WantBitmap, const TPxDecodeWork& Decode);

// A content test by such a library, apart as above; the stream's position is kept. A probe
// whose child crashes or hangs raises (the file is hostile, not merely of another type).
bool ProbeApart(std::string_view DecoderName, raster::TPxStream& Stream, codecs::TPxProbeFunc Probe);

// The reason the last decode run apart on this thread failed ("" when none), cleared by
// reading: callers that log one line per failed file add it to their message.
std::string TakeDecodeFailure();

// The line for a file whose decoder failed apart: Unable to decode "FILE": WHY.
std::string UnableToDecodeText(std::string_view FileName, std::string_view Why);

}  // namespace imageio
