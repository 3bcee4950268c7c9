// The folder walk of the file list: a depth-first walk that remembers every folder and
// file it met by device and inode.
#include "app/files/FolderWalk.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

namespace app {
namespace {

namespace fs = std::filesystem;
using TNodeId = std::pair<dev_t, ino_t>;

// Holds references to the options and the callback, so it must not outlive the WalkFolder call.
// One visited set serves the whole recursion, for folders and files alike.
class TWalk {
 public:
  TWalk(const TFolderWalkOptions& options, const std::function<void(const std::string&)>& onFile)
      : fOptions(options), fOnFile(onFile) {}

  void Folder(const fs::path& folder) {
    struct stat st {};
    // stat follows links, so a starting folder that is itself a symlink is walked; only Entry
    // turns symlinked folders away.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // The folder is recorded before its entries are read, which ends the recursion if a mount
    // leads back to it.
    if (!fVisited.insert({st.st_dev, st.st_ino}).second) return;
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // A read error ends the listing, but the entries gathered until then are still walked.
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec))
      if (fOptions.ShowHidden || it->path().filename().native().front() != '.') entries.push_back(*it);
    // The directory iterator promises no order; sorting makes the walk repeatable, with files and
    // subfolders mixed by name.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) Entry(entry);
  }

 private:
  void Entry(const fs::directory_entry& entry) {
    std::error_code ec;
    // A symlinked folder is never entered: it may lead back to one of its parents.
    if (entry.is_symlink(ec) && entry.is_directory(ec)) return;
    if (entry.is_directory(ec)) {
      if (fOptions.Recursive) Folder(entry.path());
      return;
    }
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Hard links and symlinks to one file share its device and inode, so only the first name met
    // is reported.
    if (!fVisited.insert({st.st_dev, st.st_ino}).second) return;
    fOnFile(entry.path().string());
  }

  const TFolderWalkOptions& fOptions;
  const std::function<void(const std::string&)>& fOnFile;
  std::set<TNodeId> fVisited;
};

}  // namespace

void WalkFolder(const std::string& folder, const TFolderWalkOptions& options,
                const std::function<void(const std::string& path)>& onFile) {
  std::error_code ec;
  const fs::path root = fs::absolute(folder, ec).lexically_normal();
  if (ec) return;
  // A normalized "/a/b/" has an empty file name, and its parent path is "/a/b" without the slash.
  TWalk(options, onFile).Folder(root.has_filename() ? root : root.parent_path());
}

}  // namespace app
