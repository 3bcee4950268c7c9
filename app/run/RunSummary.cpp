// Singular and plural texts, the skipped count only with skips (failed files and kept
// outputs), the collage's file only for a collage run, the space line only with a change in
// size.
#include "app/run/RunSummary.h"

#include <algorithm>

#include "foundation/localiser/Localiser.h"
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

TRunSummary SummariseRun(const TRunOutcome& o) {
  using foundation::FormatTranslated;
  TRunSummary summary;
  const std::string duration = FormatRunDuration(o.Seconds);
  // Files that failed and files whose existing output was kept are both skipped; only the
  // former are errors.
  const int32_t skipped = o.Skipped + o.Kept;
  if (skipped > 0)
    summary.CountLine = o.Processed == 1
                            ? FormatTranslated("%d image processed (%d skipped) in %s.", o.Processed, skipped, duration)
                            : FormatTranslated("%d images processed (%d skipped) in %s.", o.Processed, skipped, duration);
  else
    summary.CountLine = o.Processed == 1 ? FormatTranslated("%d image processed in %s.", o.Processed, duration)
                                         : FormatTranslated("%d images processed in %s.", o.Processed, duration);
  if (!o.CollageFile.empty()) summary.OutputLine = FormatTranslated("Collage saved as \"%s\".", o.CollageFile);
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
    summary.SpaceLine = o.SpaceAfter < o.SpaceBefore
                            ? FormatTranslated("Space saved: %s (-%f%%)", foundation::FormatByteSize(change), percent)
                            : FormatTranslated("Space gained: %s (+%f%%)", foundation::FormatByteSize(change), percent);
  }
  return summary;
}

}  // namespace app
