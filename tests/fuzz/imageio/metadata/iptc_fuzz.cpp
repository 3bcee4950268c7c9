// Reads IPTC records from the input as a JPEG, writes a fixed set into it,
// and checks that exactly that set reads back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imageio/metadata/IptcData.h"

using namespace imageio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  raster::TPxMemStream stream(input);
  TIptcData read;
  read.ReadIPTCFromStream(stream);

  TIptcData written;
  written.Set(TIptcField::Description, std::string(size % 300, 'd'));
  written.Set(TIptcField::Keywords, "k");
  raster::TPxMemoryStream output;
  output.Bytes() = input;
  if (written.AddJpegITPC(output)) {
    TIptcData back;
    if (!back.ReadIPTCFromStream(output) || back.IptcSegments().Count() != 2 ||
        back.Get(TIptcField::Description) != written.Get(TIptcField::Description))
      std::abort();
  } else if (output.Bytes() != input) {
    std::abort();
  }
  return 0;
}
