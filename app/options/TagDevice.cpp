// The device-tagging window and program.
#include "app/options/TagDevice.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "app/options/DestinationMenu.h"
#include "app/start/LocaliserRules.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"

namespace app {
namespace {

// Both spin boxes run from 1 to this. QSpinBox clamps what setValue gives it, so a width of 12000
// from a settings file shows as 9999 and is written back as 9999 on OK.
constexpr int kMaxSide = 9999;
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(const char* text) { return Q(foundation::TranslateText(text)); }

// The caption doubles as the medium's identity: Refresh finds the earlier choice again by this
// text. The mount point keeps two media with the same label apart, and a medium mounted elsewhere
// counts as a different one.
QString MountCaption(const TRemovableMount& mount) {
  return Q(mount.Label) + " (" + Q(mount.MountPoint) + ")";
}

// Reading in MediumChosen and writing in WriteChosen both take the path from here, so they meet at
// the same file.
std::string SettingsFileOf(const TRemovableMount& mount) { return mount.MountPoint + "/" + kDigitalFrameFile; }

}  // namespace

TfrmTagDevice::TfrmTagDevice(std::unique_ptr<IRemovableMedia> media, QWidget* parent)
    : QDialog(parent), fMedia(std::move(media)) {
  setObjectName("frmTagDevice");
  setWindowTitle(T("Tag a device"));
  foundation::FitDropDownListsToTheirItems();
  auto* intro = new QLabel(T("The medium chosen is offered as a photo frame in the destination menu, with the "
                             "frame's screen size."),
                           this);
  intro->setWordWrap(true);
  cbMedia = new QComboBox(this);
  cbMedia->setObjectName("cbMedia");
  cbMedia->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* refresh = new QPushButton(T("Refresh"), this);
  refresh->setObjectName("btRefresh");
  lbNoMedia = new QLabel(T("No removable medium is mounted."), this);
  lbNoMedia->setObjectName("lbNoMedia");
  seWidth = new QSpinBox(this);
  seWidth->setObjectName("seWidth");
  seHeight = new QSpinBox(this);
  seHeight->setObjectName("seHeight");
  for (QSpinBox* edit : {seWidth, seHeight}) edit->setRange(1, kMaxSide);
  cbPreference = new QComboBox(this);
  cbPreference->setObjectName("cbPreference");
  // The order must follow the values of EResizePreference: MediumChosen casts the enum to a row
  // and WriteChosen casts the row back. An item put in between would shift the meaning of the rows
  // after it.
  for (const char* item : {foundation::TT("Fit to screen"), foundation::TT("Crop"), foundation::TT("Stretch"),
                           foundation::TT("Retarget")})
    cbPreference->addItem(T(item));
  edFolder = new QLineEdit(this);
  edFolder->setObjectName("edFolder");
  edFolder->setToolTip(T("The folder on the medium that receives the images; / is its root"));

  auto* mediaRow = new QHBoxLayout;
  mediaRow->addWidget(cbMedia, 1);
  mediaRow->addWidget(refresh);
  auto* size = new QHBoxLayout;
  size->addWidget(seWidth, 1);
  size->addWidget(new QLabel("x", this));
  size->addWidget(seHeight, 1);
  auto* form = new QFormLayout;
  form->addRow(T("Medium:"), mediaRow);
  form->addRow(QString(), lbNoMedia);
  form->addRow(T("Screen size (pixels):"), size);
  form->addRow(T("Resize:"), cbPreference);
  form->addRow(T("Output folder:"), edFolder);
  auto* buttons = new QDialogButtonBox(this);
  btOK = buttons->addButton(T("OK"), QDialogButtonBox::AcceptRole);
  btOK->setObjectName("btOK");
  buttons->addButton(T("Cancel"), QDialogButtonBox::RejectRole)->setObjectName("btCancel");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(form);
  layout->addWidget(buttons);

  // QDialog::accept ends in the virtual done, so OK passes through WriteChosen before the window
  // can close.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
  connect(cbMedia, &QComboBox::currentIndexChanged, this, [this] { MediumChosen(); });
  // Comes last because it fills the list, the label, the OK button and, through MediumChosen, the
  // input fields, all of which must exist by then.
  Refresh();
}

void TfrmTagDevice::Refresh() {
  // Kept as text and taken before the list is cleared, since the same medium may come back on
  // another row.
  const QString chosen = cbMedia->currentText();
  fMounts = fMedia ? fMedia->RemovableMounts() : std::vector<TRemovableMount>{};
  {
    // Clearing and refilling move the current index, and each move would run MediumChosen on a
    // half-filled list. With the signals held back it runs once, at the end.
    const QSignalBlocker block(cbMedia);
    cbMedia->clear();
    for (const TRemovableMount& mount : fMounts) cbMedia->addItem(MountCaption(mount));
    const int again = cbMedia->findText(chosen);
    // A medium that is gone gives way to the first row, and an empty list to -1. On the first call
    // the text sought is empty, which matches no caption, so row 0 is chosen.
    cbMedia->setCurrentIndex(again >= 0 ? again : (fMounts.empty() ? -1 : 0));
  }
  lbNoMedia->setVisible(fMounts.empty());
  btOK->setEnabled(!fMounts.empty());
  // Called even when the same medium stays chosen, so the fields are filled anew and edits not yet
  // written are replaced.
  MediumChosen();
}

void TfrmTagDevice::MediumChosen() {
  // Starts from fresh defaults each time, so that nothing entered for the medium chosen before
  // carries over to this one.
  TDigitalFrameData data;
  data.Width = kDefaultWidth;
  data.Height = kDefaultHeight;
  data.DefaultOutputFolder = "/";
  const int index = cbMedia->currentIndex();
  if (index >= 0 && size_t(index) < fMounts.size()) data.LoadFromFile(SettingsFileOf(fMounts[size_t(index)]));
  seWidth->setValue(data.Width);
  seHeight->setValue(data.Height);
  cbPreference->setCurrentIndex(int(data.ResizePreference));
  edFolder->setText(Q(data.DefaultOutputFolder));
}

bool TfrmTagDevice::WriteChosen() {
  const int index = cbMedia->currentIndex();
  if (index < 0 || size_t(index) >= fMounts.size()) return false;
  TDigitalFrameData data;
  data.Width = seWidth->value();
  data.Height = seHeight->value();
  // A box without a current item reports -1, which is raised to 0, the first preference.
  data.ResizePreference = EResizePreference(std::max(0, cbPreference->currentIndex()));
  // A folder of nothing but spaces becomes the root "/", while " photos " is written as "photos".
  data.DefaultOutputFolder = edFolder->text().trimmed().isEmpty() ? "/" : edFolder->text().trimmed().toStdString();
  const std::string file = SettingsFileOf(fMounts[size_t(index)]);
  if (data.SaveToFile(file)) return true;
  foundation::ActiveMonitorMessageBox(Q(foundation::FormatTranslated("Unable to write \"%s\"", file)),
                                      foundation::kProductName, foundation::MB_ICONERROR);
  return false;
}

// OK, Cancel and Esc all arrive here. A failed write returns without closing, so the entries stay
// for another try; other results skip the writing.
void TfrmTagDevice::done(int result) {
  if (result == QDialog::Accepted && !WriteChosen()) return;
  QDialog::done(result);
}

int TagDeviceMain(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("tarnowell-tagdevice");
  QApplication::setApplicationDisplayName(foundation::kProductName);
  foundation::TLocaliser localiser;
  // Has to precede the window, whose constructor translates its texts once and does not do so
  // again.
  LoadProgramLanguage(localiser);
  TfrmTagDevice window(SystemRemovableMedia());
  // Exit code 0 also tells that the settings file was written, because done lets Accepted through
  // only after WriteChosen succeeded.
  return window.exec() == QDialog::Accepted ? 0 : 1;
}

}  // namespace app
