// The window manager of the screenshot programs: a slow one is waited for as long as a busy
// machine needs, and the problem says whether it is not installed or did not start.
#include "tests/app/screenshot/WindowManager.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in window manager: a script of that name and body; it is given the marker file.
std::string FakeWindowManager(const testsupport::ScratchDir& dir, const std::string& name, const std::string& body) {
  const std::string script = dir.File(name);
  std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// A machine too busy to let the window manager announce itself within ten seconds: it is
// still waited for, and ends with the program.
TEST(WindowManager, ASlowWindowManagerIsWaitedFor) {
  testsupport::ScratchDir dir;
  const std::string marker = dir.File("announced");
  qint64 pid = 0;
  {
    // It announces itself (makes the marker file) after twelve seconds, then stays until it is ended.
    const std::string slow = FakeWindowManager(dir, "slow-wm", "sleep 12\n: > \"$1\"\nexec sleep 600");
    const screenshot::TWindowManager manager(slow, "a window manager for the virtual display",
                                             {QString::fromStdString(marker)}, screenshot::kWindowManagerStartLimit,
                                             [&] { return fs::exists(marker); });
    EXPECT_TRUE(manager.Running()) << manager.Problem();
    EXPECT_EQ(manager.Problem(), "");
    pid = manager.ProcessId();
    ASSERT_GT(pid, 0);
  }
  EXPECT_NE(::kill(pid_t(pid), 0), 0) << "the window manager outlived its owner";
}

// "missing" only for a window manager that is not installed; one that is installed but does
// not announce itself in time, or gives up, is named as such.
TEST(WindowManager, TheProblemSaysWhetherItIsMissingOrDidNotStart) {
  testsupport::ScratchDir dir;
  const std::string purpose = "a window manager for the virtual display";
  const std::string silent = FakeWindowManager(dir, "silent-wm", "exec sleep 600");
  const std::string quitter = FakeWindowManager(dir, "quitter-wm", "exit 4");
  struct TCase {
    std::string Program;
    std::string Problem;
    bool Missing;
  };
  const TCase cases[] = {
      {"no-such-window-manager", "no-such-window-manager (" + purpose + ") missing", true},
      {silent, silent + " (" + purpose + ") did not start in 1 s", false},
      {quitter, quitter + " (" + purpose + ") ended before it announced itself (exit code 4)", false},
  };
  for (const TCase& c : cases) {
    const screenshot::TWindowManager manager(c.Program, purpose, {QString::fromStdString(dir.File("marker"))}, 1s,
                                             [] { return false; });
    EXPECT_FALSE(manager.Running()) << c.Program;
    EXPECT_EQ(manager.Problem(), c.Problem);
    EXPECT_EQ(manager.Missing(), c.Missing) << c.Program;
  }
}

}  // namespace
