// The refusals and short-data warnings of the codecs' stream readers.
#include "codecs/CodecReader.h"

#include <algorithm>

#include "imageio/system/PxIsolatedDecode.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxLimits.h"

namespace codecs {

using imageio::NoFirstRowText;

std::string SizeText(int64_t Width, int64_t Height) {
  return std::to_string(Width) + " x " + std::to_string(Height) + " pixels";
}

// Sets the abort first, then throws when pixels were wanted. For a header-only read or without a
// bitmap it keeps the text and returns, so callers must still leave by themselves.
void Refuse(TPxDecodeArgs& Args, const std::string& Why) {
  Args.Progress.Abort();
  if (!Args.HeaderOnly && Args.Bitmap != nullptr) throw raster::EAbort(Why);
  imageio::KeepDecodeFailure(Why);
}

// Compares sizes without reading, so the position stays: 100 bytes at position 60 leave 40, and a
// row of 48 is refused.
bool FirstRowPresent(TPxDecodeArgs& Args, std::string_view Format, int64_t Bytes) {
  const int64_t left = std::max<int64_t>(Args.Stream.Size() - Args.Stream.Position(), 0);
  if (left >= Bytes) return true;
  Refuse(Args, NoFirstRowText(Format));
  return false;
}

// Of 100 rows, 0 is a refusal, 30 keeps the picture with a warning and 100 passes silently. After
// an abort nothing is added.
void RowsRead(TPxDecodeArgs& Args, std::string_view Format, int64_t Rows, int64_t Height) {
  if (Rows >= Height || Args.Progress.IsAborting()) return;
  if (Rows <= 0) return Refuse(Args, NoFirstRowText(Format));
  imageio::KeepDecodeWarning(imageio::RowsHeldText(Format, Rows, Height));
}

bool WithinDecodeLimits(TPxDecodeArgs& Args, std::string_view Format, int64_t Width, int64_t Height) {
  if (raster::PxWithinDecodeLimits(Width, Height)) return true;
  const std::string size = SizeText(Width, Height);
  if (Width <= 0 || Height <= 0)
    Refuse(Args, "the " + std::string(Format) + " header gives a picture of " + size + ": it holds no picture");
  else
    Refuse(Args, "the " + std::string(Format) + " picture of " + size + " exceeds the decode limits");
  return false;
}

// Args.Bitmap must not be null here. The limits are checked on the 64-bit sizes, before the casts
// to int32_t could cut them.
bool AllocateRaster(TPxDecodeArgs& Args, std::string_view Format, int64_t Width, int64_t Height,
                    raster::TPxPixelFormat PixelFormat) {
  if (!WithinDecodeLimits(Args, Format, Width, Height)) return false;
  if (Args.Bitmap->Allocate(int32_t(Width), int32_t(Height), PixelFormat)) return true;
  Refuse(Args, "no memory for the " + std::string(Format) + " picture of " + SizeText(Width, Height));
  return false;
}

}  // namespace codecs
