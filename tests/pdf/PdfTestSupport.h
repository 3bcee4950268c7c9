// Helpers of the PDF tests: a fixed clock, small rasters, and the independent tools
// (qpdf, poppler, ImageMagick) that judge the documents.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "raster/core/PxBitmap.h"

namespace pdftest {

// A broken-down local time.
inline std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// 2026-12-12 18:39:00 local time.
inline std::tm FixedClock() { return LocalTime(2026, 12, 12, 18, 39, 0); }

// Exit status of a shell command (-1 when it did not end normally).
inline int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard output (and, with stderr, standard error) of a shell command.
inline std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// qpdf's judgement: empty when the file passes "qpdf --check" without warnings.
inline std::string QpdfProblems(const std::string& path) {
  const std::string out = Output("qpdf --check '" + path + "'");
  if (out.find("No syntax or stream encoding errors found") != std::string::npos &&
      out.find("WARNING") == std::string::npos)
    return {};
  return out.empty() ? "qpdf gave no answer" : out;
}

// A raster of the format whose pixel (x, y) gets the bytes fill(x, y) writes.
template <class Fill>
std::unique_ptr<raster::TPxBitmap> MakeRaster(int32_t width, int32_t height, raster::TPxPixelFormat format,
                                              Fill fill) {
  auto bitmap = std::make_unique<raster::TPxBitmap>();
  bitmap->Allocate(width, height, format);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    for (int32_t x = 0; x < width; ++x) fill(row, x, y);
  }
  bitmap->ReleaseScanline();
  return bitmap;
}

}  // namespace pdftest
