// Encoding of the pictures bench/tiff_write_vs_tiffcp.sh and
// bench/fax_vs_tiffcp.sh write: an RGB page as LZW with predictor and as
// Deflate (on all cores, and Deflate also on one thread; the output's size in
// bytes as the label), a bilevel page as Group 4, each from a raster decoded once, and the
// Group 4 page decoded through the image I/O object; the files come from the
// folder named by TW_TIFF_BENCH_DIR.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/TiffDecodeLoop.h"
#include "codecs/tiff/TIFFCodec.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxRasterThreads.h"
#include "raster/core/PxStream.h"

namespace {

std::string BenchFile(const char* name) {
  const char* dir = std::getenv("TW_TIFF_BENCH_DIR");
  const std::string path = dir != nullptr ? std::string(dir) + "/" + name : std::string();
  return !path.empty() && std::filesystem::exists(path) ? path : std::string();
}

void Start() {
  static const bool started = [] {
    imageio::ImageIOStartup();
    return true;
  }();
  (void)started;
}

// The raster of a file, decoded once.
imageio::TImageIO* Loaded(const std::string& path) {
  static std::map<std::string, std::unique_ptr<imageio::TImageIO>> loaded;
  auto& io = loaded[path];
  if (!io) {
    io = std::make_unique<imageio::TImageIO>();
    io->LoadFromFileFormat(path, imageio::pxftTIFF);
  }
  return io->Aborting() || io->PxBitmap()->IsEmpty() ? nullptr : io.get();
}

void EncodeTIFF(benchmark::State& state, const char* name, imageio::TIOTIFFCompression compression, int32_t bits,
                int32_t samples, int32_t threads = 0) {
  Start();
  const std::string path = BenchFile(name);
  imageio::TImageIO* io = path.empty() ? nullptr : Loaded(path);
  if (io == nullptr) {
    state.SkipWithError("no picture: run the bench script");
    return;
  }
  // 0: as many threads as the machine has cores.
  const raster::TEncodeThreadsScope scope(threads > 0 ? threads : raster::RasterThreadLimit());
  int64_t bytes = 0;
  for (auto _ : state) {
    imageio::TImageParams params;
    params.SetTIFF_Compression(compression);
    params.SetBitsPerSample(bits);
    params.SetSamplesPerPixel(samples);
    raster::TPxMemoryStream out;
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxEncodeArgs args{out, io->PxBitmap(), params, progress};
    if (codecs::EncodeTIFFStream(args) != 1) {
      state.SkipWithError("the page was not written");
      return;
    }
    benchmark::DoNotOptimize(out.Bytes().data());
    bytes = out.Size();
  }
  state.SetLabel(std::to_string(bytes));
}

void BM_EncodeTIFF_lzw(benchmark::State& s) { EncodeTIFF(s, "base.tif", imageio::ioTIFF_LZW, 8, 3); }
void BM_EncodeTIFF_zip(benchmark::State& s) { EncodeTIFF(s, "base.tif", imageio::ioTIFF_ZIP, 8, 3); }
void BM_EncodeTIFF_zip_one_thread(benchmark::State& s) { EncodeTIFF(s, "base.tif", imageio::ioTIFF_ZIP, 8, 3, 1); }
void BM_EncodeTIFF_g4(benchmark::State& s) { EncodeTIFF(s, "page.tif", imageio::ioTIFF_G4FAX, 1, 1); }

void BM_DecodeTIFF_g4(benchmark::State& state) {
  Start();
  const std::string path = BenchFile("g4.tif");
  if (path.empty()) {
    state.SkipWithError("no Group 4 file: run bench/fax_vs_tiffcp.sh");
    return;
  }
  bench::TimeTIFFDecode(state, path);
}

BENCHMARK(BM_EncodeTIFF_lzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTIFF_zip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTIFF_zip_one_thread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTIFF_g4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTIFF_g4)->Unit(benchmark::kMillisecond);

}  // namespace
