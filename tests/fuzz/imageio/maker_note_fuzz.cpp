// Reads the input as a maker note (first byte: the Exif byte order and the
// block's position in its stream), queries every entry, and writes it back:
// a written block must read back to the same directory.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imageio/params/ImageParams.h"
#include "raster/core/PxStream.h"

using namespace imageio;

namespace {

void QueryEveryEntry(const TPxTagsHandler& h) {
  const int64_t dataSize = int64_t(h.Data().Bytes().size());
  for (const codecs::TTIFFTAG& e : h.TIFFEnv().IFD) {
    const uint64_t length = uint64_t(codecs::TIFFTypeSize(e.DataType)) * e.DataNum;
    if (length > 4 && int64_t(e.DataPos) + int64_t(length) > dataSize) std::abort();
    std::vector<int32_t> values;
    h.GetIntegerArray(e.IdTag, values);
    h.GetInteger(e.IdTag);
    h.GetIntegerIndexed(e.IdTag, int64_t(e.DataNum) - 1);
    h.GetRationalIndexed(e.IdTag, 0, 0.0);
    h.GetRawData(e.IdTag);
    h.GetString(e.IdTag);
    h.GetMiniString(e.IdTag);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool littleEndian = data[0] & 1;
  const size_t at = data[0] >> 1;
  std::vector<uint8_t> bytes(at, 0);
  bytes.insert(bytes.end(), data + 1, data + size);
  raster::TPxMemStream stream(bytes.data(), int64_t(bytes.size()));
  stream.SetPosition(int64_t(at));

  TImageParams params;
  TPxTagsHandler& h = params.EXIF_MakerNote();
  h.ReadFromStream(stream, int64_t(size - 1), littleEndian);
  QueryEveryEntry(h);

  raster::TPxMemoryStream out;
  const int64_t written = h.WriteToStream(out);
  if (written > 0) {
    out.SetPosition(0);
    TPxTagsHandler back;
    back.ReadFromStream(out, written, true);
    if (back.Data().Bytes() != h.Data().Bytes()) std::abort();
  }
  TImageParams copy;
  copy.Assign(params);
  if (copy.EXIF_MakerNote().Data().Bytes() != h.Data().Bytes()) std::abort();
  return 0;
}
