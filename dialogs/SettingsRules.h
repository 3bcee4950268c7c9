// The settings dialog's rules that need no window: the thread list's item of a stored value,
// the profile import's outcome and its message, and the device-tagging program's place.
#pragma once

#include <string>

namespace dialogs {

// The thread list's item of a stored Threads value: the value itself when it is above 0 and
// below the item count, else 0 ("Auto").
int ThreadsItemIndex(int threads, int itemCount);

// What an import did: the copy or merge failed, merged nothing, or brought profiles in.
enum class TImportOutcome { ioFailed, ioNothing, ioReplaced, ioMerged };
// The outcome of a merge that answered added (-1 on failure).
TImportOutcome MergeOutcome(int added);
// The English message of the outcome ("%d" stands for the number merged); empty: none.
const char* ImportMessage(TImportOutcome outcome);

// The device-tagging program beside the program.
inline constexpr const char* kTagDeviceProgram = "tarnowell-tagdevice";

// Copies source over target through a temporary file beside it: the target is replaced only
// by a complete copy, else it stays as it was (a profiles file larger than an INI may be fails).
bool CopyProfilesFile(const std::string& source, const std::string& target);

}  // namespace dialogs
