// The rules by which paths enter the file list, without windows: folder contents by a
// wildcard pattern, list files, the include-subfolders decision and the original root.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

// A list file larger than this is refused.
constexpr uint64_t kMaxFileListBytes = 64ull << 20;

// The files of a folder a command-line argument names: the argument's last part is a
// pattern ("*" and "?", letter case aside) in its folder unless the argument is an existing
// folder, whose files all count. With recursive every file below counts as well (subfolders
// take every name). Each file goes to addPath in walk order; symlinked folders are not entered.
void AddFolderFiles(const std::string& path, bool recursive, bool showHidden,
                    const std::function<void(const std::string& path)>& addPath);

// The lines of a list file (UTF-8, an opening byte-order mark dropped, CR LF or LF, blank
// lines skipped). Throws std::runtime_error when it cannot be read or is too large.
std::vector<std::string> ReadFileListFile(const std::string& path);
// Whether the list file is the shell extension's own ("Images.fl", letter case included).
bool IsShellExtListFile(const std::string& path);

// The include-subfolders decision: the setting or the one-add flag, else the command
// line's "subfolders" switch written bare or with the value "1" or "true" (exactly).
bool IncludeSubfoldersDecision(bool setting, bool once, const std::optional<std::string>& switchValue, bool bare);

// The folder whose structure the outputs may recreate: the parent of the first folder
// added, and nothing once a second one comes (or when the parent cannot be told).
std::string OriginalRootAfterFolderAdd(const std::string& current, const std::string& folder);
// The same after a drop that added items: the parent when exactly one existing folder was
// dropped and no root is known, else nothing.
std::string OriginalRootAfterDrop(const std::string& current, const std::vector<std::string>& dropped);
// Whether every file lies below the folder (the root a run may recreate the structure from).
bool AllBelow(const std::vector<std::string>& files, const std::string& folder);

}  // namespace app
