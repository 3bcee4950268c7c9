// The summary of a finished run as the main window shows, logs and prints it, and the exit
// code it gives the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/log/CustomLog.h"

namespace app {

// Exit codes of the process.
inline constexpr int kExitClean = 0;      // a clean run, or no run
inline constexpr int kExitErrors = 1;     // the last run had errors
inline constexpr int kExitWarnings = 2;   // the last run had warnings only
inline constexpr int kExitRunFailed = 3;  // the command line's "run" did not complete

struct TRunOutcome {
  int32_t Processed = 0;
  int32_t Skipped = 0;  // the worker's error count
  int64_t Seconds = 0;  // the run's duration
  bool Errors = false;
  bool Warnings = false;
  int64_t SpaceBefore = 0;
  int64_t SpaceAfter = 0;
  int32_t Kept = 0;  // files whose existing output the overwrite rule or answer kept
  std::string CollageFile{};  // the collage a collage run wrote; empty otherwise
};

struct TRunSummary {
  std::string CountLine;  // "N images processed in hh:nn:ss." (logged)
  std::string Problems;   // the errors or warnings sentence; empty when none
  std::string SpaceLine;  // "Space saved: ..." (logged); empty when none
  std::string OutputLine;  // where a collage was written (logged); empty for other runs
  // The logged lines (count, collage, space) in English and in the user's language.
  std::vector<foundation::TLogText> LogLines;
  int ExitCode = kExitClean;
  // The lines joined by line breaks, as the progress window shows them.
  std::string Text() const;
};

// "hh:nn:ss", at least "00:00:01".
std::string FormatRunDuration(int64_t seconds);
// Texts in the current language.
TRunSummary SummariseRun(const TRunOutcome& outcome);

}  // namespace app
