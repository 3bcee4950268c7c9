// Pixel-format conversion of a 24-megapixel photo-like image: to 256 palette
// colours through the quantizer, and to 8-bit grey.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "raster/convert/PxConvert.h"

using namespace raster;

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// Smooth colour gradients with a little noise, like a photo: many distinct colours.
TPxBitmap& Photo() {
  static const std::unique_ptr<TPxBitmap> photo = [] {
    auto image = std::make_unique<TPxBitmap>(kWidth, kHeight, px24RGB);
    TPxBitmap& b = *image;
    uint32_t seed = 1;
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = b.GetScanline(y);
      for (int32_t x = 0; x < kWidth; ++x, row += 3) {
        seed = seed * 1103515245u + 12345u;
        const int noise = int((seed >> 16) & 7);
        row[0] = uint8_t(128 + 100 * std::sin(x * 0.0011) + noise);
        row[1] = uint8_t((x + y) * 255 / (kWidth + kHeight) + noise);
        row[2] = uint8_t(y * 255 / kHeight);
      }
    }
    return image;
  }();
  return *photo;
}

void ConvertPhoto(benchmark::State& state, TPxPixelFormat target) {
  TPxBitmap& photo = Photo();
  TPxBitmap result(kWidth, kHeight, target);
  result.SetPaletteUsed(256);
  for (auto _ : state) {
    CopyAndConvertFormat(result, photo);
    benchmark::DoNotOptimize(result.GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_Convert24To8p(benchmark::State& state) { ConvertPhoto(state, px8p); }
void BM_Convert24To8g(benchmark::State& state) { ConvertPhoto(state, px8g); }
BENCHMARK(BM_Convert24To8p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert24To8g)->Unit(benchmark::kMillisecond);

}  // namespace
