// Registration of the TIFF codec's entry points: the Exif block slots and the
// file type's probe, decoder and page counter (no encoder: the writer makes
// only tag blocks and old-style JPEG pages).
#include "codecs/TIFFCodec.h"

#include "imageio/NativeCodecs.h"
#include "imageio/PxCodecTable.h"
#include "imageio/PxFileFormats.h"

namespace codecs {

void RegisterTIFFCodec() {
  imageio::SetExifBlockCodec({DecodeTIFFStream, EncodeTIFFStream});
  TPxCodecEntry entry = imageio::CodecEntry(imageio::pxftTIFF);
  entry.Probe = &ProbeTIFFStream;
  entry.Decode = &DecodeTIFFStream;
  entry.CountPages = &CountTIFFImages;
  imageio::RegisterCodec(imageio::pxftTIFF, entry);
}

}  // namespace codecs
