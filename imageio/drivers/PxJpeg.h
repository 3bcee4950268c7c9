// The JPEG driver: decodes JPEG streams into rasters (scaled on request) and
// encodes rasters, with the parameter record's settings, markers and metadata. The marker
// scans without the library (PxJpegScan.h) come with it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/drivers/PxJpegScan.h"
#include "imageio/formats/ProgressRec.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace imageio {

class TImageParams;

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
  bool NeedsARow = false;          // data that ends before the first row is refused, not filled in
  std::string* Why = nullptr;      // when given: why a decode that set the abort flag failed
};

// Progressive files stop with an error after this many scans.
constexpr int kJpegMaxScans = 1000;

// Decodes the JPEG that starts within the first 150 bytes of Source into
// Bitmap and fills Params. Tables, when given, holds a tables-only datastream
// read first (JPEG inside TIFF). Answers the rows decoded. Bad data sets the
// abort flag, keeps the rows decoded so far and says why in Flags.Why (the
// library's message, the size beyond the decode limits, with NeedsARow data that
// ends before the first row); an error in the tables stream raises
// EPxJpegException after the clean-up.
int32_t DecodeJpegStream(raster::TPxStream& Source, raster::TPxStream* Tables, raster::TPxBitmap* Bitmap,
                         const TJpegDecodeFlags& Flags, codecs::TProgressRec& Progress, TImageParams& Params);

// DecodeJpegStream for a JPEG file of its own (a load or a header read): a refusal
// keeps its reason for the caller that logs it (KeepDecodeFailure), and a picture
// whose data ends before its last row keeps its rows (the library fills the rest)
// with a warning saying so (KeepDecodeWarning).
int32_t LoadJpegStream(raster::TPxStream& Source, raster::TPxBitmap* Bitmap, TJpegDecodeFlags Flags,
                       codecs::TProgressRec& Progress, TImageParams& Params);

// Encodes Bitmap at the stream position with the record's JPEG settings and
// kept markers. Failure sets the abort flag; a library error also raises
// EPxJpegException.
void EncodeJpegStream(raster::TPxStream& Dest, raster::TPxBitmap& Bitmap, TImageParams& Params,
                      codecs::TProgressRec& Progress);

// The JPEG entries of the codec table: the content probe, the decoder with
// the load flags, the encoder.
void RegisterJpegCodec();

}  // namespace imageio
