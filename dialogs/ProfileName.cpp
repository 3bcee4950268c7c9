// The profile-name prompt's window: the edit, OK enabled for a non-blank name, and the
// checks when OK is pressed.
#include "dialogs/ProfileName.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "dialogs/MainWindowLink.h"
#include "dialogs/ProfileNameRules.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"

namespace dialogs {
namespace {

using foundation::kProductName;
constexpr int kEditWidth = 280;

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TfrmProfileName::TfrmProfileName(IMainWindowLink* main, QWidget* parent) : QDialog(parent), fMain(main) {
  setObjectName("frmProfileName");
  lbName = new QLabel(Q(foundation::TranslateText("Enter a name for the profile:")), this);
  lbName->setObjectName("lbName");
  lbName->setTextFormat(Qt::PlainText);
  edName = new QLineEdit(this);
  edName->setObjectName("edName");
  edName->setMinimumWidth(foundation::ScaleForDpi(kEditWidth));
  lbName->setBuddy(edName);
  btOK = new QPushButton(Q(foundation::TranslateText("OK")), this);
  btOK->setObjectName("btOK");
  btOK->setDefault(true);
  btCancel = new QPushButton(Q(foundation::TranslateText("Cancel")), this);
  btCancel->setObjectName("btCancel");
  // accept() and reject() both end in the done() override, so OK and Enter meet its checks and
  // Cancel passes by them.
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edName, &QLineEdit::textChanged, this, [this] { NameChanged(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbName);
  layout->addWidget(edName);
  layout->addLayout(buttons);
  // The window keeps to its layout's size hint, so it follows a change of caption lengths and
  // cannot be resized by hand.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The edit is still empty and has sent no textChanged, so this call is what disables OK at
  // first.
  NameChanged();
}

void TfrmProfileName::Prepare(const std::string& caption, const std::string& name) {
  foundation::RelocaliseForm(this);
  setWindowTitle(Q(caption));
  edName->setText(Q(name));
  // setText sends no textChanged when the text stays the same, so the state of OK is set here in
  // any case.
  NameChanged();
  SelectName();
}

bool TfrmProfileName::Execute(const std::string& caption, std::string& name) {
  Prepare(caption, name);
  foundation::TPrompt describe;
  describe.Kind = foundation::TPrompt::TKind::Dialog;
  describe.Caption = Q(caption);
  describe.Content = lbName->text() + " " + edName->text();
  const bool accepted = foundation::TPrompter::Instance().ExecDialogAccepted(*this, describe);
  // name is overwritten on cancel too, so a caller must look at the result before using it.
  name = edName->text().toStdString();
  return accepted;
}

void TfrmProfileName::NameChanged() { btOK->setEnabled(ProfileNameAcceptable(edName->text().toStdString())); }

void TfrmProfileName::SelectName() {
  edName->selectAll();
  edName->setFocus();
}

void TfrmProfileName::showEvent(QShowEvent* event) {
  // Caption and font are fetched at each showing, which also replaces the text the constructor
  // gave the button.
  if (fMain) {
    btCancel->setText(fMain->CancelCaption());
    btCancel->setFont(fMain->CancelFont());
  }
  QDialog::showEvent(event);
  SelectName();
}

// Returning without calling QDialog::done keeps the prompt open; each refusal below works that
// way.
void TfrmProfileName::done(int result) {
  // Results other than Accepted skip the checks, so the prompt can be cancelled with a blank or
  // refused name in the edit.
  if (result != QDialog::Accepted) return QDialog::done(result);
  const std::string name = edName->text().toStdString();
  if (!ProfileNameAcceptable(name)) return;  // OK is disabled; Enter in the edit does nothing either
  // Only the first character as typed counts: ".web" is refused, while " .web" with a leading
  // blank passes.
  if (const std::optional<char> refused = RefusedProfileNameStart(name)) {
    foundation::TPrompter::Instance().MessageBox(
        Q(foundation::FormatTranslated(kRefusedNameStart, std::string(1, *refused))), kProductName,
        foundation::MB_ICONWARNING);
    return SelectName();
  }
  // Asked last, so the question comes only for a name that has passed the other rules.
  if (fMain && fMain->ProfileExists(name)) {
    const int answer = foundation::TPrompter::Instance().MessageBox(Q(foundation::TranslateText(kOverwriteProfile)),
                                                                    kProductName,
                                                                    foundation::MB_YESNO | foundation::MB_ICONQUESTION);
    // Selected before the answer is looked at, so after a refusal the old name can be typed over
    // at once.
    SelectName();
    // Only an explicit Yes goes on; No or a closed box leaves the prompt open.
    if (answer != foundation::IDYES) return;
  }
  QDialog::done(result);
}

}  // namespace dialogs
