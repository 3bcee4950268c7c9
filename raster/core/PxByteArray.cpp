// Growable byte buffer: reserves in steps of BlockSize, zero-filled.
#include "raster/core/PxByteArray.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace raster {

// Keeps a contiguous byte buffer whose reserve runs up to one block size ahead of its length.
// Appends go through SetSize, which alone decides when to move to a new block, and Clear starts
// again with a single empty block.
TPxByteArray::TPxByteArray(int32_t initBlockSize) : fBlockSize(initBlockSize > 0 ? initBlockSize : 1) { Clear(); }

void TPxByteArray::Reserve(int64_t bytes, int32_t keep) {
  if (bytes > INT32_MAX) throw std::length_error("TPxByteArray: size out of range");
  std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(bytes)]());
  if (keep > 0) std::memcpy(block.get(), fData.get(), size_t(keep));
  fData = std::move(block);
  fRSize = int32_t(bytes);
}

void TPxByteArray::SetSize(int64_t v) {
  if (v < 0) v = 0;
  if (v > INT32_MAX) throw std::length_error("TPxByteArray: size out of range");
  if (v > fRSize) {
    // With a block size of 10 and 10 bytes reserved, asking for 11 reserves 21.
    Reserve(std::min<int64_t>(v + fBlockSize, INT32_MAX), fSize);
  } else if (v < int64_t(fRSize) - fBlockSize) {
    Reserve(v + fBlockSize, int32_t(v));
  } else if (v > fSize) {
    // Bytes past fSize may be left from before a shrink, so they are zeroed again.
    std::memset(fData.get() + fSize, 0, size_t(v - fSize));
  }
  fSize = int32_t(v);
}

void TPxByteArray::AddByte(uint8_t v) {
  SetSize(int64_t(fSize) + 1);
  fData[size_t(fSize - 1)] = v;
}

void TPxByteArray::Clear() {
  fSize = 0;
  fData.reset();
  fRSize = 0;
  Reserve(fBlockSize, 0);
}

int32_t TPxByteArray::AppendFromStream(TPxStream& stream, int64_t count) {
  int64_t remaining = stream.Size() - stream.Position();
  count = std::min(count, remaining);
  if (count <= 0) return 0;
  int32_t start = fSize;
  SetSize(int64_t(start) + count);
  int64_t got = stream.Read(fData.get() + start, count);
  // A short read drops the unfilled tail.
  SetSize(int64_t(start) + got);
  return int32_t(got);
}

}  // namespace raster
