// The resampler on the engine's main road: a 6000 x 4000 px24RGB photo to
// 1920 x 1280 with each filter the engine offers, on one thread and on all;
// and the 8-bit gamma lookup pass over the same photo.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "raster/core/ImageProc.h"
#include "raster/core/PxBitmap.h"
#include "raster/colour/PxColorOps.h"
#include "raster/core/PxRasterThreads.h"
#include "raster/resample/PxResample.h"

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

// One table lookup per channel of every pixel; gamma 1/g and g alternate so
// the photo does not drift to white over the iterations.
void BM_GammaLookup24MP(benchmark::State& state) {
  TPxBitmap& photo = Photo();
  if (photo.IsEmpty()) state.SkipWithError("allocation failed");
  TImageProc proc(&photo);
  bool up = true;
  for (auto _ : state) {
    if (!GammaCorrect(proc, up ? 1.8 : 1 / 1.8, PxAllChannels)) state.SkipWithError("gamma refused");
    up = !up;
    benchmark::DoNotOptimize(photo.GetScanline(0));
  }
  photo.ReleaseScanline();
  state.SetItemsProcessed(state.iterations() * int64_t(6000) * 4000);
}

BENCHMARK(BM_GammaLookup24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
