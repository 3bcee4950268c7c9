// What the first activation hands to parts that come with later windows; each does nothing
// until it is set.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace app {

struct TActivationHooks {
  // Drops and verb selections the shell handed over before the window was up.
  std::function<void()> TakeShellInput;
  // The destination menu's frame entries, with the "target" switch's value when given.
  std::function<void(const std::optional<std::string>& target)> FillDestinationDrives;
  // "co": writes the maker's update-information file.
  std::function<void()> WriteUpdateFile;
  // The update check of the first activation.
  std::function<void()> CheckUpdate;
  // The first-run hint at the add-files button.
  std::function<void()> ShowStartHints;
  // The PNG optimisation option: enabled, or disabled with the note beside it.
  std::function<void(bool found, const std::string& note)> OptiPngState;
  // "Send by email": enabled only with a mail client.
  std::function<void(bool enabled)> SendByEmailEnabled;
};
void SetActivationHooks(TActivationHooks hooks);
const TActivationHooks& ActivationHooks();

}  // namespace app
