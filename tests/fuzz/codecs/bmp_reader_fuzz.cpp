// Decodes the input as a BMP file and as header-less DIB data, native and
// expanded, with and without alpha, under small decode limits; then writes the
// decoded raster back, which must succeed: a palette raster as RLE8, any other
// at 24 bits (no colour reduction, whose cost would leave the reader few runs).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "codecs/bmp/BMPCodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzLimits.h"
#include "tests/fuzz/FuzzProgress.h"

namespace {

void WriteBack(raster::TPxBitmap& bitmap) {
  raster::TPxMemoryStream out;
  imageio::TImageParams params;
  const bool palette = bitmap.PixelFormat() == raster::px8p;
  params.SetBitsPerSample(8);
  params.SetSamplesPerPixel(palette ? 1 : 3);
  params.SetBMP_Compression(palette ? imageio::ioBMP_RLE : imageio::ioBMP_UNCOMPRESSED);
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxEncodeArgs args{out, &bitmap, params, progress};
  if (codecs::EncodeBMPStream(args) != 1 || aborting.load()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::SetCodecLimitsOnce();
  for (int variant = 0; variant < 4; ++variant) {
    raster::TPxMemStream stream(data, int64_t(size));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    params.SetIsNativePixelFormat((variant & 1) != 0);
    std::unique_ptr<raster::TPxMask> mask;
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxDecodeArgs args{stream, &bitmap, params, progress};
    args.WithoutFileHeader = (variant & 2) != 0;
    args.IgnoreAlpha = variant == 3;
    args.AlphaMask = &mask;
    fuzzsupport::DecodeOrRefuse([&] { codecs::DecodeBMPStream(args); }, aborting);
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) std::abort();
    if (!aborting.load() && !bitmap.IsEmpty()) WriteBack(bitmap);
  }
  return 0;
}
