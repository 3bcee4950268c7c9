// The crash report's data lines and page, and the removal of old crash logs by age and name.
#include "app/shell/CrashReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/profiles/VorpexSettings.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
namespace fs = std::filesystem;

// Covers the text built from a TCrashFacts, the page that names the report and its attachments,
// and the clean-up of old logs. The facts are filled in by hand, so the custom data can be
// compared as one whole string, order included. The clean-up runs on real files in a scratch
// folder whose modification times are set back.
TEST(CrashReport, TheDataLinesFollowTheWindowsStateInTheirOrder) {
  foundation::TVorpexSettings settings(true, "");
  settings.IncludeSubfolders = true;
  settings.Multithread = false;
  TCrashFacts facts;
  facts.Checksum = 0x00AB12CDu;
  facts.WinVer = "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)";
  facts.KernelVersion = "6.1 (Build 0)";
  facts.LaunchType = "normal";
  facts.ImageCount = 3;
  facts.Extensions = {".jpg", ".png"};
  facts.ProfileName = "Web";
  facts.Action = foundation::AC_Zip;
  facts.Settings = &settings;
  // The two object lines carry the texts of kLiveOpenFiles and kLiveThreads and not numbers; the
  // report of a real crash, in CrashRun_test.cpp, has digits there. The checksum keeps its leading
  // zeros, eight digits in all.
  const std::string expected = std::string("Checksum=00AB12CD\n") +
                               "WinVerString=Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)\n"
                               "Kernel Version=6.1 (Build 0)\nLaunch Type=normal\nImage Count=3\n"
                               "Extensions=.jpg .png\nProfile=Web\nAction=Zip\nGDI Objects=" +
                               platform::kLiveOpenFiles + "\nUSER Objects=" + platform::kLiveThreads +
                               "\nSubFolders=True\nRecreateFS=False\nSearchFrames=False\nShowPreview=False\n"
                               "Multithread=False\n";
  EXPECT_EQ(CrashCustomData(facts), expected);
}

// Empty facts still give their lines, with N/A as the value. The settings lines are dropped
// altogether when Settings is not set, which makes the USER Objects line the last one.
TEST(CrashReport, WithoutListProfileOrSettingsTheLinesSayNotAvailableOrAreLeftOut) {
  const std::string data = CrashCustomData(TCrashFacts{});
  for (const char* line : {"Checksum=N/A\n", "Image Count=N/A\n", "Extensions=N/A\n", "Profile=N/A\n", "Action=N/A\n"})
    EXPECT_NE(data.find(line), std::string::npos) << line << data;
  EXPECT_EQ(data.find("SubFolders="), std::string::npos) << data;
  EXPECT_TRUE(data.ends_with(std::string("USER Objects=") + platform::kLiveThreads + "\n")) << data;
}

TEST(CrashReport, EveryActionHasANameOnTheActionLine) {
  const std::pair<foundation::E_Action, const char*> cases[] = {
      {foundation::AC_Copies, "Copies"},  {foundation::AC_Original, "Original"}, {foundation::AC_Move, "Move"},
      {foundation::AC_Zip, "Zip"},        {foundation::AC_Pdf, "Pdf"},           {foundation::AC_Facebook, "Share"},
      {foundation::AC_Collage, "Collage"}};
  for (const auto& [action, name] : cases) EXPECT_EQ(CrashActionName(action), name);
  // A value outside the table gets a name too, so the Action line is not left empty.
  EXPECT_EQ(CrashActionName(foundation::E_Action(99)), "N/A");
}

// The report's name is the crash log's with ".log" replaced by "_report.txt". TodayOnly is set for
// the debug log alone; the crash log is attached whole.
TEST(CrashReport, TheReportLiesBesideTheCrashLogWhichItAttachesWithTodaysTraceOnly) {
  const platform::TCrashPage page = CrashPageFor("/d/Tarnowell_crash_PID42.log", "/d/Tarnowell_Debug.log", "A=b\n");
  EXPECT_EQ(page.ReportFile, "/d/Tarnowell_crash_PID42_report.txt");
  ASSERT_EQ(page.Attachments.size(), 2u);
  EXPECT_EQ(page.Attachments[0].Path, "/d/Tarnowell_crash_PID42.log");
  EXPECT_FALSE(page.Attachments[0].TodayOnly);
  EXPECT_EQ(page.Attachments[1].Path, "/d/Tarnowell_Debug.log");
  EXPECT_TRUE(page.Attachments[1].TodayOnly);
  EXPECT_EQ(page.CustomData, "A=b\n");
}

TEST(CrashReport, OldCrashLogsAndTheirReportsGoFromTheDayTheirAgeReachesTheLimitAndNothingElseGoes) {
  testsupport::ScratchDir dir;
  const std::time_t now = std::time(nullptr);
  const auto make = [&](const std::string& name, double days) {
    const std::string file = dir.File(name);
    std::ofstream(file) << "x";
    // The extra minute keeps a file on the old side of its limit. now is taken before the files
    // are made, so a file dated back by exactly 30 days would be a moment short of 30 days when
    // measured against now.
    const auto age = std::chrono::seconds(static_cast<long long>(days * 86400) + 60);
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
  };
  make("Tarnowell_crash_PID1.log", 30);
  make("TARNOWELL_CRASH.LOG", 31);
  make("Tarnowell_crash_PID2.log", 29);
  make("Tarnowell.log", 40);                    // not a crash log
  make("Tarnowell_crash_PID3_report.txt", 40);  // a report goes with the crash logs
  make("Tarnowell_crash_PID4_report.txt", 29);
  make("Tarnowell_crash_PID5.log.tmp123456", 40);  // a save cut short
  make("Tarnowell_crash_PID5.log.tmpx", 40);       // not one of ours
  make("Tarnowell_crash_PID6.txt", 40);
  make("Other_crash.log", 40);
  make("Other_crash_report.txt", 40);
  // A limit of 0 days switches the removal off: files up to 40 days old stay.
  EXPECT_EQ(DeleteOldCrashLogs(dir.Path().string(), 0, now), 0);
  // The four are PID1.log at exactly 30 days, the upper-case log at 31, the PID3 report and the
  // PID5 file whose ending after ".tmp" is digits. PID2 and PID4 are a day too young; the others
  // fail by name.
  EXPECT_EQ(DeleteOldCrashLogs(dir.Path().string(), 30, now), 4);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.Path())) left.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no fixed order, so they are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Other_crash.log", "Other_crash_report.txt", "Tarnowell.log",
                                            "Tarnowell_crash_PID2.log", "Tarnowell_crash_PID4_report.txt",
                                            "Tarnowell_crash_PID5.log.tmpx", "Tarnowell_crash_PID6.txt"}));
  // A folder that does not exist counts as nothing removed.
  EXPECT_EQ(DeleteOldCrashLogs(dir.File("missing"), 30, now), 0);
}

}  // namespace
