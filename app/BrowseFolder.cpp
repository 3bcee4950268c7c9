// The folder picker over QFileDialog in folder mode.
#include "app/BrowseFolder.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>

namespace app {
namespace {

// Runs a modal Qt folder dialog set up from the public fields and feeds selection changes back to
// them and to the callbacks. fDialog is set only while exec runs; it makes Active true, blocks a
// second Execute and lets the setters reach the open dialog. Of the flags, only the ones for
// files, new folders and the status text have an effect here.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

bool TBrowseFolder::Execute() {
  if (Active()) return false;
  QFileDialog dialog(fOwner ? fOwner : QApplication::activeWindow());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, !Flags.contains(BF_BROWSEINCLUDEFILES));
  dialog.setOption(QFileDialog::ReadOnly, Flags.contains(BF_NONEWFOLDERBUTTON));
  dialog.setWindowTitle(Q(Caption.empty() ? Title : Caption));
  dialog.setLabelText(QFileDialog::LookIn, Q(Title));
  if (!Path.empty()) dialog.setDirectory(Q(Path));
  QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [this, &dialog](const QString& path) {
    // Changes signalled during setup, before fDialog is set, must not overwrite Path.
    if (!Active()) return;
    // Path follows the highlighted entry, so it is the user's choice only once Execute has
    // returned true.
    Path = path.toStdString();
    if (OnEnableOk) {
      if (auto* buttons = dialog.findChild<QPushButton*>()) buttons->setEnabled(OnEnableOk(Path));
    }
    if (OnSelChange) {
      // Status is passed by reference: the callback edits the field itself, and the label is
      // refreshed from it afterwards.
      OnSelChange(Path, Status);
      if (Flags.contains(BF_STATUSTEXT)) dialog.setLabelText(QFileDialog::FileName, Q(Status));
    }
  });
  if (Flags.contains(BF_STATUSTEXT) && !Status.empty()) dialog.setLabelText(QFileDialog::FileName, Q(Status));
  fDialog = &dialog;
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  fDialog = nullptr;
  if (chosen) Path = dialog.selectedFiles().front().toStdString();
  return chosen;
}

// Without an open dialog the value is just kept, as the start folder of the next Execute.
void TBrowseFolder::SetPath(const std::string& path) {
  Path = path;
  if (fDialog) fDialog->setDirectory(Q(path));
}

void TBrowseFolder::SetStatus(const std::string& status) {
  Status = status;
  if (fDialog && Flags.contains(BF_STATUSTEXT)) fDialog->setLabelText(QFileDialog::FileName, Q(status));
}

void TBrowseFolder::SetCaption(const std::string& caption) {
  Caption = caption;
  if (fDialog) fDialog->setWindowTitle(Q(caption));
}

}  // namespace app
