// The raster container: allocating a 24-megapixel image, touching every row,
// copying it, in memory and in a temporary file.
#include <benchmark/benchmark.h>

#include <cstring>

#include "raster/core/PxBitmap.h"

using namespace raster;

namespace {

void WriteAndReadRows(TPxBitmap& b) {
  uint64_t sum = 0;
  for (int32_t y = 0; y < b.Height(); ++y) std::memset(b.GetScanline(y), y & 0xFF, size_t(b.RowLen()));
  for (int32_t y = 0; y < b.Height(); ++y) sum += b.GetScanline(y)[y % b.RowLen()];
  b.ReleaseScanline();
  benchmark::DoNotOptimize(sum);
}

void BM_Raster24MP(benchmark::State& state) {
  const bool inFile = state.range(0) != 0;
  for (auto _ : state) {
    TPxBitmap b;
    if (inFile) b.SetMinFileSize(1);
    if (!b.Allocate(6000, 4000, px24RGB)) state.SkipWithError("allocation failed");
    WriteAndReadRows(b);
    TPxBitmap copy(b);
    benchmark::DoNotOptimize(copy.GetScanline(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t(6000) * 4000 * 3);
}
BENCHMARK(BM_Raster24MP)->Arg(0)->Arg(1)->ArgName("file")->Unit(benchmark::kMillisecond);

}  // namespace
