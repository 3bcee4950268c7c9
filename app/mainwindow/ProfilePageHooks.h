// What the options page and the profile-name prompt plug into the main window's profile
// management; each falls back to the window's own behaviour until it is set.
#pragma once

#include <functional>
#include <string>

namespace foundation {
class TVorpexProfile;
}

namespace app {

struct TProfilePageHooks {
  // Asks for a profile name (the prompt titled caption); false on cancel. Unset: the
  // profile-name prompt.
  std::function<bool(const std::string& caption, std::string& name)> AskProfileName;
  // The options page's controls into the profile, and the profile into the controls.
  std::function<void(foundation::TVorpexProfile&)> ControlsToProfile;
  std::function<void(const foundation::TVorpexProfile&)> ProfileToControls;
  // The width and height pass the resolution check (true when unset).
  std::function<bool()> ValidateResolution;
};
void SetProfilePageHooks(TProfilePageHooks hooks);
const TProfilePageHooks& ProfilePageHooks();

}  // namespace app
