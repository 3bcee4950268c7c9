// Reads the input as an HD Photo container's first directory, as the content test and the
// cut-short check do before anything goes to the decoder, and as the Exif writer does before
// it adds its tags: nothing may raise or read out of bounds, the content test must leave the
// stream where it found it, and the writer never shortens the container.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "imageio/params/ImageParams.h"
#include "imageio/drivers/PxHDPhoto.h"
#include "raster/core/PxStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  raster::TPxMemStream stream(data, int64_t(size));
  const int64_t at = size > 0 ? int64_t(data[0] % 4) : 0;
  stream.SetPosition(at);
  imageio::ProbeHDPStream(stream);
  if (stream.Position() != at) std::abort();
  if (imageio::HDPhotoImageEnd(std::span<const uint8_t>(data, size)) < 0) std::abort();
  imageio::TImageParams params;
  params.SetEXIF_HasEXIFData(true);
  params.SetEXIF_Make("Fuzz");
  if (imageio::HDPhotoWithExif(std::span<const uint8_t>(data, size), params).size() < size) std::abort();
  return 0;
}
