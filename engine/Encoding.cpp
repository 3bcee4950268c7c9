// Encoding is not built yet: a file that needs an output format or an encoder fails.
#include "engine/Encoding.h"

#include "engine/EngineStepMissing.h"

namespace engine {

foundation::E_PicFormat GetOutputFormat(TPicVorpex&, TImageItem&) { throw EEngineStepMissing("output format"); }

bool BmpToStream(TPicVorpex&, raster::TPxBitmap&, foundation::E_PicFormat, TImageItem&, raster::TPxMemoryStream&) {
  throw EEngineStepMissing("encoding");
}

// Until the colour-space decisions exist, embedded profiles are applied while decoding.
bool IsColorSpaceKept(TPicVorpex&, TImageItem&) { return false; }

void BeginItemDocument(TPicVorpex&, TImageItem&) { throw EEngineStepMissing("PDF output"); }
void AddItemDocumentPage(TPicVorpex&, TImageItem&, bool) { throw EEngineStepMissing("PDF output"); }
void EndItemDocument(TPicVorpex&, TImageItem&) { throw EEngineStepMissing("PDF output"); }

}  // namespace engine
