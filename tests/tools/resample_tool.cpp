// resample_tool: resizes a binary PPM (P6, maxval 255) with the raster
// resampler and writes a binary PPM; used by the benchmark scripts and by hand.
//   resample_tool IN.ppm OUT.ppm WIDTH HEIGHT [FILTER] [--threads N]
// WIDTH and HEIGHT follow ResampleTo (-1 keeps the aspect ratio, 0 the side);
// FILTER is a value name such as rfLanczos3 (default). Prints the resize time
// in milliseconds on stderr. Exit 0 on success, 1 on any failure.
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/mman.h>
#include <unistd.h>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "raster/core/PxBitmap.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxRasterThreads.h"
#include "raster/resample/PxResample.h"

using namespace raster;

namespace {

// Reads the next header number of a PNM file, skipping white space and comments.
bool HeaderNumber(std::istream& in, int64_t& value) {
  int c = in.get();
  while (c != EOF && (std::isspace(c) || c == '#')) {
    if (c == '#')
      while (c != EOF && c != '\n') c = in.get();
    c = in.get();
  }
  value = 0;
  int digits = 0;
  while (c != EOF && std::isdigit(c) && digits < 10) {
    value = value * 10 + (c - '0');
    ++digits;
    c = in.get();
  }
  return digits > 0 && c != EOF && std::isspace(c);
}

// Red-green-blue pixels to blue-green-red and back (the same exchange).
void SwapRedBlue(const uint8_t* from, uint8_t* to, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    to[3 * i] = from[3 * i + 2];
    to[3 * i + 1] = from[3 * i + 1];
    to[3 * i + 2] = from[3 * i];
  }
}

// A fresh pixel block is mapped page by page as it is first written; large
// pages make that a few dozen faults instead of thousands (a hint only).
void PreferHugePages(TPxBitmap& b) {
  uint8_t* block = b.Memory();
  if (!block) return;
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + uintptr_t(b.Size())) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool ReadPpm(const char* path, TPxBitmap& b, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  int64_t w = 0, h = 0, maxval = 0;
  if (!in) error = "cannot open the input";
  else if (!in.read(magic, 2) || magic[0] != 'P' || magic[1] != '6' || !HeaderNumber(in, w) || !HeaderNumber(in, h) ||
           !HeaderNumber(in, maxval) || maxval != 255)
    error = "not a binary PPM with maxval 255";
  else if (!PxWithinDecodeLimits(w, h)) error = "image size outside the limits";
  else if (!b.Allocate(int32_t(w), int32_t(h), px24RGB)) error = "no memory for the image";
  if (!error.empty()) return false;
  PreferHugePages(b);
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int32_t y = 0; y < int32_t(h) && error.empty(); ++y) {
    if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size()))) error = "the input is truncated";
    else SwapRedBlue(row.data(), b.GetScanline(y), size_t(w));
  }
  b.ReleaseScanline();
  return error.empty();
}

bool WritePpm(const char* path, TPxBitmap& b) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
  std::vector<uint8_t> row(size_t(b.Width()) * 3);
  for (int32_t y = 0; y < b.Height(); ++y) {
    SwapRedBlue(b.GetScanline(y), row.data(), size_t(b.Width()));
    out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  }
  b.ReleaseScanline();
  out.flush();
  return bool(out);
}

int Fail(const std::string& reason) {
  std::cerr << "resample_tool: " << reason << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Fail("usage: resample_tool IN.ppm OUT.ppm WIDTH HEIGHT [FILTER] [--threads N]");
  TResampleFilter filter = rfLanczos3;
  for (int i = 5; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      SetRasterThreadLimit(std::atoi(argv[++i]));
    } else if (!ResampleFilterFromName(argv[i], filter)) {
      return Fail(std::string("unknown filter ") + argv[i]);
    }
  }
  TPxBitmap source, target;
  std::string error;
  if (!ReadPpm(argv[1], source, error)) return Fail(error);
  const auto start = std::chrono::steady_clock::now();
  if (!ResampleTo(source, target, std::atoi(argv[3]), std::atoi(argv[4]), filter)) return Fail("cannot resize");
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::cerr << "resize " << ms << " ms\n";
  if (!WritePpm(argv[2], target)) return Fail("cannot write the output");
  return 0;
}
