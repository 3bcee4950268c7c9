// The JPEG driver: decodes JPEG streams into rasters (scaled on request) and
// encodes rasters, with the parameter record's settings, markers and metadata.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/formats/ProgressRec.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace imageio {

class TImageParams;

// An error the JPEG library reported, with the text of its message table
// (placeholders shown as "?").
class EPxJpegException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a caller wants a JPEG decoded. The defaults are those of loading a file.
struct TJpegDecodeFlags {
  bool NativePixelFormat = false;  // grey to px8g, CMYK to pxCMYK; else px24RGB
  int32_t MaxRows = -1;            // rows to decode; below 0 every row
  bool ReadICC = true;             // read the embedded profile into InputICCProfile
  bool DropAppliedICC = true;      // a profile applied to the pixels leaves the kept markers
  bool InvertCMYK = false;         // CMYK samples stored as 255 minus the ink
  bool ReadMetadata = true;        // IPTC, Exif and XMP from the kept markers
  bool RawYCbCr = false;           // rows as Y, Cb, Cr without conversion
  bool StoredRGB = false;          // three components are red, green, blue whatever the markers say
  bool HeaderOnly = false;         // the record only; the raster is never touched
};

// Progressive files stop with an error after this many scans.
constexpr int kJpegMaxScans = 1000;

// Decodes the JPEG that starts within the first 150 bytes of Source into
// Bitmap and fills Params. Tables, when given, holds a tables-only datastream
// read first (JPEG inside TIFF). Answers the rows decoded. Bad data sets the
// abort flag and keeps the rows decoded so far; an error in the tables
// stream raises EPxJpegException after the clean-up.
int32_t DecodeJpegStream(raster::TPxStream& Source, raster::TPxStream* Tables, raster::TPxBitmap* Bitmap,
                         const TJpegDecodeFlags& Flags, codecs::TProgressRec& Progress, TImageParams& Params);

// Encodes Bitmap at the stream position with the record's JPEG settings and
// kept markers. Failure sets the abort flag; a library error also raises
// EPxJpegException.
void EncodeJpegStream(raster::TPxStream& Dest, raster::TPxBitmap& Bitmap, TImageParams& Params,
                      codecs::TProgressRec& Progress);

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

// The JPEG entries of the codec table: the content probe, the decoder with
// the load flags, the encoder.
void RegisterJpegCodec();

}  // namespace imageio
