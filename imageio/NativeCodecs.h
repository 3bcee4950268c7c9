// The registration functions of the native codec families: declared here, on
// the side of the codec table they fill, and defined with each codec in codecs/.
#pragma once

namespace codecs {

// The TIFF directory reader and writer, installed as the Exif block codec.
void RegisterTIFFCodec();
// BMP: the decoder and the encoder (the content detector tests "BM" itself).
void RegisterBMPCodec();
// PNG: the encoder, added to the entry the PNG reader registered.
void RegisterPNGEncoder();

}  // namespace codecs
