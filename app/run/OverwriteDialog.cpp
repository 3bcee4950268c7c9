// The conflict dialog as a QDialog: warning icon, instruction, the existing file's path, three
// command links with notes and the apply-to-all box; Esc and the close box answer "cancelled".
#include "app/run/OverwriteDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "dialogs/DialogSupport.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/qt/MessageBoxes.h"

namespace app {

namespace {

constexpr int kMaxWidth = 480;
constexpr int kIconSize = 32;

QString Translated(std::string_view text) { return QString::fromStdString(foundation::TranslateText(text)); }

// Plain text matters for file names: with QLabel's automatic detection, a name containing
// something like <b> could be taken for markup and shown altered.
QLabel* PlainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// Builds the widgets without any wording. The texts come from Translate and Execute, so Described
// has nothing to tell until Execute has filled them in.
TfrmOverwrite::TfrmOverwrite(QWidget* parent, QWidget* alertWindow) : QDialog(parent), fAlertWindow(alertWindow) {
  setObjectName("frmOverwrite");
  setMaximumWidth(kMaxWidth);
  setModal(true);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kIconSize, kIconSize));
  icon->setAlignment(Qt::AlignTop);
  fInstruction = PlainLabel(this);
  QFont bold = fInstruction->font();
  bold.setBold(true);
  fInstruction->setFont(bold);
  fContent = PlainLabel(this);
  fOverwrite = new QCommandLinkButton(this);
  fSkip = new QCommandLinkButton(this);
  fRename = new QCommandLinkButton(this);
  fApplyToAll = new QCheckBox(this);
  // Each link answers and closes at once, so there is no OK button, and the apply-to-all box has
  // to be ticked before a link is clicked.
  connect(fOverwrite, &QCommandLinkButton::clicked, this, [this] { Answer(kConflictOverwrite); });
  connect(fSkip, &QCommandLinkButton::clicked, this, [this] { Answer(kConflictSkip); });
  connect(fRename, &QCommandLinkButton::clicked, this, [this] { Answer(kConflictRename); });

  auto* texts = new QVBoxLayout;
  texts->addWidget(fInstruction);
  texts->addWidget(fContent);
  texts->addWidget(fOverwrite);
  texts->addWidget(fSkip);
  texts->addWidget(fRename);
  texts->addWidget(fApplyToAll);
  auto* row = new QHBoxLayout(this);
  row->addWidget(icon);
  row->addLayout(texts, 1);
}

// Runs for every question, since the rename note carries that conflict's new name; the other texts
// then also follow the language in force.
void TfrmOverwrite::Translate(const std::string& newName) {
  // The title bar adds the program's name after the title: the caption's own is left out there.
  fCaption = Translated("Tarnowell - Conflict");
  setWindowTitle(dialogs::TitleNamingProgramOnce(fCaption));
  fInstruction->setText(Translated("There is already a file with the same name in this location."));
  fOverwrite->setText(Translated("Overwrite"));
  fOverwrite->setDescription(Translated("Replace the existing image by the processed one"));
  fSkip->setText(Translated("Skip"));
  fSkip->setDescription(Translated("Do not save the processed image and keep the existing one"));
  fRename->setText(Translated("Rename"));
  // The note is formatted after translation, so a translation keeps the name's place.
  fRename->setDescription(QString::fromStdString(
      foundation::SafeFormat(foundation::TranslateText("Save the processed image as \"%s\""), newName)));
  fApplyToAll->setText(Translated("Apply to all current conflicts"));
}

// Takes the wording from the widgets themselves, so the description matches the dialog as long as
// it is called after they are filled.
foundation::TPrompt TfrmOverwrite::Described() const {
  foundation::TPrompt prompt;
  prompt.Kind = foundation::TPrompt::TKind::Dialog;
  prompt.Caption = fCaption;
  prompt.Instruction = fInstruction->text();
  prompt.Content = fContent->text();
  prompt.Flags = foundation::MB_ICONWARNING;
  prompt.CommandLinks = true;
  // Each button is paired with the code its click passes to Answer. The two lists must agree, or
  // an answer given by id would mean something other than the click.
  for (const auto& [button, id] : {std::pair{fOverwrite, kConflictOverwrite}, std::pair{fSkip, kConflictSkip},
                                   std::pair{fRename, kConflictRename}})
    prompt.Buttons.push_back({button->text(), button->description(), id});
  prompt.Verification = fApplyToAll->text();
  return prompt;
}

void TfrmOverwrite::Answer(int code) {
  // Stored before accept, which ends the modal run; Execute reads it afterwards.
  fAnswer = code;
  accept();
}

int TfrmOverwrite::Execute(const std::string& Filename, const std::string& NewName) {
  QApplication::beep();
  QApplication::alert(fAlertWindow ? fAlertWindow : this);
  Translate(NewName);
  fContent->setText(QString::fromStdString(Filename));
  // The same dialog can be executed again, and a tick left from an earlier conflict must not
  // extend the next answer to all.
  fApplyToAll->setChecked(false);
  // Esc and the close box never reach Answer, so this preset is what they return. It also clears
  // the answer to the question before.
  fAnswer = kConflictCancelled;
  fOverwrite->setFocus();
  // An answer handed back by the prompter is returned unchanged: the box is not consulted and
  // kConflictForAll is not added, so such an answer must already include it.
  if (const std::optional<int> given = foundation::TPrompter::Instance().ExecDialogAnswer(*this, Described()))
    return *given;
  // Skip with the box ticked gives 101 + 10 = 111. Cancelling stays 2 even when the box is ticked,
  // so it never turns into an unknown code 12.
  if (fAnswer != kConflictCancelled && fApplyToAll->isChecked()) return fAnswer + kConflictForAll;
  return fAnswer;
}

}  // namespace app
