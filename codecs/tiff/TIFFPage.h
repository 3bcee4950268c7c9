// What one TIFF page's directory says about its pixels, shared by the tag
// reader and the strip and tile decoder of the TIFF reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/formats/CodecEntryPoints.h"
#include "imageio/params/TIFFEnv.h"

namespace codecs {

// The page's layout (absent tags: the defaults below).
struct TTIFFVars {
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  int32_t SamplesPerPixel = 1;
  int32_t BitsPerSample = 1;
  int32_t RowsPerStrip = 0;
  int32_t TileWidth = -1;
  int32_t TileLength = -1;
  uint16_t PhotometricInterpretation = 2;
  uint16_t PlanarConfiguration = 1;
  uint16_t Orientation = 1;
  uint16_t Compression = 1;
  int32_t Predictor = 1;
  int32_t FillOrder = 1;
  int32_t T4Options = 0;
  int32_t JPEGProc = 0;
  uint32_t JPEGInterchangeFormat = 0;
  uint32_t JPEGInterchangeFormatLength = 0;
  int32_t YCbCrSubSampling[2] = {2, 2};
  int32_t InkSet = 1;
  int32_t NumberOfInks = 4;
  bool FloatSamples = false;             // SampleFormat says floating point (or complex) samples
  bool ComplexSamples = false;           // ... and of those, complex ones
  int32_t ExtraSamples = 0;              // the first ExtraSamples value
  std::vector<int32_t> ExtraSamplesVal;  // at most 10
  std::string Software;
  std::vector<int32_t> StripOffsets;
  std::vector<int32_t> StripByteCounts;
  std::vector<int32_t> TileOffsets;
  std::vector<int32_t> TileByteCounts;
  std::vector<uint8_t> JPEGTables;
};

// Refuses the page: sets the abort flag and keeps Why as the reason a run logs (an Exif
// thumbnail only fails).
void RefuseTIFFPage(TPxDecodeArgs& Args, const std::string& Why);

// Reads the tags the pixel decoder needs beyond the page record (tiles,
// predictor, extra samples, JPEG tables, subsampling, inks, strip arrays).
void FillPixelVars(const TTIFFEnv& Env, TTIFFVars& V);

// Decodes the strips or tiles of a page (compressions 1 to 5, 7, 8, 32773 and
// 32946; the fax compressions on bilevel pages only) into Args.Bitmap, with alpha into *Args.AlphaMask. Any layout it
// does not decode, broken data and failed allocations refuse the page with their
// reason; data cut short keeps the rows decoded, with a warning that the file ends early.
void DecodeTIFFPixels(const TTIFFEnv& Env, const TTIFFVars& V, TPxDecodeArgs& Args);

}  // namespace codecs
