// The languages-and-regions page of the desktop by its name.
#include "app/shell/LanguageSettings.h"

#include <cstdlib>

#include "foundation/ini/UnicodeIniFile.h"
#include "platform/Spawn.h"

namespace app {
namespace {

struct TDesktopPage {
  std::string_view Desktop;  // an entry of XDG_CURRENT_DESKTOP, compared without case
  std::vector<std::string> Command;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<TDesktopPage>& DesktopPages() {
  static const std::vector<TDesktopPage> pages = {
      {"gnome", {"gnome-control-center", "region"}},
      {"unity", {"gnome-control-center", "region"}},
      {"budgie", {"gnome-control-center", "region"}},
      {"kde", {"systemsettings", "kcm_regionandlang"}},
  };
  return pages;
}

}  // namespace

std::vector<std::string> LanguageSettingsCommand(std::string_view currentDesktop,
                                                 const std::function<bool(std::string_view)>& installed) {
  // Takes one entry per round, in the order of the list. "ubuntu:GNOME" first gives "ubuntu",
  // which has no page, then "gnome", which does. Without a further colon the view becomes empty
  // and the loop ends.
  while (!currentDesktop.empty()) {
    const size_t colon = currentDesktop.find(':');
    // Only the session's name is folded, so the names in the table must be lower case.
    const std::string name = foundation::FoldAsciiCase(std::string(currentDesktop.substr(0, colon)));
    currentDesktop = colon == std::string_view::npos ? std::string_view() : currentDesktop.substr(colon + 1);
    // A desktop whose program isn't installed does not end the search; later entries of the list
    // still get their turn.
    for (const TDesktopPage& page : DesktopPages())
      if (name == page.Desktop && installed(page.Command.front())) return page.Command;
  }
  return {};
}

std::vector<std::string> LanguageSettingsCommand() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // An unset variable is passed as empty text, for which the search returns an empty command.
  return LanguageSettingsCommand(desktop ? desktop : "",
                                 [](std::string_view program) { return platform::ProgramAvailable(program, false); });
}

bool LaunchLanguagesControlPanel() {
  const std::vector<std::string> command = LanguageSettingsCommand();
  // The emptiness test comes first so that RunProgram is never handed a command without a program.
  return !command.empty() && platform::RunProgram(command, 0).Started;
}

}  // namespace app
