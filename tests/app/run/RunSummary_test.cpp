// The summary of a run: singular and plural, the skipped count only with skips, the collage's
// file, the problems sentence with its exit code, and the space line with its percentage of at
// least 0.01.
#include "app/run/RunSummary.h"

#include <gtest/gtest.h>

namespace {

using namespace app;

TEST(RunSummary, CountsProblemsAndExitCodes) {
  struct TCase {
    TRunOutcome Outcome;
    std::string Text;
    int ExitCode;
  };
  const TCase cases[] = {
      {{1, 1, 3}, "1 image processed (1 skipped) in 00:00:03.\nThere were errors, check details for more information.", 1},
      {{0, 0, 0}, "0 images processed in 00:00:01.", 0},
      {{8, 0, 3725}, "8 images processed in 01:02:05.", 0},
      {{2, 0, 1, false, true}, "2 images processed in 00:00:01.\nThere were warnings, check details for more information.", 2},
      {{2, 0, 1, true, true}, "2 images processed in 00:00:01.\nThere were errors, check details for more information.", 1},
      // Outputs kept at the overwrite question are skipped, not errors; failed files add to them.
      {{1, 0, 1, false, false, 0, 0, 2}, "1 image processed (2 skipped) in 00:00:01.", 0},
      {{1, 1, 1, false, false, 0, 0, 2}, "1 image processed (3 skipped) in 00:00:01.\nThere were errors, check details for more information.", 1},
      // A collage run names the file it wrote.
      {{4, 0, 2, false, false, 0, 0, 0, "/home/u/Pictures/collage.jpg"},
       "4 images processed in 00:00:02.\nCollage saved as \"/home/u/Pictures/collage.jpg\".", 0},
  };
  for (const TCase& c : cases) {
    const TRunSummary summary = SummariseRun(c.Outcome);
    EXPECT_EQ(summary.Text(), c.Text);
    EXPECT_EQ(summary.ExitCode, c.ExitCode) << c.Text;
  }
}

TEST(RunSummary, SpaceSavedOrGainedWithItsShare) {
  EXPECT_EQ(SummariseRun({1, 0, 1, false, false, 100'000, 98'000}).SpaceLine, "Space saved: 1.95 KB (-2.00%)");
  EXPECT_EQ(SummariseRun({1, 0, 1, false, false, 10'000'000, 10'000'100}).SpaceLine, "Space gained: 100 bytes (+0.01%)");
  EXPECT_EQ(SummariseRun({1, 0, 1, false, false, 10'000'000, 9'999'900}).SpaceLine, "Space saved: 100 bytes (-0.01%)");
  EXPECT_EQ(SummariseRun({1, 0, 1, false, false, 1000, 1000}).SpaceLine, "");
  EXPECT_EQ(SummariseRun({0, 1, 1, false, false, 1000, 0}).SpaceLine, "");  // nothing processed
}

}  // namespace
