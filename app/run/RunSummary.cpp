// Singular and plural texts, the skipped count only with skips (failed files and kept
// outputs), the collage's file only for a collage run, the space line only with a change in
// size.
#include "app/run/RunSummary.h"

#include <algorithm>

#include "foundation/localiser/Localiser.h"
#include "foundation/log/CustomLog.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/strings/TextUtils.h"

namespace app {

std::string FormatRunDuration(int64_t seconds) {
  seconds = std::max<int64_t>(seconds, 1);
  return foundation::SafeFormat("%.2d:%.2d:%.2d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::string TRunSummary::Text() const {
  std::string text = CountLine;
  for (const std::string* line : {&OutputLine, &Problems, &SpaceLine})
    if (!line->empty()) text += "\n" + *line;
  return text;
}

namespace {

using foundation::TT;

// A line of the summary in both texts.
template <class... TArgs>
foundation::TLogText Line(std::string_view format, const TArgs&... args) {
  return foundation::FormatLogText(foundation::TranslatedLogText(format), args...);
}

}  // namespace

TRunSummary SummariseRun(const TRunOutcome& o) {
  TRunSummary summary;
  const std::string duration = FormatRunDuration(o.Seconds);
  // Files that failed and files whose existing output was kept are both skipped; only the
  // former are errors.
  const int32_t skipped = o.Skipped + o.Kept;
  if (skipped > 0)
    summary.LogLines.push_back(o.Processed == 1
                                   ? Line(TT("%d image processed (%d skipped) in %s."), o.Processed, skipped, duration)
                                   : Line(TT("%d images processed (%d skipped) in %s."), o.Processed, skipped, duration));
  else
    summary.LogLines.push_back(o.Processed == 1 ? Line(TT("%d image processed in %s."), o.Processed, duration)
                                                : Line(TT("%d images processed in %s."), o.Processed, duration));
  summary.CountLine = summary.LogLines.back().Localised;
  if (!o.CollageFile.empty()) {
    summary.LogLines.push_back(Line(TT("Collage saved as \"%s\"."), o.CollageFile));
    summary.OutputLine = summary.LogLines.back().Localised;
  }
  if (o.Skipped > 0 || o.Errors) {
    summary.Problems = foundation::TranslateText("There were errors, check details for more information.");
    summary.ExitCode = kExitErrors;
  } else if (o.Warnings) {
    summary.Problems = foundation::TranslateText("There were warnings, check details for more information.");
    summary.ExitCode = kExitWarnings;
  }
  if (o.Processed > 0 && o.SpaceBefore > 0 && o.SpaceAfter != o.SpaceBefore) {
    const int64_t change = o.SpaceAfter < o.SpaceBefore ? o.SpaceBefore - o.SpaceAfter : o.SpaceAfter - o.SpaceBefore;
    const double percent = std::max(0.01, double(change) * 100.0 / double(o.SpaceBefore));
    summary.LogLines.push_back(o.SpaceAfter < o.SpaceBefore
                                   ? Line(TT("Space saved: %s (-%f%%)"), foundation::FormatByteSize(change), percent)
                                   : Line(TT("Space gained: %s (+%f%%)"), foundation::FormatByteSize(change), percent));
    summary.SpaceLine = summary.LogLines.back().Localised;
  }
  return summary;
}

}  // namespace app
