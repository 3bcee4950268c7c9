// Edits the input as a TIFF: a page removed (the first byte picks which), a
// page appended at an index the second byte picks, then the pages counted and
// the header of each read; the result may not outgrow twice the source.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "codecs/tiff/TIFFCodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::StartImageIOOnce();
  if (size < 2) return 0;
  const int32_t removed = data[0] % 4;
  const int32_t index = data[1] % 6 - 1;
  const int64_t source = int64_t(size) - 2;
  raster::TPxMemoryStream stream;
  stream.WriteBuffer(data + 2, source);
  stream.SetPosition(0);

  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  const int32_t kept = codecs::DeleteTIFFPage(stream, removed, progress);
  if (stream.Size() > 2 * source + 65536) std::abort();
  if (kept == 0 && aborting && stream.Size() != source) std::abort();  // a refused removal changes nothing

  raster::TPxBitmap page(5, 3, raster::px24RGB);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 15; ++x) page.GetScanline(y)[x] = uint8_t(x * 17 + y);
  imageio::TImageParams params;
  params.SetTIFF_ImageIndex(index);
  params.SetTIFF_Compression(imageio::TIOTIFFCompression(data[1] % 11));
  aborting = false;
  stream.SetPosition(0);
  codecs::TPxEncodeArgs args{stream, &page, params, progress};
  args.Insert = true;
  const int32_t pages = codecs::EncodeTIFFStream(args);
  stream.SetPosition(0);
  const int32_t counted = codecs::CountTIFFImages(stream);
  if (pages > 0 && !aborting && counted > pages) std::abort();
  for (int32_t i = 0; i < counted && i < 8; ++i) {
    raster::TPxBitmap bitmap;
    imageio::TImageParams read;
    read.SetTIFF_ImageIndex(i);
    std::atomic<bool> failed{false};
    codecs::TProgressRec readProgress;
    readProgress.Aborting = &failed;
    stream.SetPosition(0);
    codecs::TPxDecodeArgs decode{stream, &bitmap, read, readProgress};
    decode.HeaderOnly = true;
    codecs::DecodeTIFFStream(decode);
  }
  return 0;
}
