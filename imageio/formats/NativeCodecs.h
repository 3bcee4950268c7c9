// The registration functions of the native codec families and the LZW coders
// the start-up installs: declared here, on the side of the codec table they
// fill, and defined with each codec in codecs/.
#pragma once

#include <cstdint>

#include "imageio/formats/CodecEntryPoints.h"

namespace codecs {

// The TIFF codec: the directory reader and writer as the Exif block codec, and
// the probe, decoder and page counter of the TIFF file type.
void RegisterTIFFCodec();
// BMP: the decoder and the encoder (the content detector tests "BM" itself).
void RegisterBMPCodec();
// PNG: the encoder, added to the entry the PNG reader registered.
void RegisterPNGEncoder();
// Icons (probe, decoder, image counter) and cursors (probe, decoder).
void RegisterICOCodec();
// Portable any-maps (probe, decoder, encoder) and wireless bitmaps (decoder).
void RegisterPNMCodec();
// PCX (decoder, encoder) and DCX (probe, decoder, page insertion, counter).
void RegisterPCXCodec();
// Targa: the probe, decoder and encoder.
void RegisterTGACodec();
// PSD: the probe, the decoder and the encoder.
void RegisterPSDCodec();
// DICOM: the probe, the decoder and the frame counter.
void RegisterDICOMCodec();
// Headerless pixel dumps: the decoder, reached only by naming the type.
void RegisterRawDumpCodec();

// TIFF LZW (compression 5), one row per call.
// Decodes the next row of LineSize bytes of the strip CompBuf[0..CompLen).
// With Id null the state is created for that strip; later calls of the same
// strip pass the same bytes. A null CompBuf frees the state and answers
// nullptr. Answers the row (valid until the next call) or nullptr when the
// data is broken (a code that is not yet in the table, a strip whose first
// code is neither Clear nor a literal, a table past 4096 entries). The end of
// the data, an EOI code or a code beyond the table end the strip: the rows
// after that keep the previous row's bytes. FillOrder 2 reads every byte with
// its bit order reversed.
uint8_t* DecodeTIFFLZW(const uint8_t* CompBuf, int64_t CompLen, int32_t LineSize, void*& Id, int32_t FillOrder);

// Encodes one row of a strip into Stream. With Id null the state is created
// and Clear written first; a null indata writes the pending code and EOI,
// flushes and frees the state. A short write sets the abort flag of Progress.
void EncodeTIFFLZW(const uint8_t* indata, int32_t inputlen, raster::TPxStream& outstream, void*& id,
                   TProgressRec& Progress);
// GIF: the decoder, encoder, frame insertion, counter and delete in the codec
// table, and the looping rewrite of the multi-frame calls.
void RegisterGIFCodec();
// The GIF LZW coders (the shapes TGIFLZWDecompFunc and TGIFLZWCompFunc), the
// process-wide defaults of the coder slots. The decoder stands at the frame's
// minimum-code-size byte and fills Width x Height indices; on failure it sets
// the stream back to where it began.
void DecodeGIFLZW(raster::TPxStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData);
void EncodeGIFLZW(raster::TPxStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* FData,
                  int32_t BitsPerPixel);

}  // namespace codecs
