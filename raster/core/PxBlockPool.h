// Large pixel blocks mapped straight from the kernel, and the pool that keeps the blocks of
// finished pictures for the next ones instead of faulting in, zeroing and unmapping them again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace raster {

// A block of `bytes` (2 MiB and more) aligned to 2 MiB and marked for huge pages: an idle
// pooled block of at least that size (at most a quarter more) when there is one, else a
// fresh mapping. `mapped` answers the length to give back, `fresh` whether the block came
// straight from the kernel (all zero); a pooled block holds what its last user left.
// nullptr when nothing can be mapped.
void* PxMapLargeBlock(size_t bytes, size_t& mapped, bool& fresh);
// Gives a block back: kept idle while the idle blocks stay within the cap (the longest idle
// ones are unmapped to make room), unmapped otherwise.
void PxUnmapLargeBlock(void* base, size_t mapped);

// Unmaps every idle block and closes the files kept for decoders' children (when a run ends).
void PxBlockPoolTrim();
// Bytes held by idle blocks. They were written, so they count in the resident set.
int64_t PxBlockPoolIdleBytes();
// The most idle bytes kept: an eighth of the physical memory, at most 1 GiB. Values of 0
// and below restore that default; 1 keeps nothing.
int64_t PxBlockPoolCap();
void SetPxBlockPoolCap(int64_t bytes);

}  // namespace raster
