// What the stream readers of the codecs share: the call's arguments, exact
// reads, and failure told through the abort flag with the reason a run logs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "imageio/formats/CodecEntryPoints.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace codecs {

// Refuses the image for Why ("the PCX header gives 0 bits per pixel ..."): sets the abort flag;
// a decode of pixels raises raster::EAbort(Why), a header read keeps Why for the caller that
// asks why the file failed (imageio::TakeDecodeFailure).
void Refuse(TPxDecodeArgs& Args, const std::string& Why);

// Before the raster is allocated: true when the stream holds at least Bytes more, the least
// the first row of Format's pixel data takes; otherwise the image is refused, since a file
// that ends before its first row holds no picture.
bool FirstRowPresent(TPxDecodeArgs& Args, std::string_view Format, int64_t Bytes);

// After the rows: Rows of Height came whole. None refuses the image as above; fewer than
// Height keep the rows read, with the warning that the data ended early
// (imageio::TakeDecodeWarning). A caller's stop (the abort flag) says nothing.
void RowsRead(TPxDecodeArgs& Args, std::string_view Format, int64_t Rows, int64_t Height);

// "640 x 480 pixels".
std::string SizeText(int64_t Width, int64_t Height);

// True when a Width x Height picture lies inside the decode limits; otherwise the image is
// refused, saying that the header gives no picture (a side of 0 or less) or one too large.
bool WithinDecodeLimits(TPxDecodeArgs& Args, std::string_view Format, int64_t Width, int64_t Height);

// Allocates the raster; when the memory is refused the image is refused with that reason.
bool AllocateRaster(TPxDecodeArgs& Args, std::string_view Format, int64_t Width, int64_t Height,
                    raster::TPxPixelFormat PixelFormat);

class TCodecReader {
 protected:
  explicit TCodecReader(TPxDecodeArgs& Args) : fA(Args), fS(Args.Stream), fP(Args.Params) {}

  // Sets the abort flag alone, for a reader that gives its reason another way; answers false
  // so that a step can end with it.
  bool Fail() {
    fA.Progress.Abort();
    return false;
  }
  // Refuses the image for Why; answers false as above.
  bool Fail(const std::string& Why) {
    Refuse(fA, Why);
    return false;
  }
  bool ReadBytes(void* Dst, int64_t Count) { return fS.Read(Dst, Count) == Count; }

  TPxDecodeArgs& fA;
  raster::TPxStream& fS;
  imageio::TImageParams& fP;
};

}  // namespace codecs
