// Watermarks are not built yet: a file of a profile with a watermark fails when it is drawn.
#include "engine/Watermark.h"

#include "engine/EngineStepMissing.h"
#include "engine/ImageItem.h"

namespace engine {

void PrepareWatermark(TPicVorpex&, TRunState&) {}

bool HandleWatermark(TPicVorpex&, TImageItem& Item) {
  if (!Item.Profile().UseWatermark) return true;
  throw EEngineStepMissing("watermark");
}

}  // namespace engine
