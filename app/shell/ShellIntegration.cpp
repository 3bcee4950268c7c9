// The desktop entry with its quick-profile actions, escaped by the Desktop Entry rules so that
// no profile name reaches a shell, and the quick-profile keys of the file-backed registry.
#include "app/shell/ShellIntegration.h"

#include <algorithm>

#include "foundation/system/SystemUtils.h"
#include "foundation/ini/UnicodeIniFile.h"
#include "platform/Registry.h"
#include "platform/UserFolders.h"

namespace app {
namespace {

// The characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Switching on creates the key if needed and throws when it can't be opened. Switching off opens
// it without creating it, and a key that doesn't open simply means there is nothing to remove. The
// value is read first, so a setting already in place is not written again.
void WriteSubmenuValue(const char* key, bool on) {
  platform::TRegistry registry;
  if (on) {
    if (!registry.OpenKey(key, true)) throw platform::ERegistryException("cannot open " + std::string(key));
    const auto value = registry.GetValue("ExtendedSubCommandsKey");
    if (!value || value->Text != kSubCommandsName) registry.WriteString("ExtendedSubCommandsKey", kSubCommandsName);
  } else if (registry.OpenKey(key, false)) {
    const auto value = registry.GetValue("ExtendedSubCommandsKey");
    if (value && !value->Text.empty()) registry.DeleteValue("ExtendedSubCommandsKey");
  }
}

}  // namespace

// This is the outer of two escaping layers: an Exec line goes through DesktopExecArgument first
// and then through here, which doubles the backslashes the first layer added.
std::string DesktopEntryString(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// The argument a$b c becomes "a\$b c" with its quotes, and DesktopEntryString later turns the
// single backslash into two. A percent sign is doubled with or without quotes, because a single
// one would start a field code such as %F.
std::string DesktopExecArgument(std::string_view argument) {
  // An empty argument is quoted too; otherwise it would vanish from the command line.
  const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string out = quote ? "\"" : "";
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (quote) out += '"';
  return out;
}

std::string DesktopEntryText(const std::string& program, const std::vector<TQuickProfile>& profiles,
                             const std::vector<std::string>& mimeTypes) {
  const std::string command = DesktopExecArgument(program) + " -embedding ";
  std::string actions, sections;
  for (size_t i = 0; i < profiles.size(); ++i) {
    // The identifier comes from the position, counted from 1, and not from the profile's name,
    // which may hold characters that a group header or the Actions list can't take.
    const std::string id = "quick-profile-" + std::to_string(i + 1);
    actions += id + ";";
    // "-verb=" and the key are escaped as one argument, so a key with spaces stays in one piece.
    // %F is appended afterwards, since escaping would turn it into a literal "%F".
    const std::string exec = command + DesktopExecArgument("-verb=" + profiles[i].Key) + " %F";
    sections += "\n[Desktop Action " + id + "]\nName=" + DesktopEntryString(profiles[i].Caption) +
                "\nExec=" + DesktopEntryString(exec) + "\n";
  }
  std::string types;
  for (const std::string& type : mimeTypes) types += DesktopEntryString(type) + ";";
  types += "inode/directory;";
  std::string text =
      "[Desktop Entry]\nType=Application\nVersion=1.4\nName=Tarnowell\n"
      "Comment=Resize, convert and compress photos\nIcon=tarnowell\n"
      "Exec=" +
      DesktopEntryString(command) +
      "%F\nTerminal=false\n"
      "Categories=Graphics;Photography;\nMimeType=" +
      types + "\n";
  // Actions belongs to the main group, so it must be written before the sections, each of which
  // starts a new group. Without profiles the line is left out.
  if (!actions.empty()) text += "Actions=" + actions + "\n";
  return text + sections;
}

std::string DesktopEntryPath() { return platform::XdgDataHome() + "/applications/" + kDesktopFileName; }

// Takes the keys by value so that sorting leaves the caller's list alone. Sorting makes the text,
// and so the hash built on it, independent of the profiles' order: {"b", "a"} and {"a", "b"} both
// give "a\r\nb\r\n".
std::string QuickProfileLines(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  std::string text;
  for (const std::string& key : keys) text += key + "\r\n";
  return text;
}

std::string QuickProfilesHash(const std::vector<std::string>& keys) {
  return foundation::MD5HexOfText(QuickProfileLines(keys));
}

void SetShellSubmenu(bool on) {
  WriteSubmenuValue(kFileVerbKey, on);
  WriteSubmenuValue(kFolderVerbKey, on);
}

// Stale keys are removed before the current ones are written. An exception midway leaves the
// changes made so far in place; nothing is rolled back.
void WriteQuickProfileKeys(const std::vector<TQuickProfile>& profiles) {
  platform::TRegistry registry;
  if (!registry.OpenKey(kSubCommandsKey, true))
    throw platform::ERegistryException("cannot open " + std::string(kSubCommandsKey));
  const std::string base = registry.CurrentPath();
  for (const std::string& name : registry.GetKeyNames()) {
    if (foundation::SameTextAscii(name, kDefaultSubCommand)) continue;
    // Names are compared without regard to ASCII case, so a key that differs from its profile only
    // in case is kept.
    const bool listed = std::any_of(profiles.begin(), profiles.end(), [&](const TQuickProfile& profile) {
      return foundation::SameTextAscii(profile.Key, name);
    });
    if (!listed) registry.DeleteKey(base + "\\" + name);
  }
  for (const TQuickProfile& profile : profiles) {
    // A key name cannot hold the path separator; such a profile has its desktop action only.
    if (profile.Key.find('\\') != std::string::npos || profile.Key.empty()) continue;
    platform::TRegistry verb;
    if (!verb.OpenKey(base + "\\" + profile.Key, true)) throw platform::ERegistryException("cannot open verb key");
    verb.WriteString("", profile.Caption);
    // The same object moves on to the "command" sub-key here, so the caption has to be written
    // before this line and DelegateExecute after it.
    if (!verb.OpenKey(base + "\\" + profile.Key + "\\command", true))
      throw platform::ERegistryException("cannot open command key");
    verb.WriteString("DelegateExecute", kExecCmdClassId);
  }
}

}  // namespace app
