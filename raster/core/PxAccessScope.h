// Sets a raster's access hint for the length of one operation and restores it
// afterwards, also when an exception passes (file-backed rows follow the hint).
#pragma once

#include "raster/core/PxBitmap.h"

namespace raster {

class TPxAccessScope {
 public:
  TPxAccessScope(TPxBaseBitmap& bitmap, TPxDataAccess access) : fBitmap(bitmap), fSaved(bitmap.Access()) {
    bitmap.SetAccess(access);
  }
  ~TPxAccessScope() { fBitmap.SetAccess(fSaved); }
  TPxAccessScope(const TPxAccessScope&) = delete;
  TPxAccessScope& operator=(const TPxAccessScope&) = delete;

 private:
  TPxBaseBitmap& fBitmap;
  TPxDataAccess fSaved;
};

}  // namespace raster
