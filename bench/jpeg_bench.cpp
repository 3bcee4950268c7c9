// JPEG through the image I/O object, from and to real files: a full decode of
// a big photo, decodes of it at 1/2 and 1/4 scale, and a quality-85 encode of
// a 1920 x 1280 raster. bench/jpeg_vs_turbo.sh makes the files, names their
// folder in TW_JPEG_BENCH_DIR (big.jpg, mid.jpg) and compares the times with
// libjpeg-turbo's own djpeg and cjpeg; without the folder they are not registered.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/drivers/PxJpeg.h"

using namespace imageio;

namespace {

void StartModule() {
  static const bool started = [] {
    ImageIOStartup();
    RegisterJpegCodec();
    RegisterFormatRows();
    return true;
  }();
  (void)started;
}

const char* BenchDir() { return std::getenv("TW_JPEG_BENCH_DIR"); }

// The path of a bench file, or empty (and the benchmark stopped) when it is missing.
std::string BenchFile(benchmark::State& state, const char* name) {
  const std::string path = std::string(BenchDir()) + "/" + name;
  if (!std::filesystem::is_regular_file(path)) {
    state.SkipWithError(("no " + path + ": run bench/jpeg_vs_turbo.sh").c_str());
    return {};
  }
  return path;
}

// Decodes big.jpg at a scale, into a fresh raster each time or into one kept
// from the previous run. A kept raster's memory is mapped already, so that
// figure is what our layers add to the library; a fresh one adds the first
// touch of every page, which some virtual machines make costly.
void DecodeBig(benchmark::State& state, TIOJPEGScale scale, bool keepRaster) {
  StartModule();
  const std::string path = BenchFile(state, "big.jpg");
  if (path.empty()) return;
  raster::TPxBitmap kept;
  if (keepRaster) {  // the first load maps the kept raster, outside the timing
    TImageIO io(&kept);
    io.Params().SetJPEG_Scale(scale);
    io.LoadFromFile(path);
  }
  for (auto _ : state) {
    raster::TPxBitmap fresh;
    raster::TPxBitmap& raster = keepRaster ? kept : fresh;
    TImageIO io(&raster);
    io.Params().SetJPEG_Scale(scale);
    io.LoadFromFile(path);
    if (io.Aborting() || raster.IsEmpty()) {
      state.SkipWithError("big.jpg did not load");
      return;
    }
    benchmark::DoNotOptimize(raster.GetScanline(0));
    raster.ReleaseScanline();
  }
}

void BM_JpegDecodeFull(benchmark::State& state) { DecodeBig(state, ioJPEG_FULLSIZE, true); }
void BM_JpegDecodeFullFreshRaster(benchmark::State& state) { DecodeBig(state, ioJPEG_FULLSIZE, false); }
void BM_JpegDecodeHalf(benchmark::State& state) { DecodeBig(state, ioJPEG_HALF, true); }
void BM_JpegDecodeQuarter(benchmark::State& state) { DecodeBig(state, ioJPEG_QUARTER, true); }

// The raster comes from mid.jpg; the script gives cjpeg the same pixels as a PPM.
void BM_JpegEncodeQ85(benchmark::State& state) {
  StartModule();
  const std::string path = BenchFile(state, "mid.jpg");
  if (path.empty()) return;
  raster::TPxBitmap raster;
  {
    TImageIO source(&raster);
    source.LoadFromFile(path);
    if (source.Aborting() || raster.IsEmpty()) {
      state.SkipWithError("mid.jpg did not load");
      return;
    }
  }
  const std::string out = (std::filesystem::path(path).parent_path() / "ours_q85.jpg").string();
  for (auto _ : state) {
    TImageIO io(&raster);
    io.Params().SetJPEG_Quality(85);
    io.SaveToFile(out);
    if (io.Aborting()) {
      state.SkipWithError("the encode failed");
      return;
    }
  }
}

// Registered only with the files' folder, so a plain run of all benchmarks goes on without them.
const bool kRegistered = [] {
  if (BenchDir() == nullptr) return false;
  benchmark::RegisterBenchmark("BM_JpegDecodeFull", BM_JpegDecodeFull)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_JpegDecodeFullFreshRaster", BM_JpegDecodeFullFreshRaster)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_JpegDecodeHalf", BM_JpegDecodeHalf)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_JpegDecodeQuarter", BM_JpegDecodeQuarter)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_JpegEncodeQ85", BM_JpegEncodeQ85)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
