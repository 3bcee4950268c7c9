// The shared shape of a processing-object operation: enter the frame (format
// check and rectangle), run the body, leave the frame and finish the work.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "raster/core/ImageProc.h"
#include "raster/core/PxBitmap.h"

namespace raster {

// The rectangle an operation works on: columns [x1, x2), rows [y1, y2).
struct TPxFrameRect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Runs body(bitmap, rect) inside the frame of Proc. False (and nothing done)
// when the frame refuses the raster. The body's rows are released before the
// frame ends, so file-backed rasters keep the last row written.
template <class Body>
bool PxRunInFrame(TImageProc& Proc, TPxPixelFormatSet allowed, const std::string& caption, Body&& body) {
  TPxFrameRect r;
  TPxBitmap* bitmap = nullptr;
  TPxMask* mask = nullptr;
  if (!Proc.BeginImageProcessing(allowed, r.x1, r.y1, r.x2, r.y2, caption, bitmap, mask) || !bitmap) return false;
  body(*bitmap, r);
  bitmap->ReleaseScanline();
  Proc.EndImageProcessing(bitmap, mask);
  Proc.DoFinishWork();
  return true;
}

// The undo caption of an operation, printf style ("Colorize %d, %d, %f").
inline std::string PxCaption(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string PxCaption(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The processing object's progress as a plain per-cent callback (empty when none is set).
inline TPxProgressEvent PxProgressOf(TImageProc& Proc) {
  if (!Proc.OnProgress) return {};
  return [&Proc](void*, int32_t percent) { Proc.OnProgress(&Proc, percent); };
}

}  // namespace raster
