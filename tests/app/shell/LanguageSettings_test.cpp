// Which program opens the desktop's language settings: by the session's desktop names, in
// their order, any case, and only when that program is installed.
#include "app/shell/LanguageSettings.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(LanguageSettings, TheDesktopNamesPickTheProgramWhenItIsInstalled) {
  using TCommand = std::vector<std::string>;
  const TCommand gnome = {"gnome-control-center", "region"}, kde = {"systemsettings", "kcm_regionandlang"};
  const struct {
    const char* desktop;
    std::set<std::string> installed;
    TCommand command;
  } cases[] = {
      {"GNOME", {"gnome-control-center"}, gnome},
      {"ubuntu:GNOME", {"gnome-control-center"}, gnome},
      {"Budgie:GNOME", {"gnome-control-center"}, gnome},
      {"KDE", {"systemsettings", "gnome-control-center"}, kde},
      {"kde", {"systemsettings"}, kde},
      {"GNOME", {}, {}},                                             // its program is missing
      {"XFCE", {"gnome-control-center", "systemsettings"}, {}},      // a desktop without such a page
      {"X-Cinnamon:KDE", {"systemsettings"}, kde},                   // the first name known wins
      {"", {"gnome-control-center"}, {}},
      {"GNOME-Flashback:GNOME", {"gnome-control-center"}, gnome},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktop);
    EXPECT_EQ(app::LanguageSettingsCommand(c.desktop, [&](std::string_view p) { return c.installed.contains(std::string(p)); }),
              c.command);
  }
}

}  // namespace
