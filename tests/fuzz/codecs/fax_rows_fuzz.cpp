// Decodes the input as the rows of a fax strip: the first byte picks the
// coding, the fill order, EOL handling and the width; every row must keep to
// its width and to its buffer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/fax/CCITTFax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t pick = data[0];
  const auto coding = codecs::TFaxCoding(pick & 3);
  const int32_t fillOrder = (pick & 4) != 0 ? 2 : 1;
  const bool eol = (pick & 8) != 0;
  const int32_t width = 1 + int32_t(data[1]) * 13 % 2600;
  codecs::TFaxDecoder decoder(width, coding, fillOrder, eol);
  decoder.Start({data + 2, size - 2});
  const size_t bytes = (size_t(width) + 7) / 8;
  std::vector<uint8_t> row(bytes + 1);
  for (int r = 0; r < 64; ++r) {
    row[bytes] = 0x5A;
    decoder.NextRow(row.data(), (r & 1) != 0);
    if (row[bytes] != 0x5A) std::abort();
    int32_t last = 0;
    for (const int32_t c : decoder.Changes()) {
      if (c < last || c > width) std::abort();
      last = c;
    }
  }
  return 0;
}
