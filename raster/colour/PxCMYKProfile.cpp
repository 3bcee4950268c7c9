// The program's built-in CMYK profile: a coated-press output profile kept
// zlib-compressed in the program and unpacked the first time CMYK is converted.
#include <zlib.h>

#include "raster/colour/PxICC.h"

namespace tw_embedded {
extern const std::uint8_t kCoatedCMYKProfile[];
extern const std::size_t kCoatedCMYKProfileSize;
}  // namespace tw_embedded

namespace raster {
namespace {

// The profile is ours and small; anything that would unpack beyond this is not it.
constexpr size_t kMaxProfileBytes = size_t(4) << 20;

}  // namespace

std::vector<uint8_t> PxBuiltInCMYKProfile() {
  std::vector<uint8_t> bytes(256 * 1024);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = const_cast<Bytef*>(tw_embedded::kCoatedCMYKProfile);
  z.avail_in = uInt(tw_embedded::kCoatedCMYKProfileSize);
  int status = Z_OK;
  while (status == Z_OK) {
    if (z.total_out == bytes.size()) {
      if (bytes.size() >= kMaxProfileBytes) break;
      bytes.resize(bytes.size() * 2);
    }
    z.next_out = bytes.data() + z.total_out;
    z.avail_out = uInt(bytes.size() - z.total_out);
    status = inflate(&z, Z_NO_FLUSH);
  }
  const size_t produced = z.total_out;
  inflateEnd(&z);
  if (status != Z_STREAM_END) return {};
  bytes.resize(produced);
  return bytes;
}

std::unique_ptr<TPxCMYKTransforms> PxBuiltInCMYKTransforms() {
  const std::vector<uint8_t> profile = PxBuiltInCMYKProfile();
  if (profile.empty()) return nullptr;
  return PxMakeICCCMYKTransforms(profile);
}

}  // namespace raster
