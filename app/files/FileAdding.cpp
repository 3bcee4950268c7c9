// Folder contents by pattern, list files and the adding decisions of the file list.
#include "app/files/FileAdding.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/files/FolderWalk.h"
#include "engine/PathParts.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The last character is kept, so "/a//" becomes "/a" while "/" stays the root.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void AddFolderFiles(const std::string& path, bool recursive, bool showHidden,
                    const std::function<void(const std::string& path)>& addPath) {
  std::error_code ec;
  fs::path folder = fs::absolute(path, ec).lexically_normal();
  std::string pattern = "*";
  if (!fs::is_directory(folder, ec) && folder.has_filename()) {
    pattern = folder.filename().string();
    folder = folder.parent_path();
  }
  const std::string top = WithoutTrailingSlash(folder.string());
  WalkFolder(top, {.Recursive = recursive, .ShowHidden = showHidden}, [&](const std::string& file) {
    const fs::path p(file);
    const bool inTop = WithoutTrailingSlash(p.parent_path().string()) == top;
    // The pattern applies to files directly in the top folder; those further down pass under every
    // name. Both sides of the comparison went through WithoutTrailingSlash, or equal folders could
    // differ by a slash.
    if (!inTop || ::fnmatch(pattern.c_str(), p.filename().c_str(), FNM_CASEFOLD) == 0) addPath(file);
  });
}

std::vector<std::string> ReadFileListFile(const std::string& path) {
  std::error_code ec;
  const uint64_t size = fs::file_size(path, ec);
  if (ec) throw std::runtime_error("Cannot read the file list \"" + path + "\"");
  if (size > kMaxFileListBytes) throw std::runtime_error("The file list \"" + path + "\" is too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read the file list \"" + path + "\"");
  std::vector<std::string> lines;
  std::string line;
  uint64_t read = 0;
  while (std::getline(in, line)) {
    read += line.size() + 1;
    // The count guards against a file that grows after the size test. Each line counts one byte
    // for its line feed, even a last line without one, hence the extra byte of allowance.
    if (read > kMaxFileListBytes + 1) throw std::runtime_error("The file list \"" + path + "\" is too large");
    // The sum equals this line's length plus one only on the first line read. An empty list alone
    // would not prove that, since skipped blank lines leave it empty too.
    if (lines.empty() && read == line.size() + 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
  }
  // Reaching the end of the file also stops the loop, so only bad() tells a read error from a
  // complete list.
  if (in.bad()) throw std::runtime_error("Cannot read the file list \"" + path + "\"");
  return lines;
}

bool IsShellExtListFile(const std::string& path) { return fs::path(path).filename() == "Images.fl"; }

bool IncludeSubfoldersDecision(bool setting, bool once, const std::optional<std::string>& switchValue, bool bare) {
  if (setting || once || bare) return true;
  return switchValue && (*switchValue == "1" || *switchValue == "true");
}

std::string OriginalRootAfterFolderAdd(const std::string& current, const std::string& folder) {
  if (!current.empty()) return {};
  // The slash has to go first: the parent of "/a/b/" would be "/a/b", whereas "/a/b" gives "/a".
  const fs::path parent = fs::path(WithoutTrailingSlash(folder)).parent_path();
  return parent.empty() ? std::string() : WithoutTrailingSlash(parent.string());
}

std::string OriginalRootAfterDrop(const std::string& current, const std::vector<std::string>& dropped) {
  std::error_code ec;
  if (dropped.size() == 1 && current.empty() && fs::is_directory(dropped.front(), ec))
    return OriginalRootAfterFolderAdd(current, dropped.front());
  return {};
}

bool AllBelow(const std::vector<std::string>& files, const std::string& folder) {
  // An empty list yields true.
  return std::all_of(files.begin(), files.end(),
                     [&](const std::string& file) { return engine::IsSameOrBelow(file, folder); });
}

}  // namespace app
