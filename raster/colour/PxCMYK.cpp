// CMYK colour conversion: the profile path behind a one-time set-up shared by
// all threads, and the formula path used without a profile.
#include "raster/colour/PxCMYK.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "raster/colour/PxICC.h"

namespace raster {
namespace {

std::atomic<TPxCMYKTransformFactory> gFactory{&PxBuiltInCMYKTransforms};

struct TCMYKTransformState {
  std::once_flag once;
  std::unique_ptr<TPxCMYKTransforms> transforms;  // written inside call_once only
};

TCMYKTransformState& State() {
  static TCMYKTransformState state;  // kept until the program ends
  return state;
}

// The profile's answers for the colours a thread converted last: a photo repeats
// many of its colours, and one answer of the colour system costs far more than a
// look-up. Entries are the transforms' own answers, so the pixels are the same.
struct TCMYKMemo {
  static constexpr size_t kSize = 4096;
  const TPxCMYKTransforms* owner = nullptr;
  std::array<uint64_t, kSize> key{};  // the CMYK value with bit 32 set; 0 is empty
  std::array<TRGB, kSize> colour{};
};

TRGB ProfileCMYKToRGB(uint32_t cmyk, const TPxCMYKTransforms& transforms) {
  thread_local TCMYKMemo memo;
  if (memo.owner != &transforms) {
    memo.key.fill(0);
    memo.owner = &transforms;
  }
  const size_t slot = (uint32_t(cmyk * 2654435761u) >> 20) & (TCMYKMemo::kSize - 1);
  const uint64_t key = uint64_t(cmyk) | (uint64_t(1) << 32);
  if (memo.key[slot] == key) return memo.colour[slot];
  const uint32_t c = cmyk & 0xFF, m = (cmyk >> 8) & 0xFF, y = (cmyk >> 16) & 0xFF, k = cmyk >> 24;
  const uint16_t ink[4] = {uint16_t(257 * (255 - c)), uint16_t(257 * (255 - m)), uint16_t(257 * (255 - y)),
                           uint16_t(257 * (255 - k))};
  uint16_t rgb[3] = {0, 0, 0};
  transforms.CMYKToRGB(ink, rgb);
  const TRGB colour{uint8_t(rgb[2] >> 8), uint8_t(rgb[1] >> 8), uint8_t(rgb[0] >> 8)};
  memo.key[slot] = key;
  memo.colour[slot] = colour;
  return colour;
}

}  // namespace

void PxSetCMYKTransformFactory(TPxCMYKTransformFactory factory) { gFactory.store(factory); }

bool InitCMYKTransforms() {
  TCMYKTransformState& state = State();
  std::call_once(state.once, [&state] {
    const TPxCMYKTransformFactory factory = gFactory.load();
    if (factory) state.transforms = factory();
  });
  return state.transforms != nullptr;
}

const TPxCMYKTransforms* PxActiveCMYKTransforms() {
  if (!PxUseCMYKProfile || !InitCMYKTransforms()) return nullptr;
  return State().transforms.get();
}

TRGB CMYKToRGB(uint32_t cmyk, const TPxCMYKTransforms* transforms) {
  if (transforms) return ProfileCMYKToRGB(cmyk, *transforms);
  const uint32_t c = cmyk & 0xFF, m = (cmyk >> 8) & 0xFF, y = (cmyk >> 16) & 0xFF, k = cmyk >> 24;
  return TRGB{uint8_t(y * k / 255), uint8_t(m * k / 255), uint8_t(c * k / 255)};
}

uint32_t RGBToCMYK(TRGB colour, const TPxCMYKTransforms* transforms) {
  if (transforms) {
    const uint16_t rgb[3] = {uint16_t(colour.r * 257), uint16_t(colour.g * 257), uint16_t(colour.b * 257)};
    uint16_t ink[4] = {0, 0, 0, 0};
    transforms->RGBToCMYK(rgb, ink);
    uint32_t packed = 0;
    for (int i = 3; i >= 0; --i) packed = (packed << 8) | uint32_t(255 - (ink[i] >> 8));
    return packed;
  }
  uint32_t k = std::max({colour.r, colour.g, colour.b});
  if (k == 0) k = 1;  // black is stored as 0, 0, 0, 1
  const uint32_t c = colour.r * 255u / k, m = colour.g * 255u / k, y = colour.b * 255u / k;
  return c | (m << 8) | (y << 16) | (k << 24);
}

TRGB CMYKToRGB(uint32_t cmyk) { return CMYKToRGB(cmyk, PxActiveCMYKTransforms()); }

uint32_t RGBToCMYK(uint32_t rgb) {
  const TRGB colour{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)};
  return RGBToCMYK(colour, PxActiveCMYKTransforms());
}

}  // namespace raster
