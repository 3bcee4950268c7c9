// Marker scans over JPEG data without the library: the length of embedded JPEG data, the
// embedded ICC profile and the quality estimate from the DQT tables; and the error the JPEG
// code raises. The JPEG driver (PxJpeg.h) builds on these; they know nothing of the driver.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/core/PxStream.h"

namespace imageio {

class TImageParams;

// An error the JPEG library reported, with the text of its message table
// (placeholders shown as "?").
class EPxJpegException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes from the stream position up to and including the end-of-image
// marker (to the end of the stream without one); the position is restored.
int64_t GetJpegStreamLength(raster::TPxStream& Stream);

// Reads the APP2 "ICC_PROFILE" chunks from the stream position into the
// record's InputICCProfile; an incomplete or inconsistent set loads nothing.
// The position is restored.
void ReadJpegIccProfile(raster::TPxStream& Stream, TImageParams& Params);

// The IJG quality of each quantisation table (0 and 1) of the first DQT
// segment, at most 15 values.
std::vector<int32_t> ReadJpegQuantQualities(raster::TPxStream& Stream);
// The mean of those values, truncated; 0 (unknown) when the first DQT segment
// holds only tables 2 or 3. Raises EPxJpegException without any DQT segment.
int32_t EstimateJpegStreamQuality(raster::TPxStream& Stream);
// The same for a file by its UTF-8 name (the stream errors pass through).
int32_t EstimateJpegFileQuality(const std::string& FileName);

}  // namespace imageio
