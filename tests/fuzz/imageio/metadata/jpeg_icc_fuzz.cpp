// Walks the input as a JPEG: the segment finder, ICC chunk reading, the frame's
// component count, and writing a profile into it, which must then read back exactly.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imageio/metadata/IccProfile.h"
#include "imageio/metadata/JpegSegments.h"
#include "raster/colour/PxICC.h"

using namespace imageio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  raster::TPxMemStream stream(input);
  for (uint8_t marker : {kMarkerAPP0, kMarkerAPP1, kMarkerAPP2, kMarkerDQT}) {
    TJpegSegment found;
    if (FindJpegSegment(stream, marker, {}, found) && (found.End() > int64_t(size) || found.Length < 2)) std::abort();
  }
  TIccProfile icc;
  icc.ReadIccFromStream(stream);
  const int32_t components = JpegFrameComponents(stream);
  if (components < 0 || components > 255) std::abort();
  raster::PxProfileFitsChannels(icc.IccData(), components);

  std::vector<uint8_t> profile(size % 70000 + 1);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 31 + size);
  TIccProfile written;
  written.SetIccData(profile);
  raster::TPxMemoryStream output;
  output.Bytes() = input;
  if (written.AddJpegICC(output)) {
    TIccProfile back;
    if (!back.ReadIccFromStream(output) || back.IccData() != profile) std::abort();
  } else if (output.Bytes() != input) {
    std::abort();
  }
  return 0;
}
