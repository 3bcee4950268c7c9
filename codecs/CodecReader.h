// What the stream readers of the codecs share: the call's arguments, exact
// reads, and failure told through the abort flag.
#pragma once

#include <cstdint>

#include "imageio/formats/CodecEntryPoints.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxStream.h"

namespace codecs {

class TCodecReader {
 protected:
  explicit TCodecReader(TPxDecodeArgs& Args) : fA(Args), fS(Args.Stream), fP(Args.Params) {}

  // Sets the abort flag; answers false so that a step can end with it.
  bool Fail() {
    fA.Progress.Abort();
    return false;
  }
  bool ReadBytes(void* Dst, int64_t Count) { return fS.Read(Dst, Count) == Count; }

  TPxDecodeArgs& fA;
  raster::TPxStream& fS;
  imageio::TImageParams& fP;
};

}  // namespace codecs
