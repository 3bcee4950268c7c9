// The shell's way to the program on a freedesktop desktop: the ".desktop" entry whose main
// command takes dropped files and whose actions are the quick profiles, and the registry
// keys that publish the quick profiles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// The verb keys of the two special profiles.
inline constexpr const char* kDesktopResVerb = "#<DesktopRes>";
inline constexpr const char* kOriginalResVerb = "#<OriginalRes>";
// The registry key of the quick-profile verbs and the sub-key that is never touched.
inline constexpr const char* kSubCommandsKey = "\\SOFTWARE\\Classes\\TarnowellSubCommands\\shell";
inline constexpr const char* kDefaultSubCommand = "!<Default>";
// The execute-command class's identifier, in registry form.
inline constexpr const char* kExecCmdClassId = "{6C1F3E52-8B0D-4A77-9E35-2D4B7A90C1E8}";
// The two verb keys whose "ExtendedSubCommandsKey" names the sub-commands.
inline constexpr const char* kFileVerbKey = "\\Software\\Classes\\*\\shell\\Tarnowell";
inline constexpr const char* kFolderVerbKey = "\\Software\\Classes\\Folder\\shell\\Tarnowell";
inline constexpr const char* kSubCommandsName = "TarnowellSubCommands";
// The entry's file name below "$XDG_DATA_HOME/applications".
inline constexpr const char* kDesktopFileName = "tarnowell.desktop";

// One quick profile: the verb's key (the profile's name, or a special verb) and the caption.
struct TQuickProfile {
  std::string Key, Caption;
};

// A value of a desktop entry's string type: backslash, line breaks and tabs escaped.
std::string DesktopEntryString(std::string_view text);
// One argument of an Exec line: quoted with its reserved characters escaped when it needs
// it, "%" doubled; the result is a plain text still to be escaped as a string value.
std::string DesktopExecArgument(std::string_view argument);

// The whole entry: the main command "PROGRAM -embedding %F", the MIME types, and one action
// per quick profile ("PROGRAM -embedding -verb=KEY %F") with a generated identifier. The
// program is named by its absolute path, so the entry works whether or not it is on PATH.
std::string DesktopEntryText(const std::string& program, const std::vector<TQuickProfile>& profiles,
                             const std::vector<std::string>& mimeTypes);
// "$XDG_DATA_HOME/applications/tarnowell.desktop" (default "~/.local/share").
std::string DesktopEntryPath();

// The keys, sorted, one per line (each line ended), and their checksum.
std::string QuickProfileLines(std::vector<std::string> keys);
std::string QuickProfilesHash(const std::vector<std::string>& keys);

// "ExtendedSubCommandsKey" under both verb keys written (on) or removed (off).
void SetShellSubmenu(bool on);
// The verb keys: every sub-key but "!<Default>" that names no quick profile deleted, one
// key per profile with its caption and the command's "DelegateExecute" (a name holding "\"
// cannot be a key and is left out). Raises on failure.
void WriteQuickProfileKeys(const std::vector<TQuickProfile>& profiles);

}  // namespace app
