// systemd's power actions: capabilities from /sys/power/state, actions through
// systemctl and shutdown, the sleep lock through systemd-inhibit.
#include "platform/Power.h"

#include <fstream>
#include <sstream>

#include "platform/Spawn.h"

namespace platform {
namespace {

constexpr int kCommandWaitMs = 10000;

TPowerStates ReadPowerStates() {
  std::ifstream in("/sys/power/state");
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return ParsePowerStates(text.str());
}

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
  bool InhibitSleep() override { return fInhibitor.Start(SleepInhibitCommand()); }
  void ReleaseSleep() override { fInhibitor.Stop(); }

 private:
  THeldProgram fInhibitor;  // systemd-inhibit holds the lock while its child "cat" reads
};

std::unique_ptr<IPowerActions>& Installed() {
  static std::unique_ptr<IPowerActions> actions;
  return actions;
}

}  // namespace

IPowerActions& PowerActions() {
  static TSystemPowerActions system;
  auto& installed = Installed();
  return installed ? *installed : static_cast<IPowerActions&>(system);
}

void SetPowerActions(std::unique_ptr<IPowerActions> actions) { Installed() = std::move(actions); }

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
  if (timeoutSeconds > 0) when = "+" + std::to_string((int64_t(timeoutSeconds) + 59) / 60);
  return {"shutdown", reboot ? "-r" : "-P", when};
}

std::vector<std::string> SleepInhibitCommand() {
  return {"systemd-inhibit", "--what=sleep:idle", "--who=Tarnowell", "--why=Processing images", "--mode=block", "cat"};
}

}  // namespace platform
