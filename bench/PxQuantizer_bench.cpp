// The colour quantizer on a 24-megapixel photo-like raster: building the
// palette and looking up every pixel, for the box split (64 colours) and the
// network (256 colours), in memory and in a temporary file.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "raster/colour/PxQuantizer.h"

using namespace raster;

namespace {

// Smooth gradients with a little texture, so the image has many colours.
void PaintPhoto(TPxBitmap& b) {
  uint32_t noise = 12345;
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* row = reinterpret_cast<TRGB*>(b.GetScanline(y));
    for (int32_t x = 0; x < b.Width(); ++x) {
      noise = noise * 1103515245u + 12345u;
      const auto jitter = uint8_t((noise >> 16) & 7);
      row[x] = TRGB{uint8_t(x * 255 / b.Width() + jitter), uint8_t(y * 255 / b.Height()),
                    uint8_t(((x / 40 + y / 30) * 17 + jitter) & 0xFF)};
    }
  }
  b.ReleaseScanline();
}

void BM_Quantize24MP(benchmark::State& state) {
  const auto colours = int32_t(state.range(0));
  TPxBitmap b;
  if (state.range(1) != 0) b.SetMinFileSize(1);
  if (!b.Allocate(6000, 4000, px24RGB)) state.SkipWithError("allocation failed");
  PaintPhoto(b);
  for (auto _ : state) {
    std::array<TRGB, 256> palette{};
    TPxQuantizer q(b, palette, colours);
    uint64_t sum = 0;
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* row = reinterpret_cast<const TRGB*>(b.GetScanline(y));
      for (int32_t x = 0; x < b.Width(); ++x) sum += uint64_t(q.ColorIndex(row[x]));
    }
    b.ReleaseScanline();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(6000) * 4000);
}
BENCHMARK(BM_Quantize24MP)
    ->Args({64, 0})
    ->Args({256, 0})
    ->Args({256, 1})
    ->ArgNames({"colours", "file"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
