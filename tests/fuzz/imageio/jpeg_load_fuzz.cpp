// The JPEG load path on any bytes: the header read and the load of the image
// I/O object, the driver with scaling, row limits and the other flags, a
// separate tables stream, and the marker scans.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/formats/ImageIOParams.h"
#include "imageio/drivers/PxJpeg.h"
#include "tests/fuzz/FuzzLimits.h"

using namespace imageio;

namespace {

bool Start() {
  ImageIOStartup();
  RegisterJpegCodec();
  RegisterFormatRows();
  fuzzsupport::SetDecodeLimits(8192, int64_t(1) << 22, int64_t(1) << 24);
  return true;
}

// The driver straight, with flags chosen from the input's size.
void DecodeWithFlags(const uint8_t* data, size_t size, bool withTables) {
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  TImageParams params;
  params.SetJPEG_Scale(TIOJPEGScale(size % 5));
  params.SetWidth(int32_t(size % 97));
  params.SetHeight(int32_t(size % 89));
  params.SetJPEG_EnableAdjustOrientation((size & 8) != 0);
  TJpegDecodeFlags flags;
  flags.NativePixelFormat = (size & 1) != 0;
  flags.RawYCbCr = (size & 2) != 0;
  flags.InvertCMYK = (size & 4) != 0;
  flags.MaxRows = int32_t(size % 11) - 1;
  raster::TPxBitmap bitmap;
  const size_t half = size / 2;
  raster::TPxMemStream tables(data, int64_t(half));
  raster::TPxMemStream image(data + (withTables ? half : 0), int64_t(withTables ? size - half : size));
  const int32_t rows = DecodeJpegStream(image, withTables ? &tables : nullptr, &bitmap, flags, progress, params);
  if (rows < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  (void)started;
  TImageIO io;
  ParamsFromBuffer(io, data, int64_t(size), pxftJPEG);
  if (!io.PxBitmap()->IsEmpty()) std::abort();  // header reads never touch the raster
  io.LoadFromBuffer(data, int64_t(size), pxftJPEG);

  DecodeWithFlags(data, size, false);
  try {
    DecodeWithFlags(data, size, true);
  } catch (const EPxJpegException&) {
  }

  raster::TPxMemStream stream(data, int64_t(size));
  if (GetJpegStreamLength(stream) > int64_t(size) || stream.Position() != 0) std::abort();
  ReadJpegQuantQualities(stream);
  try {
    EstimateJpegStreamQuality(stream);
  } catch (const EPxJpegException&) {
  }
  return 0;
}
