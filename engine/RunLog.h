// The block of settings lines a run writes before its loop starts, the mode name that the
// renaming mask's %rm shows, and the "Error processing" line of a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/profiles/ProfileEnums.h"

namespace engine {

class TImageItem;
class TPicVorpex;
struct TRunState;

// The English name of a resize mode ("Fit", "Stretch", "Center", "Crop", "Seam Carving");
// empty for a value outside the enumeration.
std::string_view ResizeModeName(foundation::E_ResizeMode Mode);

// Owner thread, not in preview, before the loop starts: sets Run.ModeStr and writes the
// settings of the run, from "Available threads" to "--- Processing ---" and the number of
// files. RequestedThreads is the caller's thread count before Execute fixed it (0: automatic).
void LogRunSettings(TPicVorpex& Worker, TRunState& Run, int32_t RequestedThreads);

// "Error processing \"%s\"" + Group + ": %s" with Path and Message (Group such as " (m1)",
// or empty): written to the debug trace first, then logged as an error of the item's task;
// the file counts as failed once more.
void LogProcessingError(TPicVorpex& Worker, const TImageItem& Item, std::string_view Group, const std::string& Path,
                        std::string_view Message);

}  // namespace engine
