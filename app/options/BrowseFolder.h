// The folder picker: a folder dialog with a title above the folders, a start folder, a
// caption and a status text below, answering the chosen folder's path; its owner may decide
// when OK is enabled, set the status text at the start and on every selection, and decide
// what a typed name that is no folder does.
#pragma once

#include <functional>
#include <set>
#include <string>

class QDialog;
class QFileDialog;
class QLabel;
class QPushButton;
class QString;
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
  explicit TBrowseFolder(QWidget* owner);
  ~TBrowseFolder();

  std::string Title;    // the text above the folders
  std::string Path;     // the folder shown at the start, and the chosen one after Execute
  std::string Status;   // the status text (shown with BF_STATUSTEXT)
  std::string Caption;  // the window caption (the title when empty)
  TBROWSEFLAGS Flags{BF_RETURNONLYFSDIRS, BF_STATUSTEXT};
  // Whether OK may be pressed for the selected folder (default: yes).
  std::function<bool(const std::string& path)> OnEnableOk;
  // The status text as the dialog opens, for the start folder.
  std::function<void(const std::string& path, std::string& status)> OnSelInit;
  // The status text for a new selection.
  std::function<void(const std::string& path, std::string& status)> OnSelChange;
  // With BF_VALIDATE, a typed name that is no folder: keepOpen (true at first) keeps the
  // dialog up; false closes it without a choice.
  std::function<void(const std::string& typed, bool& keepOpen)> OnValidateFailed;

  // Shows the dialog (a run without a person gets no answer); true with Path set when a
  // folder was chosen.
  bool Execute();
  bool Active() const { return fWindow != nullptr; }
  // While the dialog is up these update it at once.
  void SetPath(const std::string& path);
  void SetStatus(const std::string& status);
  void SetCaption(const std::string& caption);

 private:
  static constexpr int kPickerWidth = 640, kPickerHeight = 440;
  QPushButton* OkButton() const;
  void ApplyOkState();
  void SelectionChanged(const QString& path);
  bool MayAccept();
  void ShowStatus();

  QWidget* fOwner;
  QDialog* fWindow = nullptr;
  QFileDialog* fFolders = nullptr;
  QLabel* lbTitle = nullptr;
  QLabel* lbStatus = nullptr;
  bool fOkEnabled = true;
};

}  // namespace app
