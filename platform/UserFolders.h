// Where the user's and the machine's folders lie on a freedesktop system: the XDG
// base folders, the documents folder, the program's own file and folder.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The shell folders the program asks for. Folders with no Linux meaning
// (shared documents, the Windows and system folders) are empty.
enum class TSpecialFolder { sfAppData, sfCommonAppData, sfDocuments, sfCommonDocuments, sfFonts, sfWindows, sfSystem, sfDesktop };
using enum TSpecialFolder;

// The folder without a trailing "/", or empty.
std::string SpecialFolder(TSpecialFolder folder);

// $HOME, else the password database's home folder; empty when neither is known.
std::string HomeFolder();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::string XdgConfigHome();
// The first absolute entry of $XDG_CONFIG_DIRS, else /etc/xdg.
std::string XdgFirstConfigDir();
// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string XdgDataHome();

// The running program's file (from /proc/self/exe) and its folder with a trailing "/".
std::string ProgramFile();
std::string ProgramFolder();

// The folder that a user-dirs.dirs text names for key (such as "XDG_DOCUMENTS_DIR"),
// with "$HOME" expanded; empty when the key is missing or its line is malformed.
std::string ParseUserDirsEntry(std::string_view text, std::string_view key, std::string_view home);

}  // namespace platform
