// The folders named by a Tspecial_Path and the shell folders asked by their
// identifiers, answered from the freedesktop folders.
#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Persisted by ordinal: keep the order.
enum class Tspecial_Path {
  SP_NONE,             // the current working folder
  SP_EXELOCATION,      // the program file's folder
  SP_MYDOCUMENTS,      // the user's documents folder
  SP_COMMONDOCUMENTS,  // the shared documents folder (none on Linux)
  SP_APPDATA,          // the user's application-data folder ($XDG_DATA_HOME)
  SP_COMMONAPPDATA,    // the shared application-data folder
  SP_WINDOWS,          // none on Linux
  SP_SYSTEM,           // none on Linux
  SP_ABSOLUTE          // the sub-folder argument is the whole folder
};
using enum Tspecial_Path;

// Base folder of the kind + sub-folder + "/" + file name; with an empty sub-folder the
// file lies directly in the base folder. Empty for a kind outside the enumeration and
// for a kind whose folder Linux does not have (so nothing lands in a relative path).
std::string ResolveSpecialPath(Tspecial_Path kind, std::string_view subFolder, std::string_view fileName);

// Shell folder identifiers the program asks for.
enum : int {
  CSIDL_PERSONAL = 5,
  CSIDL_FONTS = 20,
  CSIDL_APPDATA = 26,
  CSIDL_COMMON_APPDATA = 35,
  CSIDL_WINDOWS = 36,
  CSIDL_SYSTEM = 37,
  CSIDL_COMMON_DOCUMENTS = 46
};

// The folder of a shell identifier without a trailing "/"; empty when there is none.
std::string GetShellFolderPath(int folderId);
std::string GetAppDataDir();
std::string GetFontsDir();
std::string GetWindowsDir();
// Falls back to the environment variable "system" when there is no system folder.
std::string GetSystemDir();

}  // namespace foundation
