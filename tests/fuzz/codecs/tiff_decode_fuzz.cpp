// Decodes the input as a TIFF file under small decode limits: the header-only
// read, then the full decode, expanded and native; a failure is the abort
// flag, never a crash, and whatever was decoded must be readable in full. A
// page the reader refuses by name (floating-point samples) raises
// raster::EAbort with its reason.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "codecs/tiff/TIFFCodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxBitmap.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzImageIO.h"

namespace {

void Decode(const uint8_t* data, size_t size, bool headerOnly, bool native) {
  raster::TPxMemStream stream(data, int64_t(size));
  raster::TPxBitmap bitmap;
  std::unique_ptr<raster::TPxMask> mask;
  imageio::TImageParams params;
  params.SetIsNativePixelFormat(native);
  params.SetTIFF_EnableAdjustOrientation(true);
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxDecodeArgs args{stream, &bitmap, params, progress};
  args.HeaderOnly = headerOnly;
  args.AlphaMask = &mask;
  try {
    codecs::DecodeTIFFStream(args);
  } catch (const raster::EAbort&) {
    if (headerOnly || !aborting.load()) std::abort();  // a refusal sets the flag, and only in a decode
    return;
  }
  if (headerOnly && !bitmap.IsEmpty()) std::abort();
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    if (!bitmap.GetScanline(y)) std::abort();
  if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::StartImageIOOnce();
  Decode(data, size, true, false);
  Decode(data, size, false, false);
  Decode(data, size, false, true);
  return 0;
}
