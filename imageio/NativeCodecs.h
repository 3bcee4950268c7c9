// The registration functions of the native codec families: declared here, on
// the side of the codec table they fill, and defined with each codec in codecs/.
#pragma once

#include <cstdint>

namespace raster {
class TPxStream;
}

namespace codecs {

// The TIFF directory reader and writer, installed as the Exif block codec.
void RegisterTIFFCodec();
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
