// Row access for operations that read many rows of one raster while writing
// another: stable row addresses in memory, a small cache of row copies in a file.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/core/PxAccessScope.h"
#include "raster/core/PxBitmap.h"

namespace raster {

// Read-only rows of a raster that stay valid together. With memory or bitmap
// storage the rows are the raster's own; with file storage they are copies in a
// direct-mapped cache of at least rowsWanted rows (a row stays valid until a
// row rowsWanted or more rows away is asked for). The raster must not be
// written while the reader lives.
class TPxRowReader {
 public:
  TPxRowReader(TPxBitmap& bitmap, int32_t rowsWanted);
  ~TPxRowReader();
  TPxRowReader(const TPxRowReader&) = delete;
  TPxRowReader& operator=(const TPxRowReader&) = delete;

  // Row y, 0 = top; y must lie in 0 .. Height - 1.
  const uint8_t* Row(int32_t y) { return fDirect.empty() ? Cached(y) : fDirect[size_t(y)]; }
  // The rows are the raster's own: any number of threads may read them at once.
  bool Shared() const { return !fDirect.empty(); }

 private:
  const uint8_t* Cached(int32_t y);

  TPxBitmap& fBitmap;
  TPxAccessScope fReadOnly;
  std::vector<const uint8_t*> fDirect;
  std::vector<uint8_t> fCache;
  std::vector<int32_t> fTags;
  int32_t fSlots = 0;
};

// Bytes holding the pixels of one row (Width x BitCount rounded up to bytes).
inline int64_t PxRowDataBytes(const TPxBitmap& b) { return (int64_t(b.Width()) * b.BitCount() + 7) / 8; }

// A new empty raster that keeps the storage policy of model (its MinFileSize).
inline void PxLikeStorage(TPxBitmap& target, const TPxBitmap& model) { target.SetMinFileSize(model.MinFileSize()); }

}  // namespace raster
