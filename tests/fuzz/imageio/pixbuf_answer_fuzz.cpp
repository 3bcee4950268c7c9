// Reads the input as the answer a system-decoder child sends back, under small decode
// limits: whatever it holds, a read-back image has whole frames within the limits.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "imageio/system/PxPixbuf.h"
#include "tests/fuzz/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::SetDecodeLimits(2048, int64_t(1) << 20, int64_t(1) << 22);
    return true;
  }();
  (void)ready;
  std::string error;
  const auto image = imageio::TPxPixbufImage::ReadAnswer(std::span(data, size), error);
  if (image == nullptr) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (image->FrameCount() < 1) std::abort();
  for (int32_t i = 0; i < image->FrameCount(); ++i) {
    const imageio::TPxPixbufFrame& frame = image->Frame(i);
    if (frame.Pixels.size() != size_t(frame.Width) * size_t(frame.Height) * size_t(frame.Channels)) std::abort();
  }
  return 0;
}
