// Switch parsing by the rules of the program's command line, and the paths it names.
#include "app/CommandLine.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>


namespace app {
namespace {

namespace fs = std::filesystem;

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The images of a folder in name order, its sub-folders' too when asked.
void AddFolder(const fs::path& folder, bool subfolders, bool (*isImage)(const std::string&),
               std::vector<std::string>& files) {
  std::error_code ec;
  std::vector<std::string> found;
  const auto take = [&](const fs::directory_entry& entry) {
    if (entry.is_regular_file(ec) && isImage(entry.path().string()))
      found.push_back(fs::absolute(entry.path(), ec).lexically_normal().string());
  };
  if (subfolders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec))
      take(entry);
  } else {
    for (const auto& entry : fs::directory_iterator(folder, ec)) take(entry);
  }
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

// The files of the pattern's folder whose names match its last part.
void AddPattern(const std::string& pattern, bool subfolders, bool (*isImage)(const std::string&),
                std::vector<std::string>& files) {
  const fs::path path = fs::absolute(pattern);
  const std::string mask = path.filename().string();
  std::vector<std::string> found;
  std::error_code ec;
  const auto take = [&](const fs::directory_entry& entry) {
    if (entry.is_regular_file(ec) && ::fnmatch(mask.c_str(), entry.path().filename().c_str(), 0) == 0 &&
        isImage(entry.path().string()))
      found.push_back(entry.path().lexically_normal().string());
  };
  if (subfolders) {
    for (const auto& entry :
         fs::recursive_directory_iterator(path.parent_path(), fs::directory_options::skip_permission_denied, ec))
      take(entry);
  } else {
    for (const auto& entry : fs::directory_iterator(path.parent_path(), ec)) take(entry);
  }
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

}  // namespace

bool TCommandLine::IsSwitch(std::string_view param) { return !param.empty() && param[0] == '-'; }

std::optional<std::string> TCommandLine::Switch(std::string_view name) const {
  for (const std::string& param : fParams) {
    if (!IsSwitch(param)) continue;
    const size_t eq = param.find('=');
    if (!SameTextAscii(Trimmed(std::string_view(param).substr(1, eq == std::string::npos ? std::string::npos : eq - 1)),
                       name))
      continue;
    return eq == std::string::npos ? param : Trimmed(std::string_view(param).substr(eq + 1));
  }
  return std::nullopt;
}

bool TCommandLine::BoolValue(std::string_view value) { return value == "1" || SameTextAscii(value, "true"); }

std::vector<std::string> TCommandLine::Paths() const {
  std::vector<std::string> paths;
  for (const std::string& param : fParams)
    if (!IsSwitch(param)) paths.push_back(param);
  return paths;
}

std::vector<std::string> CollectCommandLineFiles(const std::vector<std::string>& paths, bool subfolders,
                                                 bool (*isImage)(const std::string& path)) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const std::string& path : paths) {
    if (fs::is_directory(path, ec))
      AddFolder(path, subfolders, isImage, files);
    else if (fs::is_regular_file(path, ec))
      files.push_back(fs::absolute(path, ec).lexically_normal().string());
    else if (path.find('*') != std::string::npos)
      AddPattern(path, subfolders, isImage, files);
  }
  return files;
}

}  // namespace app
