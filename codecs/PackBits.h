// PackBits run-length coding (TIFF compression 32773, Photoshop RLE rows,
// DICOM RLE segments): one unpacker and one packer for every format using it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace codecs {

// Unpacks from Src[Pos..] into Dst until Dst is full or Src runs out: a count
// byte n, then n + 1 literal bytes (n 0..127) or one byte repeated 1 - n times
// (n -1..-127); -128 is a no-op. Pos moves past the bytes used; answers the
// bytes of Dst filled (the rest of Dst is left as it was).
size_t UnpackBits(std::span<const uint8_t> Src, size_t& Pos, std::span<uint8_t> Dst);

// Appends the coding of Row to Out: runs of 4 to 128 equal bytes as repeats,
// everything else in literal runs of at most 128 bytes.
void PackBitsAppend(std::span<const uint8_t> Row, std::vector<uint8_t>& Out);

}  // namespace codecs
