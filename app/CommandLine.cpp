// Switch parsing by the rules of the program's command line, and the paths it names.
#include "app/CommandLine.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>

#include "app/FolderWalk.h"
#include "foundation/UnicodeIniFile.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Reads switches of the form "-name=value" from the parameters and turns the remaining ones into a
// list of files. Switch and Paths divide the parameters by IsSwitch, so a path that begins with
// "-" is not seen as one. CollectCommandLineFiles then expands folders and wildcards, keeping the
// order in which the paths were given.
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The files of a folder (and below it with subfolders) that accept takes, in name order.
template <class TAccept>
void AddFilesOf(const fs::path& folder, bool subfolders, const TAccept& accept, std::vector<std::string>& files) {
  // Gathered apart so that sorting leaves the files of earlier paths in place.
  std::vector<std::string> found;
  WalkFolder(folder.string(), {.Recursive = subfolders}, [&](const std::string& path) {
    if (accept(fs::path(path))) found.push_back(path);
  });
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

}  // namespace

bool TCommandLine::IsSwitch(std::string_view param) { return !param.empty() && param[0] == '-'; }

// The first match wins, ignoring ASCII case. "-Lang = en" gives "en" for "lang", and "-lang="
// gives an empty text, unlike the nullopt of an absent switch. Without "=" the whole parameter
// comes back, dash included.
std::optional<std::string> TCommandLine::Switch(std::string_view name) const {
  for (const std::string& param : fParams) {
    if (!IsSwitch(param)) continue;
    const std::string_view text = param;
    const size_t eq = text.find('=');
    // The dash is at 0, so eq is at least 1 and eq - 1 is the length of the name: 4 for
    // "-lang=en", where eq is 5.
    const std::string_view switchName = eq == std::string_view::npos ? text.substr(1) : text.substr(1, eq - 1);
    if (!foundation::SameTextAscii(Trimmed(switchName), name)) continue;
    return eq == std::string_view::npos ? param : Trimmed(text.substr(eq + 1));
  }
  return std::nullopt;
}

// Anything else is false, "yes" and a bare switch's own text included.
bool TCommandLine::BoolValue(std::string_view value) { return value == "1" || foundation::SameTextAscii(value, "true"); }

std::vector<std::string> TCommandLine::Paths() const {
  std::vector<std::string> paths;
  for (const std::string& param : fParams)
    if (!IsSwitch(param)) paths.push_back(param);
  return paths;
}

// Paths that are neither folder, file nor wildcard are skipped silently, and a file reached by two
// paths is listed twice.
std::vector<std::string> CollectCommandLineFiles(const std::vector<std::string>& paths, bool subfolders,
                                                 bool (*isImage)(const std::string& path)) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const std::string& path : paths) {
    // The error_code forms report a bad path as false instead of throwing.
    if (fs::is_directory(path, ec)) {
      AddFilesOf(path, subfolders, [&](const fs::path& file) { return isImage(file.string()); }, files);
    } else if (fs::is_regular_file(path, ec)) {
      // A file named outright is taken without asking isImage. As this test precedes the wildcard
      // one, an existing file with "*" in its name stands for itself.
      files.push_back(fs::absolute(path, ec).lexically_normal().string());
    } else if (path.find('*') != std::string::npos) {
      // Made absolute first so that a bare "*.png" has the current folder as its parent.
      const fs::path pattern = fs::absolute(path, ec);
      const std::string mask = pattern.filename().string();
      AddFilesOf(pattern.parent_path(), subfolders, [&](const fs::path& file) {
        // The mask is compared with the file name alone, so with subfolders it applies at every
        // depth; case matters.
        return ::fnmatch(mask.c_str(), file.filename().c_str(), 0) == 0 && isImage(file.string());
      }, files);
    }
  }
  return files;
}

}  // namespace app
