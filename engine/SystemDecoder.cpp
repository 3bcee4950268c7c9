// No installed decoder is bound yet: the file road goes on with its own readers.
#include "engine/SystemDecoder.h"

namespace engine {

bool DecodeWithSystemDecoder(raster::TPxStream&, raster::TPxBitmap&, int32_t, bool) { return false; }

}  // namespace engine
