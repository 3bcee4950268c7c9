// The timed loop of a TIFF decode through the image I/O object, the file type given (content
// detection is not timed): shared by the reading and the fax benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/formats/PxFileFormats.h"

namespace bench {

inline void TimeTIFFDecode(benchmark::State& state, const std::string& path) {
  static const bool started = [] {
    imageio::ImageIOStartup();
    return true;
  }();
  (void)started;
  for (auto _ : state) {
    imageio::TImageIO io;
    io.LoadFromFileFormat(path, imageio::pxftTIFF);
    if (io.Aborting() || io.PxBitmap()->IsEmpty()) {
      state.SkipWithError("the file did not decode");
      return;
    }
    benchmark::DoNotOptimize(io.PxBitmap()->GetScanline(0));
  }
}

}  // namespace bench
