// Writing outputs is not built yet: nothing is written, every save fails with that reason,
// and a ZIP or PDF run cannot open its archive or document.
#include "engine/WriteOutput.h"

#include "engine/EngineStepMissing.h"
#include "engine/RunState.h"

namespace engine {

TSaveResult SaveImage(TPicVorpex&, TImageItem&) { throw EEngineStepMissing("writing outputs"); }

std::string OpenRunTarget(TPicVorpex&, TRunState& Run) {
  throw EEngineStepMissing(Run.ProfileCopy->Action == foundation::AC_Zip ? "ZIP archive" : "PDF document");
}

void CloseRunTarget(TPicVorpex&, TRunState&) {}
void NewRunDocumentPage(TPicVorpex&, TRunState&) { throw EEngineStepMissing("PDF document"); }
void AddRunDocumentPage(TPicVorpex&, TImageItem&, bool) { throw EEngineStepMissing("PDF document"); }
void OptimizeStream(TPicVorpex&, raster::TPxMemoryStream&, TImageItem&) { throw EEngineStepMissing("PNG optimiser"); }

}  // namespace engine
