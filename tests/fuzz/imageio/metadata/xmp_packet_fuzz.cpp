// Reads the input as a JPEG with an XMP segment and as a packet text, writes
// the parsed packet and ratings back, and reads it as the record's XML.
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/metadata/ExifRatings.h"
#include "imageio/metadata/XmpData.h"
#include "imageio/metadata/ZefMetaData.h"

using namespace imageio;

namespace {

// SOI, JFIF, a quantisation table and the scan: room for an XMP segment.
const std::vector<uint8_t> kSmallJpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F', 0xFF, 0xDB, 0x00,
                                      0x03, 0x00, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  TZefMetaData record;
  raster::TPxMemStream stream(input);
  if (!record.XmpData.LoadXmpFromJpgStream(stream))
    record.XmpData.LoadXmpFromText(std::string(input.begin(), input.end()));
  (void)record.Rating();
  TZefMetaData copy;
  copy.Assign(record);
  record.SetRating(int32_t(size % 6));
  raster::TPxMemoryStream output;
  output.Bytes() = kSmallJpeg;
  record.XmpData.AddJpgXmp(output);

  std::vector<uint8_t> jpeg = input;
  WriteExifRatings(jpeg, {3, 50, 3, 50});

  raster::TPxMemStream xml(input);
  record.ReadFromStream(xml);
  return 0;
}
