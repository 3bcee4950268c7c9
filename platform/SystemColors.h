// The window system's colours: a colour value with the top byte $FF names
// system colour (value & $FF), which has a classic default RGB value here.
#pragma once

#include <cstdint>

namespace platform {

constexpr bool IsSystemColor(int32_t color) { return (uint32_t(color) & 0xFF000000u) == 0xFF000000u; }
// The $00BBGGRR value of a system colour index (0 for an unknown index).
int32_t SystemColorRGB(uint32_t index);

}  // namespace platform
