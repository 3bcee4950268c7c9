// Test helper: CMYK pixels converted by the formulas instead of the built-in
// profile while it lives, for tests whose expected values are the formulas'.
#pragma once

#include "raster/colour/PxCMYK.h"

namespace rastertest {

class TCMYKFormulas {
 public:
  TCMYKFormulas() : fSaved(raster::PxUseCMYKProfile) { raster::PxUseCMYKProfile = false; }
  ~TCMYKFormulas() { raster::PxUseCMYKProfile = fSaved; }
  TCMYKFormulas(const TCMYKFormulas&) = delete;
  TCMYKFormulas& operator=(const TCMYKFormulas&) = delete;

 private:
  bool fSaved;
};

}  // namespace rastertest
