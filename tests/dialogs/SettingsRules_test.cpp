// The settings dialog's rules without windows: the thread list's item of a stored value, the
// import's outcome of a merge and its message, and the copy that replaces a profiles file only
// when it is complete.
#include "dialogs/SettingsRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TestSupport.h"

namespace {

using namespace dialogs;

TEST(SettingsRules, ThreadValuesOutsideTheListShowAuto) {
  struct Case {
    int Threads, Items, Index;
  };
  for (const Case& c : {Case{0, 9, 0}, Case{-1, 9, 0}, Case{-2147483647, 9, 0}, Case{9, 9, 0}, Case{12, 9, 0},
                        Case{1, 9, 1}, Case{8, 9, 8}, Case{1, 1, 0}})
    EXPECT_EQ(ThreadsItemIndex(c.Threads, c.Items), c.Index) << c.Threads << " of " << c.Items;
}

TEST(SettingsRules, AMergeReportsFailureNothingOrTheNumberAdded) {
  EXPECT_EQ(MergeOutcome(-1), TImportOutcome::ioFailed);
  EXPECT_EQ(MergeOutcome(0), TImportOutcome::ioNothing);
  EXPECT_EQ(MergeOutcome(3), TImportOutcome::ioMerged);
  EXPECT_STREQ(ImportMessage(TImportOutcome::ioFailed), "Importing failed.");
  EXPECT_STREQ(ImportMessage(TImportOutcome::ioNothing), "No profiles have been imported.");
  EXPECT_STREQ(ImportMessage(TImportOutcome::ioMerged), "%d profiles have been imported.");
}

TEST(SettingsRules, AProfilesCopyThatCannotBeReadLeavesTheTargetAsItWas) {
  testsupport::ScratchDir dir;
  const std::string source = dir.File("source.ini"), target = dir.File("target.ini");
  std::ofstream(target, std::ios::binary) << "[Old]\r\n";
  const std::vector<uint8_t> old = testsupport::ReadFileBytes(target);
  EXPECT_FALSE(CopyProfilesFile(dir.File("missing.ini"), target));
  EXPECT_FALSE(CopyProfilesFile(dir.Path().string(), target));  // a folder
  EXPECT_EQ(testsupport::ReadFileBytes(target), old);
  std::ofstream(source, std::ios::binary) << "[New]\r\nWidth=1\r\n";
  EXPECT_TRUE(CopyProfilesFile(source, target));
  EXPECT_EQ(testsupport::ReadFileBytes(target), testsupport::ReadFileBytes(source));
  EXPECT_EQ(testsupport::FilesStartingWith(dir.Path().string(), "target.ini.tmp").size(), 0u);
}

}  // namespace
