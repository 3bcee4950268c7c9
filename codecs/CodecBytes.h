// Little-endian field access and padded reads shared by the byte-oriented
// codecs (BMP, icons, PCX, Targa), and room reserved in memory streams.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "raster/core/PxStream.h"

namespace codecs {

// A memory stream gets room for `bytes` more than it holds at once rather than by repeated
// growth (untouched room costs no memory); other streams are left as they are.
inline void ReserveRoom(raster::TPxStream& stream, int64_t bytes) {
  if (auto* memory = dynamic_cast<raster::TPxMemoryStream*>(&stream); memory != nullptr && bytes > 0)
    memory->Bytes().reserve(size_t(memory->Size() + bytes));
}

// Formats with one transparent colour (GIF, palette PNG) show a pixel when it is at least
// half opaque: alpha below this is the transparent entry, above it the pixel's own colour.
inline constexpr uint8_t kShownAlpha = 128;

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reads up to Count bytes; the bytes a short stream does not give are 0.
// Answers the bytes read.
inline int64_t ReadPadded(raster::TPxStream& Stream, uint8_t* Dst, int64_t Count) {
  const int64_t got = std::max<int64_t>(Stream.Read(Dst, Count), 0);
  if (got < Count) std::memset(Dst + got, 0, size_t(Count - got));
  return got;
}

// The bytes from the position to the end of the stream (0 when past it).
inline int64_t BytesLeft(raster::TPxStream& Stream) {
  return std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
}

}  // namespace codecs
