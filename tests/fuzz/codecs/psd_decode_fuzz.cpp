// Decodes the input as a Photoshop document: header only, through the image
// I/O object (the one-layer alpha step included), and with every layer asked
// for, native and expanded; a decoded merged image is written back, which
// must succeed, and so must its layers beside it, resampled to half their size.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/psd/PSDCodec.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxLayer.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzImageIO.h"
#include "tests/fuzz/FuzzProgress.h"

namespace {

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
  fuzzsupport::DecodeOrRefuse([&] { codecs::DecodePSDStream(args); }, aborting);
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
  if (layers.empty()) return;
  // The layers written again, shown at half their size, beside the raster and without one.
  for (codecs::TPxLayer& layer : layers) {
    layer.Width = std::max(layer.Bitmap->Width() / 2, 1);
    layer.Height = std::max(layer.Bitmap->Height() / 2, 1);
    layer.UseResampleFilter = (layer.Width & 1) != 0;
    layer.ResampleFilter = raster::rfTriangle;
  }
  for (raster::TPxBitmap* merged : {&bitmap, static_cast<raster::TPxBitmap*>(nullptr)}) {
    raster::TPxMemoryStream layered;
    std::atomic<bool> layeredAborting{false};
    codecs::TProgressRec layeredProgress;
    layeredProgress.Aborting = &layeredAborting;
    codecs::TPxEncodeArgs withLayers{layered, merged, writeParams, layeredProgress};
    withLayers.Layers = &layers;
    if (codecs::EncodePSDStream(withLayers) != 1 && merged != nullptr) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::StartImageIOOnce();
  Decode(data, size, true, false);
  Decode(data, size, false, true);
  Decode(data, size, false, false);
  raster::TPxMemStream stream(data, int64_t(size));
  imageio::TImageIO io;
  try {
    imageio::LoadFromStreamPSD(io, stream);
  } catch (const raster::EAbort&) {
    if (!io.Aborting()) std::abort();
  }
  return 0;
}
