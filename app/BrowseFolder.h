// The folder picker: a folder dialog with a title, a start folder, a caption and a status
// text, answering the chosen folder's path.
#pragma once

#include <functional>
#include <set>
#include <string>

class QFileDialog;
class QWidget;

namespace app {

enum TBROWSEFLAG {
  BF_BROWSEFORCOMPUTER,
  BF_BROWSEFORPRINTER,
  BF_BROWSEINCLUDEFILES,
  BF_BROWSEINCLUDEURLS,
  BF_DONTGOBELOWDOMAIN,
  BF_EDITBOX,
  BF_NEWDIALOGSTYLE,
  BF_NONEWFOLDERBUTTON,
  BF_RETURNFSANCESTORS,
  BF_RETURNONLYFSDIRS,
  BF_SHAREABLE,
  BF_STATUSTEXT,
  BF_UAHINT,
  BF_USENEWUI,
  BF_VALIDATE
};
using TBROWSEFLAGS = std::set<TBROWSEFLAG>;

class TBrowseFolder {
 public:
  explicit TBrowseFolder(QWidget* owner) : fOwner(owner) {}

  std::string Title;    // the text above the folders
  std::string Path;     // the folder selected at the start, and the chosen one after Execute
  std::string Status;   // the status text
  std::string Caption;  // the window caption (the title when empty)
  TBROWSEFLAGS Flags{BF_RETURNONLYFSDIRS, BF_STATUSTEXT};
  // Whether OK may be pressed for the selected folder (default: yes).
  std::function<bool(const std::string& path)> OnEnableOk;
  // The status text for a new selection.
  std::function<void(const std::string& path, std::string& status)> OnSelChange;

  // Shows the dialog; true with Path set when a folder was chosen.
  bool Execute();
  bool Active() const { return fDialog != nullptr; }
  // While the dialog is up these update it at once.
  void SetPath(const std::string& path);
  void SetStatus(const std::string& status);
  void SetCaption(const std::string& caption);

 private:
  QWidget* fOwner;
  QFileDialog* fDialog = nullptr;
};

}  // namespace app
