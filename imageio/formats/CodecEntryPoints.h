// The shapes of the codec entry points: content probes, decoders, encoders and
// the multi-image operations, the LZW coder slots, and the per-file-type entry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imageio/formats/ProgressRec.h"

namespace raster {
class TPxStream;
class TPxBitmap;
class TPxMask;
}  // namespace raster

namespace imageio {
// The parameter record of one image; the codecs fill it and read it, the image
// I/O subsystem owns its definition.
class TImageParams;
}  // namespace imageio

namespace codecs {

struct TPxLayer;  // imageio/formats/PxLayer.h

// Shapes shared with external format plug-ins and the format registry.
// Reads the image selected by the record's image index; with Preview only the header.
using TPxReadImageStream = void (*)(raster::TPxStream& Stream, raster::TPxBitmap* Bitmap,
                                    imageio::TImageParams& ImageParams, TProgressRec& Progress, bool Preview);
// Writes Bitmap with the record's options at the stream's position.
using TPxWriteImageStream = void (*)(raster::TPxStream& Stream, raster::TPxBitmap* Bitmap,
                                     imageio::TImageParams& ImageParams, TProgressRec& Progress);
// True when the stream holds the format TryingFormat.
using TPxTryImageStream = bool (*)(raster::TPxStream& Stream, int32_t TryingFormat);

// Everything a built-in decoder may be handed; each format reads the members
// its own argument list names and ignores the rest.
struct TPxDecodeArgs {
  raster::TPxStream& Stream;             // positioned at the image's first byte
  raster::TPxBitmap* Bitmap;             // nullptr in some header-only calls
  imageio::TImageParams& Params;
  TProgressRec& Progress;
  bool HeaderOnly = false;
  bool IgnoreAlpha = false;
  std::unique_ptr<raster::TPxMask>* AlphaMask = nullptr;  // receives transparency, or stays empty
  int64_t DataLength = 0;                // BMP and PCX: the bytes that belong to the image
  bool WithoutFileHeader = false;        // BMP: the data starts at the information header
  bool RelativeOffsets = false;          // TIFF: offsets count from the position at entry
  bool ExifThumbnail = false;            // TIFF: the thumbnail page of an Exif block
  int32_t ImageCount = 0;                // out: pages or frames found (TIFF, GIF)
  // GIF: a position after the data of frame ResumeFrame - 1 where the block walk
  // goes on (0: from the start); such a walk stops after the wanted frame and
  // counts only the frames it met.
  int64_t ResumePosition = 0;
  int32_t ResumeFrame = 0;
  int64_t EndPosition = 0;               // out, GIF: after the wanted frame's data (0: not met)
  bool LocalTables = false;              // out, GIF: a frame of the walk has a colour table of its own
  // PSD: receives the layers (nullptr: the layer section is skipped); with
  // LoadLayers every layer is read (the merged image still fills Bitmap).
  std::vector<TPxLayer>* Layers = nullptr;
  bool LoadLayers = false;
};

// Everything a built-in encoder or frame inserter may be handed.
struct TPxEncodeArgs {
  raster::TPxStream& Stream;
  raster::TPxBitmap* Bitmap;             // nullptr: TIFF writes the tags only
  imageio::TImageParams& Params;
  TProgressRec& Progress;
  const raster::TPxMask* AlphaMask = nullptr;  // a copy of the raster's alpha, or none
  bool Insert = false;                   // TIFF: add a page to the TIFF in the stream
  bool HandleTransparency = false;       // BMP: write the alpha channel
  // PSD: the layers written beside the merged image (nullptr or empty: none); a mask
  // layer is the user mask of the layer before it.
  const std::vector<TPxLayer>* Layers = nullptr;
};

// Probe: leaves the stream where it found it; true when the content matches.
using TPxProbeFunc = bool (*)(raster::TPxStream& Stream);
// Decoder: success is the abort flag left clear.
using TPxDecodeFunc = void (*)(TPxDecodeArgs& Args);
// Encoder and frame inserter: an integer result (pages or frames, 0 on failure).
using TPxEncodeFunc = int32_t (*)(TPxEncodeArgs& Args);
// Page counter: the number of pages or frames in the stream.
using TPxCountFunc = int32_t (*)(raster::TPxStream& Stream);
// Page deletion: removes page Index of the file in the stream; an integer result.
using TPxDeleteFunc = int32_t (*)(raster::TPxStream& Stream, int32_t Index, TProgressRec& Progress);

// The entry points of one file type; an empty slot means the format lacks that operation.
struct TPxCodecEntry {
  TPxProbeFunc Probe = nullptr;
  TPxDecodeFunc Decode = nullptr;
  TPxEncodeFunc Encode = nullptr;
  TPxCountFunc CountPages = nullptr;
  TPxEncodeFunc InsertFrame = nullptr;
  TPxDeleteFunc DeletePage = nullptr;
};

// LZW coders. GIF: the stream stands at the frame's minimum-code-size byte and
// FData holds Width x Height palette indices. TIFF: one row per call, the state
// kept in Id between the rows of a strip; CompBuf/CompLen are the strip's bytes
// (a null CompBuf frees the state); the result is the row, or nullptr on failure.
// The TIFF encoder reports a short write through the abort flag of Progress.
using TGIFLZWDecompFunc = void (*)(raster::TPxStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                                   uint8_t* FData);
using TGIFLZWCompFunc = void (*)(raster::TPxStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                                 const uint8_t* FData, int32_t BitsPerPixel);
using TTIFFLZWDecompFunc = uint8_t* (*)(const uint8_t* CompBuf, int64_t CompLen, int32_t LineSize, void*& Id,
                                        int32_t FillOrder);
using TTIFFLZWCompFunc = void (*)(const uint8_t* indata, int32_t inputlen, raster::TPxStream& outstream, void*& id,
                                  TProgressRec& Progress);

}  // namespace codecs
