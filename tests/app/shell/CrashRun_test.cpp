// The built program crashing: a segmentation fault sent to a running instance leaves a report
// with the program's checksum, its state and its crash log, without yesterday's debug trace.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/start/HandOver.h"
#include "app/start/InstanceLink.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs the built program offscreen for a scratch user, sends it SIGSEGV once its instance socket
// exists, and examines what it leaves in the application data folder. The process ID read from the
// report ties the pieces together: the names of the report and of the crash log must both contain
// it.
std::string ReadAll(const std::string& file) {
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(file);
  return {bytes.begin(), bytes.end()};
}

TEST(CrashRun, ASegmentationFaultLeavesAReportWithTheDataAndTheCrashLog) {
  if (!fs::exists(apptest::ProgramPath())) TW_SKIP_MISSING("tarnowell not built");
  testsupport::ScratchXdg xdg;
  const std::string folder = xdg.AppDataFolder();
  fs::create_directories(folder);
  const std::string trace = folder + "/Tarnowell_Debug.log";
  std::ofstream(trace) << "yesterday's trace";
  // Two days back is before today at whatever hour the test runs, so this trace must stay out of
  // the attachments.
  fs::last_write_time(trace, fs::file_time_type::clock::now() - std::chrono::hours(48));

  enginetest::TDriver program({}, {"QT_QPA_PLATFORM=offscreen"}, apptest::ProgramPath());
  ASSERT_TRUE(program.Started());
  const std::string socket = app::InstanceSocketPath(app::kInstanceMutexName);
  // Waiting for the socket file makes the signal meet an instance that has got this far in its
  // start, not one still loading.
  ASSERT_TRUE(apptest::SpinUntil([&] { return fs::exists(socket); })) << program.Output();
  program.Signal(SIGSEGV);
  EXPECT_EQ(program.Finish(testsupport::kHangLimit), -1);  // ended by the signal

  std::string reportFile, crashLog;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with("_report.txt")) reportFile = entry.path().string();
  }
  ASSERT_FALSE(reportFile.empty()) << program.Output();
  const std::string report = ReadAll(reportFile);
  std::smatch pid;
  // The match refers into report, so that string must stay alive and unchanged as long as pid is
  // used.
  ASSERT_TRUE(std::regex_search(report, pid, std::regex("\nProcess ID=([0-9]+)\n"))) << report;
  EXPECT_EQ(fs::path(reportFile).filename().string(), "Tarnowell_crash_PID" + pid[1].str() + "_report.txt");
  EXPECT_NE(report.find("\nException=Signal 11 (SIGSEGV)\n"), std::string::npos) << report;
  // The program was started without images, hence a count of 0 and no extensions. The thread count
  // must begin with a digit from 1 to 9, since a running process has at least one thread. A dot
  // does not match a line break, so each pattern stays on its own line.
  EXPECT_TRUE(
      std::regex_search(report, std::regex("\nChecksum=[0-9A-F]{8}\nWinVerString=.+\nKernel Version=.+\n"
                                           "Launch Type=normal\nImage Count=0\nExtensions=N/A\n"
                                           "Profile=.*\nAction=.*\nGDI Objects=[0-9]+\nUSER Objects=[1-9][0-9]*\n"
                                           "SubFolders=(True|False)\nRecreateFS=(True|False)\n"
                                           "SearchFrames=(True|False)\nShowPreview=(True|False)\n"
                                           "Multithread=(True|False)\n")))
      << report;
  const std::string log = folder + "/Tarnowell_crash_PID" + pid[1].str() + ".log";
  EXPECT_TRUE(fs::exists(log));
  // Matching the end of the report from the heading on proves that the crash log is the sole
  // attachment and the old trace was left out.
  EXPECT_TRUE(report.ends_with("\n[Attached Files]\n" + log + "\n")) << report;
}

}  // namespace
