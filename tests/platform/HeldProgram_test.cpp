// A helper that holds a lock while its input stays open: it runs after Start, ends once
// Stop closed its input, and the sleep lock's command keeps every word as one argument.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Power.h"
#include "platform/Spawn.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

// Whether the process is alive.
bool Alive(int pid) { return ::kill(pid, 0) == 0; }

TEST(HeldProgram, RunsUntilItsInputIsClosed) {
  testsupport::ScratchXdg xdg;
  const std::string pidFile = xdg.Dir().File("pid");
  platform::THeldProgram held;
  ASSERT_TRUE(held.Start({"sh", "-c", "echo $$ > \"$0\"; exec cat", pidFile}));
  EXPECT_TRUE(held.Running());
  EXPECT_TRUE(held.Start({"false"}));  // already held: one hold
  int pid = 0;
  for (int i = 0; i < 500 && pid == 0; ++i) {
    std::ifstream(pidFile) >> pid;
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Alive(pid));
  held.Stop();
  EXPECT_FALSE(held.Running());
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = !Alive(pid);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended);
  held.Stop();  // nothing held: nothing happens
  EXPECT_FALSE(held.Start({"no-such-program-here"}));
}

TEST(HeldProgram, TheSleepLockCommandBlocksSleepWhileCatReads) {
  const auto command = platform::SleepInhibitCommand();
  ASSERT_GE(command.size(), 3u);
  EXPECT_EQ(command.front(), "systemd-inhibit");
  EXPECT_EQ(command.back(), "cat");
  EXPECT_NE(std::find(command.begin(), command.end(), "--why=Processing images"), command.end());
}

}  // namespace
