// Content detection: the file type of a stream from its first bytes, and of a
// file from its content checked against its extension.
#pragma once

#include <cstdint>
#include <string>

#include "imageio/formats/CodecEntryPoints.h"

namespace raster {
class TPxStream;
}

namespace imageio {

// The file-type number found in the stream's content from its position, 0 when
// none. Never raises; the position is the same before and after. Every test
// reads a bounded head of the stream.
int32_t DetectStreamFormat(raster::TPxStream& Stream);

// The file-type number of a file from its content and its extension; 0 for a
// missing or unreadable file. With VerifyExtension the content must agree
// with the extension (icons and cursors, which share one layout, take the
// type the extension gives).
int32_t DetectFileFormat(const std::string& FileName, bool VerifyExtension);

// True when the stream holds an AVI file ("RIFF" ... "AVI "); position restored.
bool ProbeAVIStream(raster::TPxStream& Stream);

// The absolute position where the bytes FF D8 FF begin, looked for at the
// current position and the 149 positions after it; -1 when absent. The
// position is restored in every case.
int64_t FindJpegStart(raster::TPxStream& Stream);

// The test that tells a TIFF-structured camera raw file from a TIFF (the
// detector then does not report TIFF). The TIFF codec installs it at
// start-up; without one no TIFF counts as camera raw.
void SetCameraRawTIFFProbe(codecs::TPxProbeFunc Probe);

}  // namespace imageio
