// The processing object: carries the image operations on an attached raster
// inside one frame (format check with automatic conversion, the rectangle to
// work on, end-of-operation notification), and the grey weights of the module.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "raster/PxBitmap.h"

namespace raster {

class TPxMask;

// Channel weights of grey levels: Grey := (R * Red + G * Green + B * Blue) div 100.
struct TPxGrayWeights {
  int32_t Red = 21, Green = 71, Blue = 8;
};
// Set at module start-up (constant initialisation, before any code runs) and only read afterwards.
inline constinit TPxGrayWeights PxGrayWeights{21, 71, 8};

// The grey level of a packed 0x00RRGGBB colour with PxGrayWeights.
int32_t RGBToGrayLevel(uint32_t v);

// A colour value of the window system: 0x00BBGGRR.
using TColor = int32_t;
// Progress of a long operation: sender and per cent done.
using TPxProgressEvent = std::function<void(void* Sender, int32_t Percent)>;
using TNotifyEvent = std::function<void(void* Sender)>;

// A set of pixel formats, bit n for the format of ordinal n; empty = any format.
class TPxPixelFormatSet {
 public:
  constexpr TPxPixelFormatSet() = default;
  constexpr TPxPixelFormatSet(std::initializer_list<TPxPixelFormat> formats) {
    for (TPxPixelFormat f : formats) fBits = uint16_t(fBits | (1u << unsigned(f)));
  }
  constexpr bool Contains(TPxPixelFormat f) const { return (fBits >> unsigned(f)) & 1u; }
  constexpr bool Empty() const { return fBits == 0; }

 private:
  uint16_t fBits = 0;
};

class TImageProc {
 public:
  // A processor with an empty raster of its own.
  TImageProc();
  // A processor attached to Bitmap (which stays the caller's).
  explicit TImageProc(TPxBitmap* Bitmap);
  ~TImageProc();
  TImageProc(const TImageProc&) = delete;
  TImageProc& operator=(const TImageProc&) = delete;

  TPxBitmap* AttachedPxBitmap() const { return fPxBitmap; }
  // Attaches a raster the caller keeps (nullptr: none); an owned raster is freed.
  void SetAttachedPxBitmap(TPxBitmap* Bitmap);

  bool AutoConvertFormat = true;
  TColor Background = 0;  // colour of areas an operation uncovers
  TPxProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  // After an operation: shows the result where the raster is displayed (nothing
  // to do with only a raster attached).
  void Update();
  // OnProgress(100), then OnFinishWork; every operation that passed its frame calls it last.
  void DoFinishWork();
  // False without a raster; otherwise CheckFormat.
  bool MakeConsistentBitmap(TPxPixelFormatSet allowed);
  // True when the raster's format is allowed or was converted to an allowed one.
  bool CheckFormat(TPxPixelFormatSet allowed);

  // The operation frame: format check, then the rectangle [x1, x2) x [y1, y2)
  // to work on in ProcBitmap, and the selection mask (nullptr: everything).
  bool BeginImageProcessing(TPxPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                            std::string_view OpName, TPxBitmap*& ProcBitmap, TPxMask*& mask);
  void EndImageProcessing(TPxBitmap* ProcBitmap, TPxMask* mask);
  // The same for operations that only read the raster.
  bool BeginImageAnalysis(TPxPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                          TPxBitmap*& ProcBitmap, TPxMask*& mask);
  void EndImageAnalysis(TPxBitmap* ProcBitmap, TPxMask* mask);

 private:
  bool BeginFrame(TPxPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                  TPxBitmap*& ProcBitmap, TPxMask*& mask);
  bool ConvertTo(TPxPixelFormat f);

  std::unique_ptr<TPxBitmap> fOwnedBitmap;
  TPxBitmap* fPxBitmap = nullptr;
};

}  // namespace raster
