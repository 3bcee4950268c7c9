// The power actions at the end of a run (standby, hibernation, shutdown) and the system kept
// awake during one, behind one interface, so that tests put a recorder in place of the real system.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IPowerActions {
 public:
  virtual ~IPowerActions() = default;
  virtual bool SuspendAllowed() = 0;
  virtual bool HibernateAllowed() = 0;
  // Asks the system to hibernate (true) or to suspend to memory (false).
  virtual bool Suspend(bool hibernate) = 0;
  // Asks the system to power off (or restart) after the time-out.
  virtual bool Shutdown(int timeoutSeconds, bool force, bool reboot) = 0;
  // Keeps the system from sleeping until ReleaseSleep (a run under way); taking it twice
  // keeps one hold. False when the system offers no way; the run goes on anyway.
  virtual bool InhibitSleep() { return false; }
  // Lets the system sleep again; nothing when not held.
  virtual void ReleaseSleep() {}
};

// The interface in force: systemd's (systemctl, shutdown, /sys/power/state) unless replaced.
IPowerActions& PowerActions();
// Replaces it; nullptr brings back the system's. Main thread only.
void SetPowerActions(std::unique_ptr<IPowerActions> actions);

struct TPowerStates {
  bool Suspend = false;    // "mem" is offered
  bool Hibernate = false;  // "disk" is offered
};
// The states a /sys/power/state text offers, such as "freeze mem disk".
TPowerStates ParsePowerStates(std::string_view text);

// The command line that powers off (or restarts) after the time-out, rounded up to
// whole minutes as shutdown counts them: "shutdown -P +1" for 60 seconds.
std::vector<std::string> ShutdownCommand(int timeoutSeconds, bool reboot);

// The command that holds the sleep lock while its standard input stays open.
std::vector<std::string> SleepInhibitCommand();

// The socket of the system bus that an address names (DBUS_SYSTEM_BUS_ADDRESS; empty: the
// standard one). Empty when its first address is not a unix socket path (abstract, tcp).
std::string SystemBusSocket(std::string_view address);
// Whether the system bus (where systemd-inhibit asks logind for the lock) answers a connect
// on its socket; an address of another kind counts as reachable.
bool SystemBusReachable();

}  // namespace platform
