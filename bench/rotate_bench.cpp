// Rotation of a 24-megapixel px24RGB raster: an exact quarter turn and a
// 7-degree bicubic rotation.
#include <benchmark/benchmark.h>

#include <cstring>

#include "raster/rotate/PxRotate.h"

using namespace raster;

namespace {

// If allocation fails the raster stays empty, which the callers test. Values wrap at a byte: i =
// 150, y = 0 gives 1050 >> 2 = 262, stored as 6.
void Picture(TPxBitmap& b) {
  if (!b.Allocate(6000, 4000, px24RGB)) return;
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t i = 0; i < b.RowLen(); ++i) row[i] = uint8_t((i * 7 + y * 3) >> 2);
  }
  b.ReleaseScanline();
}

void BM_QuarterTurn24MP(benchmark::State& state) {
  TPxBitmap b;
  Picture(b);
  if (b.IsEmpty()) state.SkipWithError("allocation failed");
  for (auto _ : state) {
    // The result is the next iteration's input; a quarter turn keeps the pixel count, so the byte
    // rate below still holds.
    Rotate(b, 90, true, pxrBicubic, 0);
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t(6000) * 4000 * 3);
}
BENCHMARK(BM_QuarterTurn24MP)->Unit(benchmark::kMillisecond);

void BM_Bicubic7Degrees24MP(benchmark::State& state) {
  TPxBitmap source;
  Picture(source);
  if (source.IsEmpty()) state.SkipWithError("allocation failed");
  for (auto _ : state) {
    // Rotating the same raster again would add up the angles (7, 14, 21 degrees), so each
    // iteration takes a new copy, made off the clock.
    state.PauseTiming();
    TPxBitmap b(source);
    state.ResumeTiming();
    Rotate(b, 7, true, pxrBicubic, 0);
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t(6000) * 4000 * 3);
}
BENCHMARK(BM_Bicubic7Degrees24MP)->Unit(benchmark::kMillisecond);

}  // namespace
