// Freedesktop answers to the special-folder questions of the program.
#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/TextLines.h"

namespace platform {
namespace {

// A relative value counts as unset, as the XDG base folder rules ask, so callers get an absolute
// path or an empty string and nothing in between.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value && value[0] == '/') return value;
  return {};
}

// The size test keeps a lone "/" whole: "/home/u//" becomes "/home/u", but the root folder stays
// "/".
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// With no known home the answer is empty; joining anyway would give a path such as "/.config" at
// the root. The part in sub must begin with "/".
std::string HomeRelative(const char* sub) {
  std::string home = HomeFolder();
  return home.empty() ? std::string() : WithoutTrailingSlash(home) + sub;
}

// Walks the colon-separated list and skips relative and empty entries: "data::/opt/x/:/usr/share"
// gives "/opt/x". An unset variable is handled like an empty list, and both end at the fallback.
std::string FirstAbsoluteEntry(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  std::string_view list = value ? value : "";
  while (!list.empty()) {
    size_t colon = list.find(':');
    std::string_view entry = list.substr(0, colon);
    if (!entry.empty() && entry[0] == '/') return WithoutTrailingSlash(std::string(entry));
    // The last entry has no colon after it. Without this exit npos + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return fallback;
}

std::string ReadSmallTextFile(const std::string& path) {
  std::ifstream in(path);
  // A file that cannot be opened reads as empty text, which the parser answers like a missing key,
  // so the caller's fallback applies.
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  if (all.size() > 65536) all.resize(65536);
  return all;
}

// A folder of xdg-user-dirs; when none is configured, the home folder for the documents (as
// xdg-user-dir answers) and "Desktop" in it for the desktop.
std::string UserDirsFolder(std::string_view key, std::string_view fallback) {
  // The slash is trimmed because both the text after "$HOME" and the fallback bring their own
  // leading "/".
  std::string home = WithoutTrailingSlash(HomeFolder());
  std::string text = ReadSmallTextFile(XdgConfigHome() + "/user-dirs.dirs");
  std::string folder = ParseUserDirsEntry(text, key, home);
  return folder.empty() ? home + std::string(fallback) : WithoutTrailingSlash(folder);
}

}  // namespace

std::string HomeFolder() {
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  // The passwd record lies in storage that a later lookup may overwrite, so its folder is copied
  // into the returned string at once.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

std::string XdgConfigHome() {
  std::string folder = AbsoluteEnv("XDG_CONFIG_HOME");
  return folder.empty() ? HomeRelative("/.config") : WithoutTrailingSlash(folder);
}

std::string XdgFirstConfigDir() { return FirstAbsoluteEntry("XDG_CONFIG_DIRS", "/etc/xdg"); }

std::string XdgDataHome() {
  std::string folder = AbsoluteEnv("XDG_DATA_HOME");
  return folder.empty() ? HomeRelative("/.local/share") : WithoutTrailingSlash(folder);
}

std::string SpecialFolder(TSpecialFolder folder) {
  switch (folder) {
    case sfAppData: return XdgDataHome();
    case sfCommonAppData: return FirstAbsoluteEntry("XDG_DATA_DIRS", "/usr/local/share");
    case sfDocuments: return UserDirsFolder("XDG_DOCUMENTS_DIR", "");
    case sfDesktop: return UserDirsFolder("XDG_DESKTOP_DIR", "/Desktop");
    case sfFonts: return HomeRelative("/.local/share/fonts");
    case sfCommonDocuments:
    case sfWindows:
    case sfSystem: return {};
  }
  return {};
}

std::string ProgramFile() {
  std::error_code ec;
  // The error_code overload reports an unreadable link through ec instead of throwing;
  // ProgramFolder then finds no slash and is empty too.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string ProgramFolder() {
  std::string file = ProgramFile();
  size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string ParseUserDirsEntry(std::string_view text, std::string_view key, std::string_view home) {
  std::string_view line;
  // The first line that matches the key decides, even when its value is malformed; later lines for
  // the same key are not looked at.
  while (NextLine(text, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] == '#') continue;
    line.remove_prefix(start);
    // The key must be followed directly by =" so that a longer key with the same beginning does
    // not match. The key test comes first because substr throws when its start lies past the end
    // of a short line.
    if (line.substr(0, key.size()) != key || line.substr(key.size(), 2) != "=\"") continue;
    std::string_view value = line.substr(key.size() + 2);
    size_t close = value.find('"');
    if (close == std::string_view::npos) return {};
    value = value.substr(0, close);
    // With home "/home/u", the value "$HOME/Docs" gives "/home/u/Docs". A value that starts with
    // neither "$HOME" nor "/" is refused below.
    if (value.substr(0, 5) == "$HOME") return std::string(home) + std::string(value.substr(5));
    if (!value.empty() && value[0] == '/') return std::string(value);
    return {};
  }
  return {};
}

}  // namespace platform
