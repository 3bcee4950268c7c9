// Decodes the input as a Photoshop document: header only, through the image
// I/O object (the one-layer alpha step included), and with every layer asked
// for, native and expanded; a decoded merged image is written back, which
// must succeed.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/PSDCodec.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxLayer.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzImageIO.h"

namespace {

// Runs one decode with its own stream, bitmap, parameters and abort flag, so no pass sees what
// another left behind. The entry point calls it three times, then loads the same bytes from a
// fresh stream through TImageIO, where no result is checked. A broken expectation ends in
// std::abort, which the fuzzer reports as a crash, while input that raises the flag or leaves the
// bitmap empty simply returns.
void Decode(const uint8_t* data, size_t size, bool headerOnly, bool native) {
  raster::TPxMemStream stream(data, int64_t(size));
  raster::TPxBitmap bitmap;
  imageio::TImageParams params;
  params.SetIsNativePixelFormat(native);
  std::unique_ptr<raster::TPxMask> mask;
  std::vector<codecs::TPxLayer> layers;
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxDecodeArgs args{stream, &bitmap, params, progress};
  args.HeaderOnly = headerOnly;
  args.AlphaMask = &mask;
  args.Layers = &layers;
  args.LoadLayers = !headerOnly;
  codecs::DecodePSDStream(args);
  // Checked before the abort flag is looked at, so layers left by a decode that gave up must be
  // whole too: each has a bitmap, and its alpha, when present, the same width.
  for (const codecs::TPxLayer& layer : layers)
    if (!layer.Bitmap || (layer.Alpha && layer.Alpha->Width() != layer.Bitmap->Width())) std::abort();
  if (aborting.load() || bitmap.IsEmpty()) return;
  if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) std::abort();
  raster::TPxMemoryStream out;
  imageio::TImageParams writeParams;
  std::atomic<bool> writeAborting{false};
  codecs::TProgressRec writeProgress;
  writeProgress.Aborting = &writeAborting;
  codecs::TPxEncodeArgs write{out, &bitmap, writeParams, writeProgress};
  if (codecs::EncodePSDStream(write) != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::StartImageIOOnce();
  Decode(data, size, true, false);
  Decode(data, size, false, true);
  Decode(data, size, false, false);
  raster::TPxMemStream stream(data, int64_t(size));
  imageio::TImageIO io;
  imageio::LoadFromStreamPSD(io, stream);
  return 0;
}
