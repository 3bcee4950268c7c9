// Bob Jenkins' lookup3 hash (hashlittle, the little-endian byte variant), used to
// check the proof keys of protected translations.
#pragma once

#include <cstdint>
#include <span>

namespace foundation {

// The 32-bit hash of the bytes, started from initval; equal to lookup3's
// hashlittle(key, length, initval) on every machine.
uint32_t hashlittle(std::span<const uint8_t> key, uint32_t initval);

}  // namespace foundation
