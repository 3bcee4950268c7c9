// The bytes of a stream from its position to its end, read into memory for the
// decoders that work on whole buffers (system decoders, camera raw, metafiles).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/core/PxStream.h"

namespace imageio {

// The rest of the stream, leaving the position at its end; nullopt when it is
// larger than the decode limits allow for one block or cannot be read.
std::optional<std::vector<uint8_t>> ReadStreamRest(raster::TPxStream& Stream);

// The rest of a stream as one block of memory for reading: a view of a memory stream's own
// bytes (no copy), else a copy, a large one in pooled blocks whose pages are in memory already.
class TPxStreamRest {
 public:
  TPxStreamRest() = default;
  TPxStreamRest(const TPxStreamRest&) = delete;
  TPxStreamRest& operator=(const TPxStreamRest&) = delete;
  TPxStreamRest(TPxStreamRest&& Other) noexcept;
  TPxStreamRest& operator=(TPxStreamRest&& Other) noexcept;
  ~TPxStreamRest();
  std::span<const uint8_t> Bytes() const { return fBytes; }

  // As ReadStreamRest, but a failing stream raises its error.
  static std::optional<TPxStreamRest> Read(raster::TPxStream& Stream);

 private:
  std::span<const uint8_t> fBytes;
  void* fBlock = nullptr;  // the copy, when there is one
};

}  // namespace imageio
