// The registration functions of the native codec families: declared here, on
// the side of the codec table they fill, and defined with each codec in codecs/.
#pragma once

namespace codecs {

// The TIFF directory reader and writer, installed as the Exif block codec.
void RegisterTIFFCodec();

}  // namespace codecs
