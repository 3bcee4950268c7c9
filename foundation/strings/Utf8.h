// UTF-8 to code points and back, for the foundation's routines that count
// characters (the codec itself lives in the platform layer).
#pragma once

#include "platform/Utf8.h"

namespace foundation {
using platform::FromUtf32;
using platform::ToUtf32;
}  // namespace foundation
