// The cost of decoding apart: a 24-megapixel camera raw file (a DNG made here) developed by
// LibRaw in this process and in a child, and a small metafile drawn both ways. The figure to
// watch is the ratio of the two raw decodes (apart within 5% of in process); three runs each.
//
// Where a decode apart spends its time besides LibRaw's own work, as measured on an 8-core
// guest of a paging-based hypervisor (medians; in process the decode takes 1.0-1.2 s):
// - Making the child: 6-12 ms from the fork to the child's first step.
// - Fresh memory. A new process has no memory of its own: every page LibRaw allocates (about
//   300 MB, in small pages) must be faulted in, and on this machine a page faulted in by a new
//   address space costs several microseconds more than in the long-lived process, whose heap
//   LibRaw reuses from one picture to the next. That is 60-150 ms of LibRaw's unpacking and
//   development, and no arrangement of ours reaches LibRaw's allocations. With huge pages for
//   the C library's heap (GLIBC_TUNABLES=glibc.malloc.hugetlb=1) both decodes run about twice
//   as fast (0.57 s in process, 1.0 s apart), and the difference stays.
// - The picture's way back. The child develops into memory shared with the parent, which keeps
//   it for the next child, so the pages are in memory already. They are small pages (shared
//   memory gets no huge pages here), and on this machine the first write to each small page
//   from a new address space costs about 5 us even when the page is mapped writable and in
//   memory (a second pass over the same 72 MB takes 4 ms): 80-100 ms for the child's copy,
//   against the process's own huge-page blocks. The parent reads the rows with pread into its
//   raster (20 ms), which touches no page table of its own; mapping the file and copying took
//   35-40 ms, and reading the child's memory with process_vm_readv about 400 ms. Fresh huge
//   pages in the child instead of the shared ones cost 10-120 ms, by what the host took back.
// Before that sharing the child wrote the picture into a fresh answer and developed into fresh
// memory, and the parent copied the file's bytes twice: 1.9 s apart against 1.2 s in process.
// Now 1.2-1.23 s apart against 1.05-1.07 s.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/params/ImageParams.h"
#include "imageio/system/PxCameraRaw.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "imageio/metafile/PxMetafile.h"
#include "platform/IsolatedRun.h"
#include "tests/imageio/DngBytes.h"
#include "tests/imageio/WmfBytes.h"

using namespace imageio;

namespace {

// The DNG written once to a file: the engine hands decoders file streams, and what a decode
// apart costs depends on where the bytes it hands the child lie.
const std::string& RawFile() {
  static const std::string path = [] {
    const std::vector<uint8_t> dng = dngtest::MakeDng(6000, 4000);
    const std::string name = (std::filesystem::temp_directory_path() / "tw-bench-24mp.dng").string();
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));
    return name;
  }();
  return path;
}

void DecodeRaw(benchmark::State& state, bool apart) {
  if (!CameraRawAvailable()) return state.SkipWithError("built without LibRaw");
  const std::string& dng = RawFile();
  platform::SetDecoderIsolation(apart);
  for (auto _ : state) {
    raster::TPxWideFileStream stream(dng, raster::TPxWideFileStream::fmOpenRead);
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
