// zlib compression (zlib's stream format, level 9) of the writer's streams, fed piece by
// piece so an image never needs its whole raw data in memory.
#pragma once

#include <cstdint>
#include <span>

#include <zlib.h>

#include "raster/core/PxStream.h"

namespace pdf {

class TPdfDeflater {
 public:
  // Compressed bytes go to Dest at its position. Raises EPdfError with zlib's message.
  explicit TPdfDeflater(raster::TPxStream& Dest);
  ~TPdfDeflater();
  TPdfDeflater(const TPdfDeflater&) = delete;
  TPdfDeflater& operator=(const TPdfDeflater&) = delete;

  void Add(std::span<const uint8_t> Bytes);
  // Ends the zlib stream; answers the compressed bytes written in all.
  int64_t Finish();

 private:
  void Run(int flush);

  raster::TPxStream& fDest;
  z_stream fZ{};
  int64_t fWritten = 0;
};

}  // namespace pdf
