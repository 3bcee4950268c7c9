// Decoding of the TIFF files bench/tiff_vs_vips.sh writes (one per
// compression) through the image I/O object, the file type given (content
// detection is not timed: its camera-raw probe reads the whole file); the
// files come from the folder named by TW_TIFF_BENCH_DIR.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/TiffDecodeLoop.h"

namespace {

void DecodeTIFF(benchmark::State& state, const char* name) {
  const char* dir = std::getenv("TW_TIFF_BENCH_DIR");
  const std::string path = dir != nullptr ? std::string(dir) + "/" + name + ".tif" : std::string();
  if (path.empty() || !std::filesystem::exists(path)) {
    state.SkipWithError("no TIFF files: run bench/tiff_vs_vips.sh");
    return;
  }
  bench::TimeTIFFDecode(state, path);
}

void BM_DecodeTIFF_none(benchmark::State& s) { DecodeTIFF(s, "none"); }
void BM_DecodeTIFF_lzw(benchmark::State& s) { DecodeTIFF(s, "lzw"); }
void BM_DecodeTIFF_zip(benchmark::State& s) { DecodeTIFF(s, "zip"); }
void BM_DecodeTIFF_packbits(benchmark::State& s) { DecodeTIFF(s, "packbits"); }
BENCHMARK(BM_DecodeTIFF_none)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTIFF_lzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTIFF_zip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTIFF_packbits)->Unit(benchmark::kMillisecond);

}  // namespace
