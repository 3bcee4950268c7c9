// The program's own log files as the progress window sets them up: "Tarnowell.log" and the
// crash log in "Pemberlake" of the application-data folder, or in the custom log folder.
#pragma once

#include <string>
#include <string_view>

#include "foundation/log/CustomLog.h"

namespace foundation {

inline constexpr std::string_view kUnableToWriteLogFolder = "Unable to write log file in \"%s\".";

// Replaces the log's files by the main log (newest session first, at most 5,000 lines,
// written at close) and the crash log (rewritten after every line, English texts both).
// A non-empty logPath (environment references expanded) that can be created and written
// receives both; otherwise the answer is the message for the user, which also goes to the
// debug trace, and the files stay in the application-data folder. Empty when all is well.
std::string ConfigureApplicationLog(TCustomLog& log, std::string_view logPath);

}  // namespace foundation
