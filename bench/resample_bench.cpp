// The resampler on the engine's main road: a 6000 x 4000 px24RGB photo to
// 1920 x 1280 with each filter the engine offers, on one thread and on all.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "raster/PxBitmap.h"
#include "raster/PxRasterThreads.h"
#include "raster/PxResample.h"

using namespace raster;

namespace {

// A smooth picture with some noise, so that no method meets only flat areas.
TPxBitmap& Photo() {
  static TPxBitmap photo;
  if (photo.IsEmpty() && photo.Allocate(6000, 4000, px24RGB)) {
    std::mt19937 rng(7);
    for (int32_t y = 0; y < photo.Height(); ++y) {
      uint8_t* row = photo.GetScanline(y);
      for (int32_t x = 0; x < photo.Width() * 3; ++x)
        row[x] = uint8_t((x / 3 + y) / 40 + 13 * (x % 3) + (rng() & 15));
    }
    photo.ReleaseScanline();
  }
  return photo;
}

void BM_Resample24MP(benchmark::State& state) {
  const auto filter = TResampleFilter(state.range(0));
  const bool allThreads = state.range(1) != 0;
  SetRasterThreadLimit(allThreads ? 0 : 1);
  TPxBitmap& source = Photo();
  for (auto _ : state) {
    TPxBitmap target;
    if (!ResampleTo(source, target, 1920, 1280, filter)) state.SkipWithError("resize failed");
    benchmark::DoNotOptimize(target.GetScanline(0));
  }
  SetRasterThreadLimit(0);
  state.SetLabel(std::string(ResampleFilterName(filter)) + (allThreads ? ", all threads" : ", one thread"));
  state.SetItemsProcessed(state.iterations() * int64_t(6000) * 4000);
}

void EngineFilters(benchmark::internal::Benchmark* b) {
  for (TResampleFilter f : {rfFastLinear, rfLinear, rfLanczos3, rfBicubic})
    for (int threads : {0, 1}) b->Args({int64_t(f), threads});
}

BENCHMARK(BM_Resample24MP)->Apply(EngineFilters)->ArgNames({"filter", "all_threads"})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
