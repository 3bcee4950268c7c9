// The one way the program asks the user: message boxes, task dialogs and its own modal
// dialogs. Without a display (platform "offscreen" or "minimal") every question goes to
// stderr and the log and is answered cancel, unless a test installed an answerer.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QDialog;

namespace foundation {

// The answer of a cancelled prompt: IDCANCEL of a message box, the cancel of a task dialog.
inline constexpr int kPromptCancel = 2;
// An answerer's answer for a dialog it showed itself: the dialog holds the answer.
inline constexpr int kPromptShown = -1;

struct TPromptButton {
  QString Caption;
  QString Note;  // shown under a command link's caption
  int Id = 0;
};

// What is asked. Message boxes carry their classic flags (MessageBoxes.h) in Flags and no
// buttons; task dialogs list their buttons (custom ones answer 100, 101, ... by convention).
struct TPrompt {
  enum class TKind { MessageBox, TaskDialog, Dialog } Kind = TKind::MessageBox;
  QString Caption, Instruction, Content;
  unsigned Flags = 0;  // MB_ICON... for the icon; for a message box also its buttons
  std::vector<TPromptButton> Buttons;
  bool CommandLinks = false;
  QString Verification;  // the box below the buttons ("Do not ask again"); empty: none
  // The footer under a line below everything else, with its own small icon (MB_ICON... in
  // FooterFlags; none without one); empty: none.
  QString Footer;
  unsigned FooterFlags = 0;
  bool Cancellable = true;
};

struct TPromptAnswer {
  int Id = kPromptCancel;
  bool Verified = false;
};

// A test's answerer: sees every prompt and answers it instead of a person.
using TPromptAnswerer = std::function<TPromptAnswer(const TPrompt&)>;

class TPrompter {
 public:
  // The process's prompter (made on first use; main thread).
  static TPrompter& Instance();

  // Whether prompts are answered without a person: no display and no answerer installed.
  bool NonInteractive() const;
  // Installs (or with an empty function removes) a test's answerer.
  void SetAnswerer(TPromptAnswerer answerer) { fAnswerer = std::move(answerer); }
  // For tests that press the real buttons offscreen: every prompt is shown.
  void SetWindowsDrivenByTest(bool driven) { fDrivenByTest = driven; }

  // A message box owned by the active window; the IDOK/IDYES/... answer of the button.
  int MessageBox(const QString& text, const QString& caption, unsigned flags);
  // A task dialog owned by the active window; cancel (2) when closed without a button.
  TPromptAnswer TaskDialog(const TPrompt& prompt);
  // The program's own modal dialog, shown modally; describe says what it asks for stderr and
  // the log. The one way to ask whether it was accepted: by the person (the dialog's result),
  // or by an answerer's IDOK. Without a person it is not shown and the answer is no.
  [[nodiscard]] bool ExecDialogAccepted(QDialog& dialog, const TPrompt& describe);
  // For a dialog that keeps an answer of its own: the answerer's answer (cancel without a
  // person), or nothing when the dialog was shown and holds the answer. An answerer that ran
  // the dialog itself answers kPromptShown.
  std::optional<int> ExecDialogAnswer(QDialog& dialog, const TPrompt& describe);

 private:
  // The answerer's answer, or the non-interactive cancel; false when a person answers.
  bool AnswerWithoutPerson(const TPrompt& prompt, TPromptAnswer& answer);

  TPromptAnswerer fAnswerer;
  bool fDrivenByTest = false;
};

// Any prompt as one text: caption, instruction, content and the buttons' captions.
QString PromptText(const TPrompt& prompt);

}  // namespace foundation
