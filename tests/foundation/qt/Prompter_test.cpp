// The prompter: without a display a question goes to stderr and the log and is answered
// cancel (a message box as a closed box would answer); a test's answerer sees the question
// instead; a task dialog shown offscreen answers its buttons' ids, command links with their
// notes, the verification box and cancel when closed otherwise.
#include "foundation/qt/Prompter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include "foundation/qt/MessageBoxes.h"
#include "tests/foundation/qt/QtTestApp.h"

namespace {

using namespace foundation;

TPrompt Question(bool links) {
  TPrompt prompt;
  prompt.Kind = TPrompt::TKind::TaskDialog;
  prompt.Caption = "Warning";
  prompt.Instruction = "Resolution and PDF page size don't match";
  prompt.Content = "What do you want to do?";
  prompt.Flags = MB_ICONWARNING;
  prompt.Buttons = {{"Set page size as resolution", "Images will be resized to fit the page", 100},
                    {"Continue anyway", "", 101}};
  prompt.CommandLinks = links;
  prompt.Verification = "Do not ask again";
  return prompt;
}

TEST(Prompter, WithoutADisplayEachQuestionGoesToStderrAndIsAnsweredCancel) {
  testsupport::QtTestApp();
  TPrompter& prompter = TPrompter::Instance();
  ASSERT_TRUE(prompter.NonInteractive());
  testing::internal::CaptureStderr();
  EXPECT_EQ(ActiveMonitorMessageBox("Overwrite it?", "Tarnowell", MB_YESNO | MB_ICONWARNING), IDCANCEL);
  EXPECT_EQ(ActiveMonitorMessageBox("Done.", "Tarnowell", MB_OK), IDOK);  // a closed box with one button
  const TPromptAnswer answer = prompter.TaskDialog(Question(true));
  QDialog dialog;
  EXPECT_EQ(prompter.ExecDialogAnswer(dialog, Question(false)).value_or(-1), kPromptCancel);
  EXPECT_FALSE(prompter.ExecDialogAccepted(dialog, Question(false)));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer.Id, kPromptCancel);
  EXPECT_FALSE(answer.Verified);
  EXPECT_NE(err.find("Tarnowell\nOverwrite it?"), std::string::npos) << err;
  EXPECT_NE(err.find("Resolution and PDF page size don't match\nWhat do you want to do?\n"
                     "[Set page size as resolution] [Continue anyway]\n[ ] Do not ask again"),
            std::string::npos)
      << err;
  EXPECT_FALSE(dialog.isVisible());
}

TEST(Prompter, AnInstalledAnswererSeesTheQuestionInstead) {
  testsupport::QtTestApp();
  TPrompter& prompter = TPrompter::Instance();
  std::vector<QString> seen;
  prompter.SetAnswerer([&](const TPrompt& prompt) {
    seen.push_back(prompt.Content);
    return TPromptAnswer{prompt.Buttons.empty() ? IDYES : prompt.Buttons[1].Id, true};
  });
  EXPECT_FALSE(prompter.NonInteractive());
  EXPECT_EQ(ActiveMonitorMessageBox("Overwrite it?", "Tarnowell", MB_YESNO), IDYES);
  const TPromptAnswer answer = prompter.TaskDialog(Question(false));
  prompter.SetAnswerer({});
  EXPECT_EQ(answer.Id, 101);
  EXPECT_TRUE(answer.Verified);
  EXPECT_EQ(seen, (std::vector<QString>{"Overwrite it?", "What do you want to do?"}));
}

// Shows the task dialog offscreen and lets act() press on it.
TPromptAnswer ShowTaskDialog(const TPrompt& prompt, const std::function<void(QDialog&)>& act) {
  TPrompter& prompter = TPrompter::Instance();
  prompter.SetWindowsDrivenByTest(true);
  QTimer::singleShot(0, [act] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) return act(*dialog);
  });
  const TPromptAnswer answer = prompter.TaskDialog(prompt);
  prompter.SetWindowsDrivenByTest(false);
  return answer;
}

TEST(Prompter, ATaskDialogAnswersItsButtonsIdsTheBoxAndCancel) {
  testsupport::QtTestApp();
  QString note;
  TPromptAnswer answer = ShowTaskDialog(Question(true), [&](QDialog& dialog) {
    const auto links = dialog.findChildren<QCommandLinkButton*>();
    ASSERT_EQ(links.size(), 2);
    note = links[0]->description();
    dialog.findChild<QCheckBox*>()->setChecked(true);
    links[0]->click();
  });
  EXPECT_EQ(answer.Id, 100);
  EXPECT_TRUE(answer.Verified);
  EXPECT_EQ(note, "Images will be resized to fit the page");
  answer = ShowTaskDialog(Question(false), [](QDialog& dialog) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
      if (button->text() == "Continue anyway") button->click();
  });
  EXPECT_EQ(answer.Id, 101);
  EXPECT_FALSE(answer.Verified);
  answer = ShowTaskDialog(Question(true), [](QDialog& dialog) { dialog.reject(); });  // Esc, the close box
  EXPECT_EQ(answer.Id, kPromptCancel);
}

// One answer to "was the dialog accepted?": the person's OK or Cancel in the shown dialog, an
// answerer's OK, cancel or its own run of the dialog; without a person, no.
TEST(Prompter, ADialogIsAcceptedOnlyByAnOkOfWhoeverAnswers) {
  testsupport::QtTestApp();
  TPrompter& prompter = TPrompter::Instance();
  TPrompt describe;
  describe.Kind = TPrompt::TKind::Dialog;
  describe.Caption = "Export Batch File";
  QDialog dialog;
  EXPECT_FALSE(prompter.ExecDialogAccepted(dialog, describe));  // no person here

  prompter.SetWindowsDrivenByTest(true);
  for (const bool ok : {true, false}) {
    QTimer::singleShot(0, [&dialog, ok] { ok ? dialog.accept() : dialog.reject(); });
    EXPECT_EQ(prompter.ExecDialogAccepted(dialog, describe), ok);
    QTimer::singleShot(0, [&dialog, ok] { ok ? dialog.accept() : dialog.reject(); });
    EXPECT_FALSE(prompter.ExecDialogAnswer(dialog, describe).has_value());  // the dialog holds it
  }
  prompter.SetWindowsDrivenByTest(false);

  struct TCase {
    int Answer;
    QDialog::DialogCode Ran;  // what the answerer's own run of the dialog ended with
    bool Accepted;
  };
  for (const TCase& c : {TCase{IDOK, QDialog::Rejected, true}, TCase{IDCANCEL, QDialog::Accepted, false},
                         TCase{kPromptShown, QDialog::Accepted, true}, TCase{kPromptShown, QDialog::Rejected, false}}) {
    prompter.SetAnswerer([&](const TPrompt&) {
      dialog.setResult(c.Ran);
      return TPromptAnswer{c.Answer, false};
    });
    EXPECT_EQ(prompter.ExecDialogAccepted(dialog, describe), c.Accepted) << c.Answer << " " << c.Ran;
  }
  prompter.SetAnswerer({});
}

}  // namespace
