// The processing object: carries the image operations on an attached raster
// inside one frame (format check with automatic conversion, the rectangle to
// work on, end-of-operation notification), and the grey weights of the module.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "raster/core/PxBitmap.h"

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

// Swaps the corners so that x1 <= x2 and y1 <= y2.
inline void OrderRect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
}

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
  // Attaches a raster the caller keeps (nullptr: none); an owned raster is freed. The undo
  // and redo steps belong to the raster they were taken of: another raster drops them.
  void SetAttachedPxBitmap(TPxBitmap* Bitmap);

  bool AutoConvertFormat = true;
  TColor Background = 0;  // colour of areas an operation uncovers
  // Save an undo step before each operation (the batch engine's processors leave it off).
  bool AutoUndo = false;
  // The undo store: at most UndoLimit steps (0: none kept), each a copy of the raster with
  // its alpha plane, held where UndoLocation says (a temporary file by default). Lowering
  // the limit drops the oldest steps beyond it at once.
  int32_t UndoLimit() const { return fUndoLimit; }
  void SetUndoLimit(int32_t Limit);
  TPxLocation UndoLocation = pxFile;
  TPxProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

  // ---- undo and redo (index 0 is the oldest step of each list)
  bool CanUndo() const { return !fUndo.empty(); }
  bool CanRedo() const { return !fRedo.empty(); }
  int32_t UndoCount() const { return int32_t(fUndo.size()); }
  int32_t RedoCount() const { return int32_t(fRedo.size()); }
  // The caption a step was saved with ("" outside the list).
  std::string UndoCaption(int32_t Index) const;
  std::string RedoCaption(int32_t Index) const;
  // Saves the raster as the newest undo step (the oldest goes beyond UndoLimit) and empties
  // the redo list, as a new change makes what was undone unreachable. False, with nothing
  // changed, without a raster, with UndoLimit 0 or when the copy finds no storage.
  bool SaveUndo() { return SaveUndoCaptioned(""); }
  bool SaveUndoCaptioned(std::string_view Caption);
  // Drops the newest undo step; all of them.
  void ClearUndo();
  void ClearAllUndo();
  // Goes back one step: the raster as it is becomes the newest redo step and the newest undo
  // step is put back into the raster (the attached raster object stays the same). UndoAt goes
  // back until the step at Index is put back. Then Update and DoFinishWork; false (nothing
  // done) when there is no such step.
  bool Undo();
  bool UndoAt(int32_t Index);
  // The mirror images on the redo list: SaveRedo keeps the redo list's other steps.
  bool SaveRedo() { return SaveRedoCaptioned(""); }
  bool SaveRedoCaptioned(std::string_view Caption);
  void ClearRedo();
  void ClearAllRedo();
  bool Redo();
  bool RedoAt(int32_t Index);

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
  struct TStep {
    std::unique_ptr<TPxBitmap> Image;
    std::string Caption;
  };
  // A copy of the raster as a step; Image empty when it found no storage.
  TStep Snapshot(std::string_view Caption) const;
  bool Push(std::vector<TStep>& List, std::string_view Caption);
  // Drops the oldest steps of the list beyond Keep.
  static void Trim(std::vector<TStep>& List, int32_t Keep);
  // Moves the raster to the other list and the newest step of From into the raster.
  bool StepBack(std::vector<TStep>& From, std::vector<TStep>& To);
  // StepBack until the step at Index of From is in the raster, then Update and DoFinishWork.
  bool WalkBack(std::vector<TStep>& From, std::vector<TStep>& To, int32_t Index);

  std::unique_ptr<TPxBitmap> fOwnedBitmap;
  TPxBitmap* fPxBitmap = nullptr;
  std::vector<TStep> fUndo, fRedo;
  int32_t fUndoLimit = 1;
};

}  // namespace raster
