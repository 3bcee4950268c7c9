// The cost of decoding apart: a 24-megapixel camera raw file (a DNG made here) developed by
// LibRaw in this process and in a child, and a small metafile drawn both ways. The figure to
// watch is the ratio of the two raw decodes (apart within 5% of in process); three runs each.
#include <benchmark/benchmark.h>

#include <atomic>

#include "imageio/ImageIO.h"
#include "imageio/ImageIOModule.h"
#include "imageio/ImageParams.h"
#include "imageio/PxCameraRaw.h"
#include "imageio/PxIsolatedDecode.h"
#include "imageio/PxMetafile.h"
#include "platform/IsolatedRun.h"
#include "tests/imageio/DngBytes.h"
#include "tests/imageio/WmfBytes.h"

using namespace imageio;

namespace {

const std::vector<uint8_t>& RawFile() {
  static const std::vector<uint8_t> dng = dngtest::MakeDng(6000, 4000);
  return dng;
}

void DecodeRaw(benchmark::State& state, bool apart) {
  if (!CameraRawAvailable()) return state.SkipWithError("built without LibRaw");
  const std::vector<uint8_t>& dng = RawFile();
  platform::SetDecoderIsolation(apart);
  for (auto _ : state) {
    raster::TPxMemStream stream(dng);
    raster::TPxBitmap bitmap;
    TImageParams params;
    params.SetRAW_QuickInterpolate(false);
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxDecodeArgs args{stream, &bitmap, params, progress, false};
    DecodeCameraRawStream(args);
    if (aborting.load() || bitmap.Width() != 6000) return state.SkipWithError("the raw file did not decode");
    benchmark::DoNotOptimize(bitmap.GetScanline(2000));
  }
  platform::SetDecoderIsolation(true);
}

// What running apart adds around a decode, alone: a "decode" that only fills a 24-megapixel
// raster, in process and apart (a child, its answer, the parent's copy). The difference of the
// two is the cost the camera-raw figures carry, measured without LibRaw's own spread.
void AnswerRaster(benchmark::State& state, bool apart) {
  const std::vector<uint8_t> source(4096, 1);
  platform::SetDecoderIsolation(apart);
  for (auto _ : state) {
    raster::TPxMemStream stream(source);
    raster::TPxBitmap bitmap;
    TImageParams params;
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    DecodeApart("test", stream, &bitmap, params, progress, true,
                [](raster::TPxStream&, raster::TPxBitmap* Bitmap, TImageParams&, codecs::TProgressRec& Progress) {
                  if (!Bitmap->Allocate(6000, 4000, raster::px24RGB)) return Progress.Abort();
                  Bitmap->FillBytes(0x5A);
                });
    if (aborting.load() || bitmap.Width() != 6000) return state.SkipWithError("the raster did not come back");
    benchmark::DoNotOptimize(bitmap.GetScanline(2000));
  }
  platform::SetDecoderIsolation(true);
}

void DrawMetafile(benchmark::State& state, bool apart) {
  if (!MetafileRenderingAvailable()) return state.SkipWithError("built without libwmf");
  const std::vector<uint8_t> wmf =
      wmftest::TWmfBytes().Window(400, 300).Rect(100, 100, 300, 200, 255, 0, 0).Bytes(0, 0, 400, 300);
  ImageIOStartup();
  platform::SetDecoderIsolation(apart);
  for (auto _ : state) {
    raster::TPxMemStream stream(wmf);
    TImageIO io;
    ImportMetafile(io, stream, -1, -1, true);
    if (io.Aborting()) return state.SkipWithError("the metafile did not draw");
  }
  platform::SetDecoderIsolation(true);
}

}  // namespace

// Apart first: LibRaw's OpenMP threads do not survive into a child made after the in-process
// run made them in this process.
BENCHMARK_CAPTURE(DecodeRaw, apart, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK_CAPTURE(DecodeRaw, in_process, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK_CAPTURE(AnswerRaster, apart, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK_CAPTURE(AnswerRaster, in_process, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK_CAPTURE(DrawMetafile, apart, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DrawMetafile, in_process, false)->Unit(benchmark::kMillisecond)->UseRealTime();
