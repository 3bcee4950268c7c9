// A helper that holds a lock while its input stays open: it runs after Start, ends once
// Stop closed its input, and the sleep lock's command keeps every word as one argument.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

TEST(HeldProgram, TheSystemBusSocketComesFromTheAddressOrTheStandardPlace) {
  const struct {
    const char* Address;
    const char* Socket;
  } cases[] = {
      {"", "/run/dbus/system_bus_socket"},
      {"unix:path=/var/run/bus", "/var/run/bus"},
      {"unix:guid=0123,path=/tmp/b", "/tmp/b"},
      {"unix:path=/first;unix:path=/second", "/first"},
      {"unix:abstract=/tmp/dbus-x", ""},
      {"tcp:host=localhost,port=1234", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SystemBusSocket(c.Address), c.Socket) << c.Address;
}

// Without a system bus systemd-inhibit only prints "Failed to connect to bus" on the console:
// the lock is not asked for and nothing is printed.
TEST(HeldProgram, WithoutASystemBusTheSleepLockIsNotAskedForAndTheConsoleStaysQuiet) {
  testsupport::ScratchXdg xdg;
  const std::string socketPath = xdg.Dir().File("run/system_bus");
  testsupport::ScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socketPath);
  platform::SetPowerActions(nullptr);
  EXPECT_FALSE(platform::SystemBusReachable());
  testing::internal::CaptureStderr();
  const bool held = platform::PowerActions().InhibitSleep();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  platform::PowerActions().ReleaseSleep();
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(held);
  EXPECT_EQ(console, "");

  // A socket that accepts connections counts as the bus.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::memcpy(where.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  EXPECT_TRUE(platform::SystemBusReachable());
  ::close(listener);
}

}  // namespace
