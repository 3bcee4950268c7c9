// 24-bit colour rows of a px24RGB, px32RGB or px48RGB raster for the colour
// quantizer: one row is held at a time, wider formats are narrowed per row.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/core/PxBitmap.h"

namespace raster {

class TPxRgbRows {
 public:
  // Reads source with read-only access until destroyed.
  explicit TPxRgbRows(TPxBitmap& source);
  ~TPxRgbRows();
  TPxRgbRows(const TPxRgbRows&) = delete;
  TPxRgbRows& operator=(const TPxRgbRows&) = delete;

  static bool Supports(TPxPixelFormat f) { return f == px24RGB || f == px32RGB || f == px48RGB; }

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  // Row y (0 = top) as width colours; valid until the next call. nullptr outside.
  const TRGB* Row(int32_t y);
  // True when every pixel has equal red, green and blue in the source's own depth.
  bool AllGrey();

 private:
  bool RowGrey(const uint8_t* raw) const;

  TPxBitmap& fSource;
  TPxDataAccess fSavedAccess;
  TPxPixelFormat fFormat;
  int32_t fWidth = 0, fHeight = 0;
  int32_t fRow = -1;
  const TRGB* fData = nullptr;
  std::vector<TRGB> fBuffer;
};

}  // namespace raster
