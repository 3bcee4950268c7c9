// systemd's power actions: capabilities from /sys/power/state, actions through
// systemctl and shutdown, the sleep lock through systemd-inhibit.
#include "platform/Power.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Spawn.h"

namespace platform {
namespace {

constexpr int kCommandWaitMs = 10000;
constexpr const char* kStandardSystemBus = "/run/dbus/system_bus_socket";

// A file that cannot be opened leaves the text empty, which parses as neither state being offered.
TPowerStates ReadPowerStates() {
  std::ifstream in("/sys/power/state");
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return ParsePowerStates(text.str());
}

// True only when the program started, ended by exiting and returned 0, so a missing command and a
// refused one look the same to the caller.
bool RunsCleanly(const std::vector<std::string>& argv) {
  TSpawnResult result = RunProgram(argv, kCommandWaitMs);
  return result.Started && result.Exited && result.ExitCode == 0;
}

class TSystemPowerActions final : public IPowerActions {
 public:
  bool SuspendAllowed() override { return ReadPowerStates().Suspend; }
  bool HibernateAllowed() override { return ReadPowerStates().Hibernate; }
  bool Suspend(bool hibernate) override {
    return RunsCleanly({"systemctl", hibernate ? "hibernate" : "suspend"});
  }
  bool Shutdown(int timeoutSeconds, bool /*force: systemd ends every program anyway*/, bool reboot) override {
    return RunsCleanly(ShutdownCommand(timeoutSeconds, reboot));
  }
  // Without a system bus systemd-inhibit can only complain on the console: not started then.
  bool InhibitSleep() override { return SystemBusReachable() && fInhibitor.Start(SleepInhibitCommand()); }
  void ReleaseSleep() override { fInhibitor.Stop(); }

 private:
  THeldProgram fInhibitor;  // systemd-inhibit holds the lock while its child "cat" reads
};

std::unique_ptr<IPowerActions>& Installed() {
  static std::unique_ptr<IPowerActions> actions;
  return actions;
}

}  // namespace

// The system object is static, so the lock taken by InhibitSleep is still held in it when a later
// call asks for ReleaseSleep. An installed replacement takes precedence.
IPowerActions& PowerActions() {
  static TSystemPowerActions system;
  auto& installed = Installed();
  return installed ? *installed : static_cast<IPowerActions&>(system);
}

// Null brings the system actions back. The previous replacement is destroyed here, which ends
// every reference to it that PowerActions gave out.
void SetPowerActions(std::unique_ptr<IPowerActions> actions) { Installed() = std::move(actions); }

// Whole words are compared: "freeze mem disk" sets both states, "freeze" alone sets neither.
TPowerStates ParsePowerStates(std::string_view text) {
  TPowerStates states;
  std::istringstream words{std::string(text)};
  std::string word;
  while (words >> word) {
    if (word == "mem") states.Suspend = true;
    if (word == "disk") states.Hibernate = true;
  }
  return states;
}

std::vector<std::string> ShutdownCommand(int timeoutSeconds, bool reboot) {
  std::string when = "now";
  // shutdown counts in whole minutes, so seconds are rounded up and the delay is never shorter
  // than asked: 60 gives "+1", 61 gives "+2". Widening first keeps the addition from overflowing
  // near the largest int.
  if (timeoutSeconds > 0) when = "+" + std::to_string((int64_t(timeoutSeconds) + 59) / 60);
  return {"shutdown", reboot ? "-r" : "-P", when};
}

std::vector<std::string> SleepInhibitCommand() {
  return {"systemd-inhibit", "--what=sleep:idle", "--who=Tarnowell", "--why=Processing images", "--mode=block", "cat"};
}

// Only the first address of a list counts: "unix:path=/a,guid=1;tcp:host=b" gives "/a". An empty
// result means that it names no socket path, as with another transport or "unix:abstract=".
std::string SystemBusSocket(std::string_view address) {
  if (address.empty()) return kStandardSystemBus;
  address = address.substr(0, address.find(';'));
  constexpr std::string_view kUnix = "unix:";
  if (address.substr(0, kUnix.size()) != kUnix) return {};
  std::string_view keys = address.substr(kUnix.size());
  while (!keys.empty()) {
    const size_t comma = keys.find(',');
    const std::string_view pair = keys.substr(0, comma);
    keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
    constexpr std::string_view kPath = "path=";
    if (pair.substr(0, kPath.size()) == kPath) return std::string(pair.substr(kPath.size()));
  }
  return {};
}

bool SystemBusReachable() {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string path = SystemBusSocket(address ? address : "");
  // Without a path there is nothing to probe here, so the bus counts as reachable and
  // systemd-inhibit gets its try.
  if (path.empty()) return true;
  sockaddr_un socketAddress{};
  socketAddress.sun_family = AF_UNIX;
  // An equal length is refused too, since the copy below includes the terminating null byte.
  if (path.size() >= sizeof socketAddress.sun_path) return false;
  std::memcpy(socketAddress.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connecting is the whole test, with no message exchanged; a socket file that nobody listens on
  // any more refuses it.
  const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) == 0;
  ::close(fd);
  return reached;
}

}  // namespace platform
