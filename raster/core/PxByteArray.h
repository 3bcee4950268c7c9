// A growable byte buffer with a growth step, used to gather data sub-blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "raster/core/PxStream.h"

namespace raster {

class TPxByteArray {
 public:
  explicit TPxByteArray(int32_t initBlockSize);

  int32_t Size() const { return fSize; }
  // Grows or shrinks to v bytes; growing past 2^31-1 bytes raises std::length_error.
  void SetSize(int64_t v);
  int32_t BlockSize() const { return fBlockSize; }
  void SetBlockSize(int32_t v) { fBlockSize = v > 0 ? v : 1; }
  uint8_t* Data() { return fData.get(); }
  const uint8_t* Data() const { return fData.get(); }
  int32_t Reserved() const { return fRSize; }

  void AddByte(uint8_t v);
  void Clear();
  // Appends up to count bytes read from stream (never more than it holds);
  // answers the bytes appended.
  int32_t AppendFromStream(TPxStream& stream, int64_t count);

 private:
  void Reserve(int64_t bytes, int32_t keep);

  std::unique_ptr<uint8_t[]> fData;
  int32_t fSize = 0;
  int32_t fRSize = 0;
  int32_t fBlockSize;
};

}  // namespace raster
