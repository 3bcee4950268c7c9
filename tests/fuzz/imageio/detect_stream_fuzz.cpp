// Detects the format of the input from two positions (the start and an offset
// taken from the first byte) and runs the stand-alone probes: nothing may
// raise, and every call must leave the stream where it found it.
#include <cstdint>
#include <cstdlib>

#include "imageio/formats/ImageIOModule.h"
#include "imageio/formats/PxFormatDetection.h"
#include "raster/core/PxStream.h"

namespace {

void CheckAt(raster::TPxMemStream& stream, int64_t at) {
  stream.SetPosition(at);
  imageio::DetectStreamFormat(stream);
  if (stream.Position() != at) std::abort();
  const int64_t jpeg = imageio::FindJpegStart(stream);
  if (stream.Position() != at || (jpeg != -1 && (jpeg < at || jpeg >= at + 150))) std::abort();
  imageio::ProbeAVIStream(stream);
  if (stream.Position() != at) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    imageio::ImageIOStartup();
    return true;
  }();
  (void)started;
  raster::TPxMemStream stream(data, int64_t(size));
  CheckAt(stream, 0);
  if (size > 0) CheckAt(stream, int64_t(data[0] % (size + 1)));
  return 0;
}
