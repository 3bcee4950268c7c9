// Shell identifiers and Tspecial_Path values mapped onto the freedesktop folders.
#include "foundation/system/FolderPaths.h"

#include <cstdlib>
#include <filesystem>

#include "foundation/strings/TextUtils.h"
#include "platform/UserFolders.h"

namespace foundation {
namespace {

using platform::TSpecialFolder;

// Turns a folder kind or a numeric shell identifier into a path. ResolveSpecialPath asks
// BaseFolder for the kind's folder, which mostly goes through GetShellFolderPath and its table to
// the platform layer, and then joins sub-folder and file name. An empty text means "no such
// folder" at each level and is passed up.
struct TShellFolder {
  int Id;
  TSpecialFolder Folder;
};

constexpr TShellFolder kShellFolders[] = {
    {CSIDL_PERSONAL, platform::sfDocuments},         {CSIDL_FONTS, platform::sfFonts},
    {CSIDL_APPDATA, platform::sfAppData},            {CSIDL_COMMON_APPDATA, platform::sfCommonAppData},
    {CSIDL_WINDOWS, platform::sfWindows},            {CSIDL_SYSTEM, platform::sfSystem},
    {CSIDL_COMMON_DOCUMENTS, platform::sfCommonDocuments},
};

std::string BaseFolder(Tspecial_Path kind) {
  switch (kind) {
    case SP_NONE: {
      // With the error code a current folder that is gone gives an empty text instead of an
      // exception.
      std::error_code ec;
      auto cwd = std::filesystem::current_path(ec);
      return ec ? std::string() : cwd.string();
    }
    case SP_EXELOCATION: return platform::ProgramFolder();
    case SP_MYDOCUMENTS: return GetShellFolderPath(CSIDL_PERSONAL);
    case SP_COMMONDOCUMENTS: return GetShellFolderPath(CSIDL_COMMON_DOCUMENTS);
    case SP_APPDATA: return GetShellFolderPath(CSIDL_APPDATA);
    case SP_COMMONAPPDATA: return GetShellFolderPath(CSIDL_COMMON_APPDATA);
    case SP_WINDOWS: return GetWindowsDir();
    case SP_SYSTEM: return GetSystemDir();
    // ResolveSpecialPath handles this kind itself, before it asks for a base folder.
    case SP_ABSOLUTE: break;
  }
  return {};
}

}  // namespace

std::string ResolveSpecialPath(Tspecial_Path kind, std::string_view subFolder, std::string_view fileName) {
  std::string folder;
  if (kind == SP_ABSOLUTE) {
    folder = AddTrailingBackslash(subFolder);
  } else {
    // A kind may come from a stored number, so it is checked against the first and last
    // enumerator.
    if (int(kind) < int(SP_NONE) || int(kind) > int(SP_ABSOLUTE)) return {};
    std::string base = BaseFolder(kind);
    if (base.empty()) return {};
    // "/data", "out" and "a.jpg" give "/data/out/a.jpg". With an empty sub-folder the outer call
    // finds the slash already there and adds no second one.
    folder = AddTrailingBackslash(AddTrailingBackslash(base) + std::string(subFolder));
  }
  return folder + std::string(fileName);
}

std::string GetShellFolderPath(int folderId) {
  for (const TShellFolder& entry : kShellFolders)
    if (entry.Id == folderId) return platform::SpecialFolder(entry.Folder);
  return {};
}

std::string GetAppDataDir() { return GetShellFolderPath(CSIDL_APPDATA); }
std::string GetFontsDir() { return GetShellFolderPath(CSIDL_FONTS); }
std::string GetWindowsDir() { return GetShellFolderPath(CSIDL_WINDOWS); }

std::string GetSystemDir() {
  std::string folder = GetShellFolderPath(CSIDL_SYSTEM);
  if (!folder.empty()) return folder;
  // getenv gives null for an unset variable, which must not reach the std::string.
  const char* fallback = std::getenv("system");
  return fallback ? fallback : "";
}

}  // namespace foundation
