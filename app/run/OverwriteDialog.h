// The overwrite-conflict dialog: asks what to do with an output whose name is taken, with
// command links for overwrite, skip and rename and a box that applies the answer to all.
#pragma once

#include <QDialog>
#include <string>

#include "foundation/qt/Prompter.h"

class QCheckBox;
class QCommandLinkButton;
class QLabel;

namespace app {

// The answers, shared with the batch worker: 2 cancelled, 100 overwrite, 101 skip,
// 102 rename; 10 more when "Apply to all current conflicts" is ticked.
inline constexpr int kConflictCancelled = 2;
inline constexpr int kConflictOverwrite = 100;
inline constexpr int kConflictSkip = 101;
inline constexpr int kConflictRename = 102;
inline constexpr int kConflictForAll = 10;

class TfrmOverwrite : public QDialog {
 public:
  // alertWindow: the window whose title bar and taskbar button flash when a question comes
  // (the progress window); none: this dialog's own.
  explicit TfrmOverwrite(QWidget* parent = nullptr, QWidget* alertWindow = nullptr);

  // Main thread, modal, through the prompter (which may answer without showing it: a
  // test's answerer, or cancel without a person). Filename: full path of the file already there; NewName: the file name
  // (without folder) that renaming gives the output. Both are shown as plain text.
  int Execute(const std::string& Filename, const std::string& NewName);

  // The parts of the dialog, for tests that answer it.
  QCommandLinkButton* OverwriteButton() const { return fOverwrite; }
  QCommandLinkButton* SkipButton() const { return fSkip; }
  QCommandLinkButton* RenameButton() const { return fRename; }
  QCheckBox* ApplyToAllBox() const { return fApplyToAll; }
  QLabel* ContentLabel() const { return fContent; }
  // The question as the prompter describes it (its caption the whole translated caption).
  foundation::TPrompt Described() const;

 private:
  void Translate(const std::string& newName);
  void Answer(int code);

  QWidget* fAlertWindow;
  QLabel* fInstruction;
  QLabel* fContent;
  QCommandLinkButton* fOverwrite;
  QCommandLinkButton* fSkip;
  QCommandLinkButton* fRename;
  QCheckBox* fApplyToAll;
  int fAnswer = kConflictCancelled;
  QString fCaption;  // the dialog's caption as translated, the program's name included
};

}  // namespace app
