// Decodes the input through the installed system decoders (gdk-pixbuf) under
// small decode limits, every frame in the native layout and in 24 bits, and
// the first frame once more asking for its thumbnail (the Exif thumbnail of a
// JPEG, read by our own readers); a decoded frame must be a whole raster of a
// format the reader gives, a palette raster one of at most two colours whose
// indices lie in its palette. The
// decoders run apart, in the bounded child the program gives them: their own
// faults (a loader that allocates gigabytes or writes with a negative size)
// fail the input there, as they fail the file in a run, and what is checked
// here is our side of it.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "imageio/formats/ImageIOModule.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/system/PxWICReader.h"
#include "tests/fuzz/FuzzLimits.h"

namespace {

bool GivenFormat(raster::TPxPixelFormat Format, bool Native) {
  return Format == raster::px24RGB || Format == raster::px1g ||
         (Native && (Format == raster::px8g || Format == raster::px8p));
}

// Every row readable; a palette raster's indices within its palette.
void CheckRaster(raster::TPxBitmap& Bitmap) {
  const bool palette = Bitmap.PixelFormat() == raster::px8p;
  if (palette && (Bitmap.PaletteLength() < 1 || Bitmap.PaletteLength() > 2)) std::abort();
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* row = Bitmap.GetScanline(y);
    if (!row) std::abort();
    for (int32_t x = 0; palette && x < Bitmap.Width(); ++x)
      if (row[x] >= Bitmap.PaletteLength()) std::abort();
  }
  if (Bitmap.HasAlphaChannel() && (Bitmap.AlphaChannel()->Width() != Bitmap.Width() ||
                                   Bitmap.AlphaChannel()->Height() != Bitmap.Height()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::SetDecodeLimits(2048, int64_t(1) << 20, int64_t(1) << 22);
    // The Exif reader works through the TIFF directory reader the start-up installs.
    imageio::ImageIOStartup();
    return true;
  }();
  (void)ready;
  raster::TPxMemStream stream(data, int64_t(size));
  imageio::TPxWICReader reader;
  if (!reader.Open(stream, imageio::pxftJPEG)) return 0;
  for (int32_t i = 0; i < reader.FrameCount() && i < 8; ++i) {
    for (const bool native : {true, false}) {
      raster::TPxBitmap bitmap;
      imageio::TImageParams params;
      params.SetIsNativePixelFormat(native);
      std::atomic<bool> aborting{false};
      reader.GetFrame(i, bitmap, &aborting, &params);
      if (aborting.load()) continue;
      if (!GivenFormat(bitmap.PixelFormat(), native) || bitmap.Width() != params.Width()) std::abort();
      CheckRaster(bitmap);
    }
  }
  raster::TPxBitmap thumbnail;
  imageio::TImageParams params;
  params.SetGetThumbnail(true);
  std::atomic<bool> aborting{false};
  reader.GetFrame(0, thumbnail, &aborting, &params);
  if (aborting.load()) return 0;
  if (thumbnail.IsEmpty() || thumbnail.Width() != params.Width() || thumbnail.Height() != params.Height())
    std::abort();
  CheckRaster(thumbnail);
  return 0;
}
