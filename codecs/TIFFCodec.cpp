// Registration of the TIFF codec's entry points.
#include "codecs/TIFFCodec.h"

#include "imageio/NativeCodecs.h"
#include "imageio/PxCodecTable.h"

namespace codecs {

void RegisterTIFFCodec() { imageio::SetExifBlockCodec({DecodeTIFFStream, EncodeTIFFStream}); }

}  // namespace codecs
