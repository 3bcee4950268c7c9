// Rewrites the input as a GIF: a frame inserted at an index the first byte
// picks, the looping block, and a frame deleted; the results must read back.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "codecs/gif/GIFCodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::StartImageIOOnce();
  if (size < 1) return 0;
  const int32_t index = data[0] % 8 - 1;
  raster::TPxMemoryStream stream;
  stream.WriteBuffer(data + 1, int64_t(size - 1));
  stream.SetPosition(0);

  raster::TPxBitmap frame(5, 3, raster::px24RGB);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 15; ++x) frame.GetScanline(y)[x] = uint8_t(x * 17 + y);
  imageio::TImageParams params;
  params.SetGIF_ImageIndex(index);
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxEncodeArgs args{stream, &frame, params, progress};
  const int32_t frames = codecs::InsertGIFFrame(args);
  stream.SetPosition(0);
  codecs::SetGIFLoop(stream, 0, 7, 9);
  stream.SetPosition(0);
  const int32_t counted = codecs::CountOrDeleteGIFImages(stream, -1, false);
  if (frames > 0 && !aborting && counted != frames) std::abort();
  stream.SetPosition(0);
  codecs::CountOrDeleteGIFImages(stream, index, true);
  stream.SetPosition(0);
  codecs::CountOrDeleteGIFImages(stream, -1, false);
  return 0;
}
