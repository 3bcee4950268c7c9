// The walk over a folder that fills the file list: its files in name order, its subfolders
// in turn when asked; symlinked folders are not entered and no folder or file comes twice.
#pragma once

#include <functional>
#include <string>

namespace app {

struct TFolderWalkOptions {
  bool Recursive = false;   // subfolders (and theirs) are walked too
  bool ShowHidden = true;   // names starting with "." are listed and entered
};

// Calls onFile with the absolute path of every file (a symlink to a file included) below
// the folder, each file (device and inode) once; a folder reached again through a link
// or a bind mount is not walked again. Unreadable folders are passed over.
void WalkFolder(const std::string& folder, const TFolderWalkOptions& options,
                const std::function<void(const std::string& path)>& onFile);

}  // namespace app
