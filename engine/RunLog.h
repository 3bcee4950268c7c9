// The block of settings lines a run writes before its loop starts, and the mode name that
// the renaming mask's %rm shows.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/ProfileEnums.h"

namespace engine {

class TPicVorpex;
struct TRunState;

// The English name of a resize mode ("Fit", "Stretch", "Center", "Crop", "Seam Carving");
// empty for a value outside the enumeration.
std::string_view ResizeModeName(foundation::E_ResizeMode Mode);

// Owner thread, not in preview, before the loop starts: sets Run.ModeStr and writes the
// settings of the run, from "Available threads" to "--- Processing ---" and the number of
// files. RequestedThreads is the caller's thread count before Execute fixed it (0: automatic).
void LogRunSettings(TPicVorpex& Worker, TRunState& Run, int32_t RequestedThreads);

}  // namespace engine
