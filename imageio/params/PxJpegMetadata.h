// The metadata of a JPEG's kept markers: read into the parameter record after
// a decode, and the marker list prepared from the record before an encode.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace raster {
class TPxBitmap;
}

namespace imageio {

class TImageParams;

// After a decode: IPTC from the first APP13 the IPTC list accepts, Exif (and
// the resolution it gives, and the orientation when asked) from the first
// Exif APP1, XMP from the first APP1 holding a packet. Bitmap may be nullptr
// (header reads), in which case nothing is turned.
void ReadJpegMarkerMetadata(TImageParams& Params, raster::TPxBitmap* Bitmap);

// Before an encode: the resolution of a Photoshop APP13 block, the IPTC,
// Exif and XMP segments made from the record. A block that does not fit one
// segment is dropped with a log line (an Exif block first loses its thumbnail).
void PrepareJpegMarkers(TImageParams& Params);

// Rewrites the resolution resource (0x03ED) of a Photoshop APP13 payload with
// DpiX and DpiY; false (data unchanged) when there is none of 16 bytes or more.
bool SetPhotoshopResolution(std::vector<uint8_t>& Data, int32_t DpiX, int32_t DpiY);

// Where the marker preparation reports what it had to drop; the program sets
// it to its log (this library does not log by itself). nullptr: silent.
using TJpegLogHook = void (*)(const std::string& Message);
void SetJpegLogHook(TJpegLogHook Hook);

}  // namespace imageio
