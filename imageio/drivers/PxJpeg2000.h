// The JPEG 2000 driver over OpenJPEG: probes for JP2 files and bare code
// streams, decoding into a 24-bit (or 1-bit) raster, and encoding at the record's bits per sample
// with a rate and a progression order.
#pragma once

#include <cstdint>

#include "imageio/formats/CodecEntryPoints.h"
#include "imageio/formats/ProgressRec.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace imageio {

// The encoder's format numbers.
inline constexpr int32_t kJ2000FormatJP2 = 0;  // JP2 file
inline constexpr int32_t kJ2000FormatJPC = 1;  // bare code stream

// True when the stream starts with the JP2 signature box (00 00 00 0C "jP  "
// 0D 0A 87 0A), respectively the code-stream markers FF 4F FF 51; the
// position is set back to where it was.
bool ProbeJP2Stream(raster::TPxStream& Stream);
bool ProbeJ2KStream(raster::TPxStream& Stream);

// Decodes the JP2 file or code stream at the stream's position: grey images
// into px24RGB (px1g at 1 bit), RGB and YCbCr into px24RGB, four components
// (or a component the file marks as opacity) into the alpha plane. Fills
// ImageCount, BitsPerSample, SamplesPerPixel, DpiX/DpiY (the default
// resolution), Width, Height and the original size; with HeaderOnly the
// raster is left alone. Unrecognised content, an unsupported colour space, a
// size, component count, precision or tile count outside the decode limits and
// library failures set the abort flag and leave the raster as it was; a flag
// set by the progress callback stops at the next row. With DeepGrey a single grey
// component of more than 8 bits (and no opacity) comes into px16g as its samples stand,
// signed ones in two's complement, for callers that scale them themselves.
void DecodeJ2000Stream(raster::TPxStream& Stream, raster::TPxBitmap& Bitmap, TImageParams& Params, bool HeaderOnly,
                       codecs::TProgressRec& Progress, bool DeepGrey = false);

// Encodes a px24RGB or px1g raster at the stream's position as a JP2 file
// (Format kJ2000FormatJP2) or a code stream (kJ2000FormatJPC). A px24RGB
// raster at the record's BitsPerSample (1 to 16, any other value as 8), each
// byte scaled to it; px1g at 1 bit (which also sets the record's
// BitsPerSample to 1 and J2000_ColorSpace to grey). ioJ2000_GRAYLEV writes one
// grey component, the others red, green, blue and an opacity component when
// the alpha plane is not full. J2000_Rate is the compressed size over the raw
// size (1 or more, or not above 0: lossless); J2000_ScalableBy chooses the
// progression order (layer-resolution or resolution-layer). Other formats and
// library failures set the abort flag; errors of the stream itself pass through.
void EncodeJ2000Stream(raster::TPxStream& Stream, raster::TPxBitmap& Bitmap, TImageParams& Params, int32_t Format,
                       codecs::TProgressRec& Progress);

// The decoder and the two encoders in the codec table's shape: JP2 files and
// bare code streams (Bitmap may be nullptr for a header read; an encoder
// without a raster sets the abort flag). The encoders answer 1 when written.
void DecodeJ2000Entry(codecs::TPxDecodeArgs& Args);
int32_t EncodeJP2Entry(codecs::TPxEncodeArgs& Args);
int32_t EncodeJ2KEntry(codecs::TPxEncodeArgs& Args);

// The JP2 and J2K entries of the codec table: probe, decoder and encoder each.
void RegisterJpeg2000Codecs();

}  // namespace imageio
