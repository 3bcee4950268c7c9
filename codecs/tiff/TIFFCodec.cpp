// Registration of the TIFF codec's entry points: the Exif block slots and the
// file type's probe, decoder, encoder (which also inserts pages), page counter
// and page deletion.
#include "codecs/tiff/TIFFCodec.h"

#include "imageio/formats/NativeCodecs.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/formats/PxFormatDetection.h"

namespace codecs {

void RegisterTIFFCodec() {
  imageio::SetExifBlockCodec({DecodeTIFFStream, EncodeTIFFStream});
  TPxCodecEntry entry = imageio::CodecEntry(imageio::pxftTIFF);
  entry.Probe = &ProbeTIFFStream;
  entry.Decode = &DecodeTIFFStream;
  entry.Encode = &EncodeTIFFStream;
  entry.CountPages = &CountTIFFImages;
  entry.DeletePage = &DeleteTIFFPage;
  imageio::RegisterCodec(imageio::pxftTIFF, entry);
  imageio::SetCameraRawTIFFProbe(&ProbeCameraRawTIFF);
}

}  // namespace codecs
