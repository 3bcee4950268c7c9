// Message boxes through QMessageBox, task dialogs as a small QDialog of our own, and the
// answer without a person: the prompt's text on stderr and in the log, then cancel.
#include "foundation/qt/Prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdio>

#include "foundation/log/CustomLog.h"
#include "foundation/qt/MessageBoxes.h"

namespace foundation {
namespace {

constexpr int kIconSize = 32;
constexpr int kFooterIconSize = 16;
constexpr int kTaskDialogWidth = 440;

// One button of a classic set with the answer it gives. The position in the list matters, since
// the default-button flags count along it.
struct TButtonSpec {
  QMessageBox::StandardButton Button;
  int Answer;
};

// The low four bits are one number that names a set, not separate flags: 0x124 & 0xF is 4, so Yes
// and No. A value outside the cases gives OK alone, so the list is never empty.
std::vector<TButtonSpec> ButtonsOf(unsigned flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

// The icon bits are compared as a whole, because MB_ICONWARNING (0x30) contains the bits of both
// MB_ICONERROR (0x10) and MB_ICONQUESTION (0x20); testing single bits would mix them up.
QMessageBox::Icon IconOf(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// Unlike IconOf this has no "none": flags without an icon also give the information pixmap, so
// RunTaskDialog and FooterOf hide the label themselves when the icon bits are zero.
QStyle::StandardPixmap PixmapOf(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR: return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION: return QStyle::SP_MessageBoxQuestion;
    case MB_ICONWARNING: return QStyle::SP_MessageBoxWarning;
    default: return QStyle::SP_MessageBoxInformation;
  }
}

// The answer of a message box closed without a button: IDCANCEL, or the only button's.
int ClosedBoxAnswer(unsigned flags) {
  const std::vector<TButtonSpec> buttons = ButtonsOf(flags);
  return buttons.size() == 1 ? buttons[0].Answer : IDCANCEL;
}

// Plain text keeps markup characters in a prompt visible as typed instead of being rendered. An
// empty label is hidden, so it takes no room in the layout. The parent owns the label.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setVisible(!text.isEmpty());
  return label;
}

// Adds the buttons of the flags, runs the box and maps the pressed Qt button back through the same
// list.
int RunMessageBox(const TPrompt& prompt) {
  QMessageBox box(IconOf(prompt.Flags), prompt.Caption, prompt.Content, QMessageBox::NoButton,
                  QApplication::activeWindow());
  box.setLayoutDirection(QApplication::layoutDirection());
  box.setTextFormat(Qt::PlainText);
  const std::vector<TButtonSpec> buttons = ButtonsOf(prompt.Flags);
  for (const TButtonSpec& button : buttons) box.addButton(button.Button);
  // The third button is tested first, so it wins when both bits are set. An index past the end,
  // such as MB_DEFBUTTON3 with MB_YESNO (2 of 2 buttons), sets no default and leaves the choice to
  // Qt.
  const size_t defaultIndex = (prompt.Flags & MB_DEFBUTTON3) ? 2 : (prompt.Flags & MB_DEFBUTTON2) ? 1 : 0;
  if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].Button);
  box.exec();
  const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
  for (const TButtonSpec& button : buttons)
    if (button.Button == pressed) return button.Answer;
  return ClosedBoxAnswer(prompt.Flags);
}

// The footer: a line across the dialog, then its small icon beside its text.
QWidget* FooterOf(const TPrompt& prompt, QDialog& dialog) {
  // Every widget here gets a parent, so the footer and its parts are destroyed with the dialog.
  auto* footer = new QWidget(&dialog);
  footer->setObjectName("pnFooter");
  auto* line = new QFrame(footer);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* icon = new QLabel(footer);
  icon->setObjectName("imFooter");
  icon->setPixmap(dialog.style()->standardIcon(PixmapOf(prompt.FooterFlags)).pixmap(kFooterIconSize, kFooterIconSize));
  icon->setAlignment(Qt::AlignTop);
  // Without icon bits PixmapOf has still supplied the information icon, so the label must be
  // hidden here.
  icon->setVisible((prompt.FooterFlags & 0xF0) != 0);
  auto* text = PlainLabel(prompt.Footer, footer);
  text->setObjectName("lbFooter");
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(text, 1);
  auto* column = new QVBoxLayout(footer);
  // The dialog's own layout already has margins; the footer adds none, so it is not indented
  // twice.
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(line);
  column->addLayout(row);
  return footer;
}

// The task dialog: icon beside the instruction and content, then the buttons (command
// links under each other, push buttons in a row), then the verification box; the footer
// under them all.
TPromptAnswer RunTaskDialog(const TPrompt& prompt) {
  // The dialog lives on the stack and owns the widgets made below, which go with it when the
  // function returns.
  QDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(prompt.Caption);
  dialog.setLayoutDirection(QApplication::layoutDirection());
  dialog.setMinimumWidth(kTaskDialogWidth);
  TPromptAnswer answer;
  auto* icon = new QLabel(&dialog);
  icon->setPixmap(dialog.style()->standardIcon(PixmapOf(prompt.Flags)).pixmap(kIconSize, kIconSize));
  icon->setAlignment(Qt::AlignTop);
  icon->setVisible((prompt.Flags & 0xF0) != 0);
  auto* instruction = PlainLabel(prompt.Instruction, &dialog);
  QFont bold = instruction->font();
  bold.setBold(true);
  instruction->setFont(bold);
  auto* texts = new QVBoxLayout;
  texts->addWidget(instruction);
  texts->addWidget(PlainLabel(prompt.Content, &dialog));
  auto* row = new QHBoxLayout;
  // The stretch comes before the push buttons and pushes them to the end of the row. With command
  // links the row holds nothing else.
  row->addStretch(1);
  for (const TPromptButton& entry : prompt.Buttons) {
    QAbstractButton* button = nullptr;
    if (prompt.CommandLinks) {
      auto* link = new QCommandLinkButton(entry.Caption, entry.Note, &dialog);
      texts->addWidget(link);
      button = link;
    } else {
      button = new QPushButton(entry.Caption, &dialog);
      row->addWidget(button);
    }
    // The id is copied into the handler, one for each button. The dialog and the answer are
    // captured by reference, which holds because exec() returns before either goes out of scope.
    const int id = entry.Id;
    QObject::connect(button, &QAbstractButton::clicked, &dialog, [&dialog, &answer, id] {
      answer.Id = id;
      dialog.accept();
    });
  }
  // Stays null when the prompt has no verification text; the reading of the answer below relies on
  // that.
  QCheckBox* verify = nullptr;
  if (!prompt.Verification.isEmpty()) {
    verify = new QCheckBox(prompt.Verification, &dialog);
    texts->addWidget(verify);
  }
  texts->addLayout(row);
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addLayout(texts, 1);
  auto* whole = new QVBoxLayout(&dialog);
  whole->addLayout(top, 1);
  if (!prompt.Footer.isEmpty()) whole->addWidget(FooterOf(prompt, dialog));
  // Every button accepts the dialog, even one whose Id is kPromptCancel, so any other result means
  // that it was closed without a button. The verification box is read in both cases.
  if (dialog.exec() != QDialog::Accepted) answer.Id = kPromptCancel;
  answer.Verified = verify && verify->isChecked();
  return answer;
}

}  // namespace

// Empty parts are skipped, so there are no blank lines from them. A task dialog may read
// "Caption", "Instruction", "[Save] [Discard]" and "[ ] Do not ask again", each on its own line. A
// prompt made by MessageBox lists no buttons here, as they are only in its flags.
QString PromptText(const TPrompt& prompt) {
  QStringList parts;
  for (const QString& part : {prompt.Caption, prompt.Instruction, prompt.Content})
    if (!part.isEmpty()) parts << part;
  QStringList buttons;
  for (const TPromptButton& button : prompt.Buttons) buttons << "[" + button.Caption + "]";
  if (!buttons.isEmpty()) parts << buttons.join(' ');
  if (!prompt.Verification.isEmpty()) parts << "[ ] " + prompt.Verification;
  if (!prompt.Footer.isEmpty()) parts << prompt.Footer;
  return parts.join('\n');
}

TPrompter& TPrompter::Instance() {
  static TPrompter prompter;
  return prompter;
}

// An answerer or a test that presses the real buttons takes precedence over the platform, so
// "offscreen" alone does not decide.
bool TPrompter::NonInteractive() const {
  if (fAnswerer || fDrivenByTest) return false;
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal";
}

// Asked first by each of the prompting methods: true means that the answer is filled in and
// nothing may be shown, false that the caller must show its window. An answerer comes before the
// platform check and its answer is passed on unchanged.
bool TPrompter::AnswerWithoutPerson(const TPrompt& prompt, TPromptAnswer& answer) {
  if (fAnswerer) {
    answer = fAnswerer(prompt);
    return true;
  }
  if (!NonInteractive()) return false;
  const QString text = PromptText(prompt);
  const QByteArray bytes = ("Question without a person to answer it (answered cancel):\n" + text + "\n").toUtf8();
  // Written as bytes, not as a printf pattern, so a "%" in the prompt is harmless. The flush
  // brings the text out even if the process ends soon after.
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
  // simplified() folds the line breaks into spaces, which keeps the log entry on one line.
  AddLog(LK_WARNING, "Question answered cancel without a person: " + text.simplified().toStdString());
  answer = {};
  return true;
}

int TPrompter::MessageBox(const QString& text, const QString& caption, unsigned flags) {
  TPrompt prompt;
  prompt.Caption = caption;
  prompt.Content = text;
  prompt.Flags = flags;
  TPromptAnswer answer;
  // Cancel is translated for the box at hand: with MB_OK the 2 becomes IDOK (1), as closing such a
  // box would answer, while a set of several buttons keeps IDCANCEL.
  if (AnswerWithoutPerson(prompt, answer)) return answer.Id == kPromptCancel ? ClosedBoxAnswer(flags) : answer.Id;
  return RunMessageBox(prompt);
}

TPromptAnswer TPrompter::TaskDialog(const TPrompt& prompt) {
  TPromptAnswer answer;
  if (AnswerWithoutPerson(prompt, answer)) return answer;
  return RunTaskDialog(prompt);
}

// An empty result sends the caller to the dialog for the answer, either because it ran here or
// because the answerer ran it and said kPromptShown. The description is used only when no person
// is asked.
std::optional<int> TPrompter::ExecDialogAnswer(QDialog& dialog, const TPrompt& describe) {
  TPromptAnswer answer;
  if (AnswerWithoutPerson(describe, answer)) {
    if (answer.Id == kPromptShown) return std::nullopt;
    return answer.Id;
  }
  dialog.exec();
  return std::nullopt;
}

bool TPrompter::ExecDialogAccepted(QDialog& dialog, const TPrompt& describe) {
  const std::optional<int> answer = ExecDialogAnswer(dialog, describe);
  // Only IDOK counts as accepted: an answerer's IDYES (6) or the cancel without a person (2) gives
  // false. The dialog's result is read only when there is no separate answer.
  return answer ? *answer == IDOK : dialog.result() == QDialog::Accepted;
}

}  // namespace foundation
