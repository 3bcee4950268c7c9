// Classic defaults of the system colours 0..30, as $00BBGGRR.
#include "platform/SystemColors.h"

#include <array>

namespace platform {
namespace {
// Holds the default colours by index and answers lookups with a bounds check; entry 13, 0xFF9933,
// is blue 0xFF, green 0x99 and red 0x33, while index 31 or above gives 0.
constexpr std::array<int32_t, 31> kSystemDefaults = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x544E43, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};
}  // namespace

int32_t SystemColorRGB(uint32_t index) { return index < kSystemDefaults.size() ? kSystemDefaults[index] : 0; }

}  // namespace platform
