// Rotation and effects are not built yet: a frame that reaches them fails its file.
#include "engine/Effects.h"

#include "engine/EngineStepMissing.h"

namespace engine {

void ClampRotateAngle(foundation::TVorpexProfile&) {}
bool ApplyRotation(TPicVorpex&, TImageItem&) { throw EEngineStepMissing("rotation"); }
bool ApplyEffects(TPicVorpex&, TImageItem&) { throw EEngineStepMissing("effects"); }
void AddBorder(std::unique_ptr<raster::TPxBitmap>&, const foundation::TBorderInfo&) {
  throw EEngineStepMissing("border");
}

}  // namespace engine
