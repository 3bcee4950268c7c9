// The crash reporter in child processes that crash: the report after a fault, after each fatal
// signal sent, after an uncaught exception and a stack overflow (on the main thread and on a
// worker of the pool, naming the files in work and the last log lines), with the live counts and
// the attachments that exist; a report the program asks for while it goes on; the local-day rule.
#include "platform/CrashHandler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/ThreadPool.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& file) {
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(file);
  return {bytes.begin(), bytes.end()};
}

class CrashHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(Fresh()) << "log";
    std::ofstream(Old()) << "trace";
    fs::last_write_time(Old(), fs::file_time_type::clock::now() - std::chrono::hours(50));
  }
  std::string Report() const { return fDir.File("report.txt"); }
  std::string Fresh() const { return fDir.File("fresh.log"); }
  std::string Old() const { return fDir.File("old.log"); }
  platform::TCrashPage Page() const {
    platform::TCrashPage page;
    page.ReportFile = Report();
    page.Title = "Test crash report";
    page.CustomData =
        std::string("Name=value\nFiles=") + platform::kLiveOpenFiles + "\nThreads=" + platform::kLiveThreads + "\n";
    page.Attachments = {{Fresh(), true}, {Old(), true}, {Old() + ".missing", false}, {Fresh(), false}};
    return page;
  }
  // Runs body in a child with the reporter installed; the signal that ended it (0: an exit).
  int CrashChild(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      platform::InstallCrashHandler();
      platform::SetCrashPage(Page());
      body();
      ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  testsupport::ScratchDir fDir;
};

volatile bool gDeeper = true;

[[gnu::noinline]] int Recurse(int depth) {
  volatile char pad[4096];
  pad[0] = char(depth);
  return gDeeper ? Recurse(depth + 1) + pad[0] : 0;
}

TEST_F(CrashHandler, AFaultWritesTheReportAndTheProcessStillDiesOfIt) {
  EXPECT_EQ(CrashChild([] { *reinterpret_cast<volatile int*>(uintptr_t(16)) = 1; }), SIGSEGV);
  const std::string report = ReadAll(Report());
  EXPECT_TRUE(report.starts_with("Test crash report\nTime=")) << report;
  EXPECT_NE(report.find("\nException=Signal 11 (SIGSEGV)\nAddress=0x10\n"), std::string::npos) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\nProcess ID=[1-9][0-9]*\nThread ID=[1-9][0-9]*\n"))) << report;
  EXPECT_TRUE(
      std::regex_search(report, std::regex("\n\\[Custom Data\\]\nName=value\nFiles=[0-9]+\nThreads=[1-9][0-9]*\n")))
      << report;
  // Today's file once for each entry naming it; the old one only where any date will do.
  EXPECT_NE(report.find("\n[Attached Files]\n" + Fresh() + "\n" + Fresh() + "\n"), std::string::npos) << report;
  EXPECT_EQ(report.find(Old()), std::string::npos) << report;
}

TEST_F(CrashHandler, EachFatalSignalSentIsReportedByName) {
  const std::pair<int, const char*> cases[] = {
      {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"}};
  for (const auto& [number, name] : cases) {
    const int signal = number;  // a plain variable: lambdas capture it on every compiler
    SCOPED_TRACE(name);
    fs::remove(Report());
    EXPECT_EQ(CrashChild([signal] { ::kill(::getpid(), signal); }), signal);
    const std::string report = ReadAll(Report());
    EXPECT_NE(report.find("\nException=Signal " + std::to_string(signal) + " (" + name + ")\n\n"), std::string::npos)
        << report;
  }
}

TEST_F(CrashHandler, AnUncaughtExceptionIsReportedWithItsTextAndTheAbortDoesNotReplaceIt) {
  // Thrown on a thread of its own, where nothing catches it.
  EXPECT_EQ(CrashChild([] { std::thread([] { throw std::runtime_error("out of cheese"); }).join(); }), SIGABRT);
  const std::string report = ReadAll(Report());
  EXPECT_NE(report.find("\nException=Unhandled exception: out of cheese\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("SIGABRT"), std::string::npos) << report;
}

TEST_F(CrashHandler, AStackOverflowIsReportedFromTheAlternateStack) {
  EXPECT_EQ(CrashChild([] { Recurse(0); }), SIGSEGV);
  EXPECT_NE(ReadAll(Report()).find("(SIGSEGV)"), std::string::npos);
}

// The worker that overflows its stack has a stack of its own for the handler: the report is
// written and names the file that worker was on, every other file in work and the last lines
// of the log, and one line on standard error says the same.
TEST_F(CrashHandler, AStackOverflowOnAPoolWorkerNamesTheFileInWorkAndTheLastLogLines) {
  const std::string errors = fDir.File("stderr.txt");
  EXPECT_EQ(CrashChild([&errors] {
              if (!std::freopen(errors.c_str(), "w", stderr)) ::_exit(5);
              for (int i = 0; i < int(platform::kCrashLogLines) + 5; ++i)
                platform::NoteCrashLogLine("old line " + std::to_string(i));
              platform::NoteCrashLogLine("Resizing \"/pics/a.jpg\" [JPG] from 40x30 to 20x15");
              platform::NoteCrashLogLine("two\nlines");
              std::atomic<bool> otherBusy{false};
              platform::TParallelLoopOptions options;
              options.First = 0;
              options.Last = 1;
              options.NumTasks = 2;
              options.Body = [&otherBusy](platform::TLoopTask&, int64_t index) {
                if (index == 1) {
                  const platform::TCrashFileInWork work("/pics/other.jpg");
                  otherBusy = true;
                  for (;;) ::pause();
                }
                while (!otherBusy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const platform::TCrashFileInWork work("/pics/deep.psd");
                Recurse(0);
              };
              platform::TParallelLoop loop(std::move(options));
              loop.WaitFor();
            }),
            SIGSEGV);
  const std::string report = ReadAll(Report());
  EXPECT_NE(report.find("\nException=Signal 11 (SIGSEGV)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nFile in work=/pics/deep.psd\n\n[Custom Data]\n"), std::string::npos) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\n\\[Files In Work\\]\n(Thread [0-9]+: /pics/(deep.psd|other.jpg)\n){2}\n")))
      << report;
  const std::string log = "\n[Log]\nold line " + std::to_string(7) + "\n";
  EXPECT_NE(report.find(log), std::string::npos) << report;  // the last lines only, oldest first
  EXPECT_NE(report.find("\nold line " + std::to_string(platform::kCrashLogLines + 4) +
                        "\nResizing \"/pics/a.jpg\" [JPG] from 40x30 to 20x15\ntwo lines\n\n[Attached Files]\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("old line 6\n"), std::string::npos) << report;
  EXPECT_EQ(ReadAll(errors), "Test crash report: SIGSEGV while working on \"/pics/deep.psd\"; report written to " + Report() + "\n");
}

TEST_F(CrashHandler, AReportAskedForLeavesTheProgramRunningAndALaterFaultIsStillReported) {
  EXPECT_EQ(CrashChild([this] {
              if (!platform::ReportException("Manual exception triggered")) ::_exit(3);
              if (ReadAll(Report()).find("\nException=Manual exception triggered\n") == std::string::npos) ::_exit(4);
              ::raise(SIGBUS);
            }),
            SIGBUS);
  EXPECT_NE(ReadAll(Report()).find("(SIGBUS)"), std::string::npos);
}

TEST_F(CrashHandler, NoReportWithoutAPageOrWhereTheFolderIsMissing) {
  platform::TCrashPage page = Page();
  page.ReportFile = fDir.File("missing/report.txt");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (platform::ReportException("x")) ::_exit(1);  // nothing published yet
    platform::SetCrashPage(page);
    ::_exit(platform::ReportException("x") ? 2 : 0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(fDir.File("missing")));
}

TEST(CrashHandlerDay, AFileIsOfTodayOnlyOnTheSameLocalCalendarDay) {
  constexpr long long kDay = 86400, kMidnight = 20000 * kDay;  // a UTC midnight
  struct {
    long long file, now;
    long offset;
    bool same;
  } cases[] = {
      {kMidnight + 10, kMidnight + kDay - 1, 0, true},
      {kMidnight - 1, kMidnight + 1, 0, false},            // yesterday, two seconds ago
      {kMidnight - 1, kMidnight + 1, 3600, true},          // an hour east it is the same day
      {kMidnight + 3599, kMidnight + 3601, -3600, false},  // an hour west midnight lies between
      {kMidnight - 2 * kDay, kMidnight, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::SameLocalDay(c.file, c.now, c.offset), c.same) << c.file << " " << c.now << " " << c.offset;
}

}  // namespace
