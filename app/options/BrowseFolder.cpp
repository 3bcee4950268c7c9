// The folder picker: Qt's own folder dialog set inside a window of ours, with the title above
// it and the status text below it in their own labels.
#include "app/options/BrowseFolder.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/qt/FormUtils.h"
#include "foundation/qt/Prompter.h"

namespace app {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The folder dialog's accept, asked first: OK may be refused by the owner, and a typed name
// that is no folder goes to the validation event.
class TFolderDialog : public QFileDialog {
 public:
  explicit TFolderDialog(QWidget* parent) : QFileDialog(parent) {}
  std::function<bool()> MayAccept;
  void accept() override {
    if (MayAccept && !MayAccept()) return;
    QFileDialog::accept();
  }
};

}  // namespace

TBrowseFolder::TBrowseFolder(QWidget* owner) : fOwner(owner) {}
TBrowseFolder::~TBrowseFolder() = default;

QPushButton* TBrowseFolder::OkButton() const {
  if (!fFolders) return nullptr;
  auto* box = fFolders->findChild<QDialogButtonBox*>();
  if (!box) return nullptr;
  for (QAbstractButton* button : box->buttons())
    if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(button);
  return nullptr;
}

void TBrowseFolder::ApplyOkState() {
  if (QPushButton* ok = OkButton(); ok && !fOkEnabled) ok->setEnabled(false);
}

void TBrowseFolder::SelectionChanged(const QString& path) {
  if (!Active()) return;
  // With nothing selected (a folder just entered or left) OK chooses the folder shown.
  Path = (path.isEmpty() ? fFolders->directory().absolutePath() : path).toStdString();
  fOkEnabled = !OnEnableOk || OnEnableOk(Path);
  // The dialog settles its own OK button after the selection; ours comes last.
  if (QPushButton* ok = OkButton()) ok->setEnabled(fOkEnabled);
  QTimer::singleShot(0, fWindow, [this] { ApplyOkState(); });
  if (OnSelChange) {
    OnSelChange(Path, Status);
    ShowStatus();
  }
}

bool TBrowseFolder::MayAccept() {
  if (!fOkEnabled) return false;
  if (!Flags.contains(BF_VALIDATE)) return true;
  const auto* edit = fFolders->findChild<QLineEdit*>("fileNameEdit");
  const QString typed = edit ? edit->text().trimmed() : QString();
  if (typed.isEmpty()) return true;
  const QString full = QDir(fFolders->directory()).filePath(typed);
  if (QFileInfo(full).isDir()) return true;
  bool keepOpen = true;
  if (OnValidateFailed) OnValidateFailed(typed.toStdString(), keepOpen);
  if (!keepOpen) fWindow->reject();
  return false;
}

void TBrowseFolder::ShowStatus() {
  if (!lbStatus) return;
  lbStatus->setText(Q(Status));
  lbStatus->setVisible(Flags.contains(BF_STATUSTEXT));
}

bool TBrowseFolder::Execute() {
  if (Active()) return false;
  QDialog window(fOwner ? fOwner : QApplication::activeWindow());
  window.setObjectName("BrowseFolder");
  window.setWindowTitle(Q(Caption.empty() ? Title : Caption));
  auto* layout = new QVBoxLayout(&window);
  lbTitle = new QLabel(Q(Title), &window);
  lbTitle->setObjectName("lbTitle");
  lbTitle->setWordWrap(true);
  lbTitle->setVisible(!Title.empty());
  layout->addWidget(lbTitle);

  auto* folders = new TFolderDialog(&window);
  folders->setObjectName("Folders");
  folders->setWindowFlags(Qt::Widget);
  folders->setOption(QFileDialog::DontUseNativeDialog);
  folders->setFileMode(QFileDialog::Directory);
  folders->setOption(QFileDialog::ShowDirsOnly, !Flags.contains(BF_BROWSEINCLUDEFILES));
  folders->setOption(QFileDialog::ReadOnly, Flags.contains(BF_NONEWFOLDERBUTTON));
  folders->setDirectory(Path.empty() ? foundation::UserStartFolder() : Q(Path));
  folders->MayAccept = [this] { return MayAccept(); };
  layout->addWidget(folders, 1);
  folders->show();  // a dialog made a plain widget is hidden until shown

  lbStatus = new QLabel(&window);
  lbStatus->setObjectName("lbStatus");
  lbStatus->setWordWrap(true);
  layout->addWidget(lbStatus);
  window.resize(window.sizeHint().expandedTo(
      QSize(foundation::ScaleForDpi(kPickerWidth), foundation::ScaleForDpi(kPickerHeight))));

  fWindow = &window;
  fFolders = folders;
  fOkEnabled = true;
  QObject::connect(folders, &QFileDialog::accepted, &window, &QDialog::accept);
  QObject::connect(folders, &QFileDialog::rejected, &window, &QDialog::reject);
  QObject::connect(folders, &QFileDialog::currentChanged, &window,
                   [this](const QString& path) { SelectionChanged(path); });
  // The start: the status text, as the owner may change it for the folder selected first.
  if (OnSelInit) OnSelInit(Path, Status);
  ShowStatus();

  foundation::TPrompt describe;
  describe.Kind = foundation::TPrompt::TKind::Dialog;
  describe.Caption = window.windowTitle();
  describe.Instruction = Q(Title);
  const bool chosen =
      foundation::TPrompter::Instance().ExecDialogAccepted(window, describe) && !folders->selectedFiles().isEmpty();
  if (chosen) Path = QDir::cleanPath(folders->selectedFiles().front()).toStdString();
  fWindow = nullptr;
  fFolders = nullptr;
  lbTitle = lbStatus = nullptr;
  return chosen;
}

void TBrowseFolder::SetPath(const std::string& path) {
  Path = path;
  if (fFolders) fFolders->setDirectory(Q(path));
}

void TBrowseFolder::SetStatus(const std::string& status) {
  Status = status;
  ShowStatus();
}

void TBrowseFolder::SetCaption(const std::string& caption) {
  Caption = caption;
  if (fWindow) fWindow->setWindowTitle(Q(caption));
}

}  // namespace app
