// Target size and resizing are not built yet: a frame that needs them fails its file.
#include "engine/TargetSize.h"

#include "engine/EngineStepMissing.h"

namespace engine {

void ComputeTargetSize(TPicVorpex&, TImageItem&) { throw EEngineStepMissing("target size"); }
void ResizeFrame(TPicVorpex&, TImageItem&) { throw EEngineStepMissing("resizing"); }
// Until parking exists a preview source simply stays in memory.
void ParkPreviewInput(TPicVorpex&, TImageItem&) {}
void RestoreParkedInput(TPicVorpex&, TImageItem&) {}

}  // namespace engine
