// Drives the buffered reader with a script of reads and seeks taken from the
// input, and checks every answer against a plain memory stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "raster/core/PxStream.h"

using namespace raster;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t split = data[0] % (size - 1) + 1;  // bytes [1, split) are the script
  std::vector<uint8_t> payload(data + split, data + size);
  TPxMemStream plain(payload.data(), int64_t(payload.size()));
  TPxMemStream under(payload.data(), int64_t(payload.size()));
  TPxBufferedReadStream buffered(under, 1 + data[1] % 64, false);
  std::vector<uint8_t> a(256), b(256);
  for (size_t i = 2; i + 1 < split; i += 2) {
    const int op = data[i] % 4;
    const int64_t n = data[i + 1];
    if (op == 0) {
      int64_t ra = plain.Read(a.data(), n), rb = buffered.Read(b.data(), n);
      if (ra != rb || std::memcmp(a.data(), b.data(), size_t(ra)) != 0) std::abort();
    } else {
      const int64_t target = op == 1 ? n : op == 2 ? plain.Position() + n - 128 : int64_t(payload.size()) - n;
      const int64_t clamped = std::clamp<int64_t>(target, 0, int64_t(payload.size()));
      plain.SetPosition(clamped);
      if (op == 3)
        buffered.Seek(n, TSeekOrigin::soEnd);
      else
        buffered.SetPosition(clamped);
      if (buffered.Position() != clamped) std::abort();
    }
  }
  return 0;
}
