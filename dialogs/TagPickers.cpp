// The date-format and sequence-number pickers: their controls, samples and closing rules.
#include "dialogs/TagPickers.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "dialogs/DialogSupport.h"
#include "dialogs/TagPickerRules.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"

namespace dialogs {

namespace {

using foundation::TT;

// Runs two small modal dialogs, one for a date format and one for a numbering sequence, and hands
// the choice back as text. The Pick functions at the end build a dialog on the stack and call its
// Execute, which retranslates the form, runs the dialog through ExecPicker and reads the answer
// from the controls. Edits meanwhile flow through signals to the sample labels. The sequence
// dialog also keeps the rule that its increment is not 0, in UpdateSample, done, closeEvent and
// Execute alike.
QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(const char* text) { return Q(foundation::TranslateText(text)); }
QString SampleText(const std::string& value) { return T("Sample:") + "  " + Q(value); }

// OK and Cancel at the foot of a dialog.
QHBoxLayout* Buttons(QDialog& dialog, QPushButton*& ok, QPushButton*& cancel) {
  ok = new QPushButton(T("OK"), &dialog);
  ok->setObjectName("btOK");
  ok->setDefault(true);
  cancel = new QPushButton(T("Cancel"), &dialog);
  cancel->setObjectName("btCancel");
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

bool ExecPicker(QDialog& dialog) { return ExecAnswered(dialog, dialog.windowTitle()); }

}  // namespace

// ---- date picker --------------------------------------------------------------------------------

TfrmInsertDateTime::TfrmInsertDateTime(QWidget* parent) : QDialog(parent) {
  setObjectName("frmInsertDateTime");
  setWindowTitle(T("Insert Date/Time"));
  auto* label = new QLabel(T("Please choose the date format:"), this);
  label->setObjectName("Label1");
  rbDefault = new QRadioButton(T("System Default"), this);
  rbDefault->setObjectName("rbDefault");
  rbDefault->setChecked(true);
  lbSample1 = new QLabel(this);
  lbSample1->setObjectName("lbSample1");
  rbCustom = new QRadioButton(T("Custom Format"), this);
  rbCustom->setObjectName("rbCustom");
  cbFormat = new QComboBox(this);
  cbFormat->setObjectName("cbFormat");
  cbFormat->setEditable(true);
  cbFormat->lineEdit()->setMaxLength(30);
  cbFormat->setInsertPolicy(QComboBox::NoInsert);
  cbFormat->setMinimumContentsLength(24);
  lbSample2 = new QLabel(this);
  lbSample2->setObjectName("lbSample2");
  // Filling an empty box makes its first item current, and FillFormats then blanks the text; index
  // -1 leaves nothing chosen, so Prepare sees an empty text and picks its own default. The signals
  // are connected only further down, so no sample is built from an unset moment.
  FillFormats(false);
  cbFormat->setCurrentIndex(-1);

  auto* grid = new QGridLayout;
  grid->addWidget(label, 0, 0, 1, 2);
  grid->addWidget(rbDefault, 1, 0, 1, 2);
  grid->addWidget(lbSample1, 2, 1);
  grid->addWidget(rbCustom, 3, 0, 1, 2);
  grid->addWidget(cbFormat, 4, 1);
  grid->addWidget(lbSample2, 5, 1);
  // Indents the samples and the format box under their radio buttons.
  grid->setColumnMinimumWidth(0, 16);
  QPushButton *ok = nullptr, *cancel = nullptr;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(Buttons(*this, ok, cancel));
  layout->setSizeConstraint(QLayout::SetFixedSize);
  KeepTitleWhole(*this);

  // The two radio buttons exclude each other, so this one signal covers a change in either
  // direction.
  connect(rbDefault, &QRadioButton::toggled, this, [this] { ApplyChoice(); });
  connect(cbFormat, &QComboBox::currentTextChanged, this, [this] { FormatChanged(); });
  ApplyChoice();
}

void TfrmInsertDateTime::FillFormats(bool fileSafe) {
  // clear() also empties the line of an editable box, so the text is saved first and put back
  // after the refill, even when no item of the new list matches it.
  const QString text = cbFormat->currentText();
  cbFormat->clear();
  for (const std::string& format : DateFormats(fileSafe)) cbFormat->addItem(Q(format));
  cbFormat->setEditText(text);
}

void TfrmInsertDateTime::RemoveIllegalChars() { FillFormats(true); }

void TfrmInsertDateTime::ApplyChoice() {
  const bool custom = rbCustom->isChecked();
  lbSample1->setEnabled(!custom);
  cbFormat->setEnabled(custom);
  lbSample2->setEnabled(custom);
}

void TfrmInsertDateTime::FormatChanged() {
  lbSample2->setText(SampleText(DateSample(cbFormat->currentText().toStdString(), FDateTime)));
}

void TfrmInsertDateTime::Prepare(const engine::TDateTimeParts& moment) {
  foundation::RelocaliseForm(this);
  // Stored before the samples are made, since FormatChanged formats this same moment.
  FDateTime = moment;
  lbSample1->setText(SampleText(DateSample(std::string(engine::kDefaultDateTimeFormat), FDateTime)));
  // Index 1 is the date with time, yyyy-mm-dd hh:nn:ss or its file-name-safe form; a text already
  // in the box is kept.
  if (cbFormat->currentText().isEmpty()) cbFormat->setCurrentIndex(1);
  FormatChanged();
  ApplyChoice();
}

std::string TfrmInsertDateTime::ChosenFormat() const {
  return rbCustom->isChecked() ? cbFormat->currentText().toStdString() : std::string();
}

bool TfrmInsertDateTime::Execute(std::string& format) {
  Prepare(engine::LocalNow());
  if (!ExecPicker(*this)) return false;
  format = ChosenFormat();
  return true;
}

// ---- sequence picker ----------------------------------------------------------------------------

TfrmInsertSeqNum::TfrmInsertSeqNum(QWidget* parent) : QDialog(parent) {
  setObjectName("frmInsertSeqNum");
  setWindowTitle(T("Insert Sequential Number"));
  // Sets the value before connecting, as UpdateSample uses lbExample and btOK, which do not exist
  // yet while the edits are made.
  const auto spin = [this](const char* name, int low, int high, int value) {
    auto* edit = new QSpinBox(this);
    edit->setObjectName(name);
    edit->setRange(low, high);
    edit->setValue(value);
    edit->setMinimumWidth(90);
    connect(edit, &QSpinBox::valueChanged, this, [this] { UpdateSample(); });
    return edit;
  };
  constexpr int kHigh = std::numeric_limits<int>::max(), kLow = -kHigh;
  seStart = spin("seStart", kLow, kHigh, 0);
  seIncrement = spin("seIncrement", kLow, kHigh, 1);
  seDigits = spin("seDigits", kMinSeqDigits, kMaxSeqDigits, 1);
  lbExample = new QLabel(this);
  lbExample->setObjectName("lbExample");
  auto* grid = new QGridLayout;
  const std::pair<const char*, QSpinBox*> rows[] = {
      {TT("Start:"), seStart}, {TT("Increment by:"), seIncrement}, {TT("Digits:"), seDigits}};
  int row = 0;
  for (const auto& [caption, edit] : rows) {
    auto* label = new QLabel(T(caption), this);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row++, 1);
  }
  grid->addWidget(lbExample, row, 0, 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(Buttons(*this, btOK, btCancel));
  layout->setSizeConstraint(QLayout::SetFixedSize);
  KeepTitleWhole(*this);
  lbExample->setMinimumWidth(260);
  // The dialog keeps its size while the sample hides.
  QSizePolicy policy = lbExample->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  lbExample->setSizePolicy(policy);
  UpdateSample();
}

// An increment of 0 would give each file the same number, so it hides the sample and disables OK.
// Start 7, increment 2 and 3 digits show 007, 009, 011, ...
void TfrmInsertSeqNum::UpdateSample() {
  const bool stepping = seIncrement->value() != 0;
  lbExample->setText(SampleText(SeqNumSample(seStart->value(), seIncrement->value(), seDigits->value())));
  lbExample->setVisible(stepping);
  btOK->setEnabled(stepping);
}

// A minus sign stands before the padding: start -7 with 3 digits and increment 2 gives -007,2.
std::string TfrmInsertSeqNum::Parameter() const {
  return SeqNumParameter(seStart->value(), seIncrement->value(), seDigits->value());
}

// accept and reject both end here, so returning early keeps the dialog open for OK, Cancel and
// Escape alike.
void TfrmInsertSeqNum::done(int result) {
  if (seIncrement->value() == 0) return;
  QDialog::done(result);
}

void TfrmInsertSeqNum::closeEvent(QCloseEvent* event) {
  if (seIncrement->value() == 0) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

bool TfrmInsertSeqNum::Execute(std::string& format) {
  foundation::RelocaliseForm(this);
  // The increment is tested once more on the answer itself, so a true result does not rest on done
  // having run.
  const bool ok = ExecPicker(*this) && seIncrement->value() != 0;
  format = Parameter();
  return ok;
}

// The formats are made file-name-safe before Execute, whose Prepare picks the default from the
// list as it then stands.
bool PickDateFormat(QWidget* parent, std::string& format, bool fileSafe) {
  TfrmInsertDateTime dialog(parent);
  if (fileSafe) dialog.RemoveIllegalChars();
  return dialog.Execute(format);
}

bool PickSeqNumParameter(QWidget* parent, std::string& parameter) {
  TfrmInsertSeqNum dialog(parent);
  return dialog.Execute(parameter);
}

}  // namespace dialogs
