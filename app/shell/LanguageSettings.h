// The desktop's own settings page for languages and regions, which the notice for a language
// the fonts may not show offers to open (there the user adds the language's support).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The program and arguments that open that page on the desktop named by currentDesktop (the
// colon-separated XDG_CURRENT_DESKTOP), when the program is installed; empty when the desktop
// has no such page or its program is missing.
std::vector<std::string> LanguageSettingsCommand(std::string_view currentDesktop,
                                                 const std::function<bool(std::string_view)>& installed);
// The same for this session, installed meaning found on PATH.
std::vector<std::string> LanguageSettingsCommand();

// Starts that page without waiting for it; false when there is none or it could not start.
bool LaunchLanguagesControlPanel();

}  // namespace app
