// The border dialog's window: unit, four digit edits, "Symmetrical" and the colour box
// ("Automatic" first, the standard colours, "Other..." last with the colour dialog).
#include "dialogs/AddBorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

#include "dialogs/DialogSupport.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"

namespace dialogs {
namespace {

using foundation::TT;

using foundation::TColor;

// Edits one TBorderInfo in a modal window. Execute has Prepare fill the controls, runs the dialog
// and, after OK, reads a new border back through Border. fUnit follows cbUnit and governs what the
// edits accept. FChanging marks the dialog's own writes to the edits, so that EditChanged does not
// answer them, and fLastColorIndex keeps the last real colour entry to return to when "Other..."
// is picked.
QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(const char* text) { return Q(foundation::TranslateText(text)); }

// "Automatic" is the colour a border has when none was chosen.
const TColor kAutomaticColor = foundation::TBorderInfo{}.Color;
constexpr int kColorRole = kColorBoxColorRole;
constexpr int kOtherRole = Qt::UserRole + 2;

// The edits take what the unit's rules allow while typing.
class TBorderValidator : public QValidator {
 public:
  // Holds a reference to the unit, so a change of the dialog's fUnit reaches the validators of all
  // four edits at once.
  TBorderValidator(const TBorderUnit& unit, QObject* parent) : QValidator(parent), fUnit(unit) {}
  State validate(QString& input, int&) const override {
    // Invalid rather than Intermediate makes the edit refuse the keystroke outright.
    return BorderEditAccepts(fUnit, input.toStdString()) ? Acceptable : Invalid;
  }

 private:
  const TBorderUnit& fUnit;
};

}  // namespace

TfrmAddBorder::TfrmAddBorder(QWidget* parent) : QDialog(parent) {
  foundation::DebugTrace("TfrmAddBorder.FormCreate Begin");
  setObjectName("frmAddBorder");
  setWindowTitle(T("Add Border (Canvas Size)"));
  auto* grid = new QGridLayout;
  const auto addRow = [&](int row, const char* caption, QWidget* field) {
    auto* label = new QLabel(T(caption), this);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    return label;
  };
  cbUnit = new QComboBox(this);
  cbUnit->setObjectName("cbUnit");
  cbUnit->addItems({"px", "%"});
  addRow(0, TT("Unit:"), cbUnit);
  const std::pair<QLineEdit**, const char*> edits[] = {
      {&edTop, TT("Top:")}, {&edLeft, TT("Left:")}, {&edRight, TT("Right:")}, {&edBottom, TT("Bottom:")}};
  // Same order as the table above, fEdits and the sides array in Prepare: top, left, right,
  // bottom. Reordering one alone would put widths in the wrong edits.
  static const char* const kNames[] = {"edTop", "edLeft", "edRight", "edBottom"};
  for (size_t i = 0; i < 4; ++i) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(kNames[i]);
    // Digits only (and the decimal point of per cent values).
    edit->setValidator(new TBorderValidator(fUnit, edit));
    edit->setAlignment(Qt::AlignRight);
    *edits[i].first = edit;
    fEdits[i] = edit;
    addRow(int(i) + 1, edits[i].second, edit);
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { EditChanged(edit); });
  }
  ckSymmentrical = new QCheckBox(T("Symmetrical"), this);
  ckSymmentrical->setObjectName("ckSymmentrical");
  grid->addWidget(ckSymmentrical, 5, 1);
  // Ticking copies the top width to the other sides; from then on EditChanged mirrors typing in
  // any edit. The clicked signal does not fire for setChecked.
  connect(ckSymmentrical, &QCheckBox::clicked, this, [this](bool checked) {
    if (checked) SetAllEdits(edTop->text());
  });
  clColor = new QComboBox(this);
  clColor->setObjectName("clColor");
  clColor->setToolTip(T("Select border color"));
  FillColors();
  lbColor = addRow(6, TT("Color:"), clColor);
  // activated reports only the user's choice, so the index changes made by SelectColor and
  // ColorChosen do not come back here.
  connect(clColor, &QComboBox::activated, this, [this](int index) { ColorChosen(index); });
  connect(cbUnit, &QComboBox::currentIndexChanged, this, [this] { ApplyUnitRules(); });

  auto* ok = new QPushButton(T("OK"), this);
  ok->setObjectName("btOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton(T("Cancel"), this);
  cancel->setObjectName("btCancel");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed-size dialog
  KeepTitleWhole(*this);
  // The first unit was set before the signal was connected, so its rules are applied by hand.
  ApplyUnitRules();
  foundation::DebugTrace("TfrmAddBorder.FormCreate End");
}

void TfrmAddBorder::FillColors() {
  clColor->clear();
  clColor->addItem(ColorSwatch(kAutomaticColor), T("Automatic"), kAutomaticColor);
  for (const auto& [name, color] : StandardColors()) clColor->addItem(ColorSwatch(color), T(name), color);
  // Stays last and without text here: Prepare finds it by position and names it, ColorChosen knows
  // it by kOtherRole.
  clColor->addItem(QString(), QVariant());
  clColor->setItemData(clColor->count() - 1, true, kOtherRole);
}

TBorderUnit TfrmAddBorder::Unit() const { return cbUnit->currentIndex() == buPercent ? buPercent : buPixels; }

void TfrmAddBorder::ApplyUnitRules() {
  fUnit = Unit();
  for (QLineEdit* edit : fEdits) edit->setMaxLength(BorderEditMaxLength(fUnit));
}

void TfrmAddBorder::SetAllEdits(const QString& text) {
  FChanging = true;
  // Skipping an edit that already holds the text keeps its cursor position, which setText would
  // move to the end.
  for (QLineEdit* edit : fEdits)
    if (edit->text() != text) edit->setText(text);
  FChanging = false;
}

void TfrmAddBorder::EditChanged(QLineEdit* edit) {
  if (FChanging || !ckSymmentrical->isChecked()) return;
  // The edit that was typed in is rewritten too when BorderSymmetricText gives a different text.
  SetAllEdits(Q(BorderSymmetricText(edit->text().toStdString())));
}

void TfrmAddBorder::Prepare(const foundation::TBorderInfo& border) {
  foundation::RelocaliseForm(this);
  const QString hint = Q(foundation::FormatTranslated("Enter a value between %d and %d", kBorderMin, kBorderMax));
  for (QLineEdit* edit : fEdits) edit->setToolTip(hint);
  clColor->setItemText(clColor->count() - 1, T("&Other...").remove('&'));
  cbUnit->setCurrentIndex(border.ResUnit == foundation::RU_Percent ? buPercent : buPixels);
  // The unit's rules come before the widths, because the texts below are formatted for fUnit and
  // setText cuts them at the maximum length.
  ApplyUnitRules();
  const int32_t sides[] = {border.Top, border.Left, border.Right, border.Bottom};
  // Without the flag, a box still ticked from an earlier run would spread each width over all the
  // edits, and four different sides could not be loaded.
  FChanging = true;
  for (size_t i = 0; i < 4; ++i) fEdits[i]->setText(Q(BorderEditText(fUnit, sides[i])));
  FChanging = false;
  SelectColor(border.Color);
}

foundation::TBorderInfo TfrmAddBorder::Border() const {
  foundation::TBorderInfo border;
  const TBorderUnit unit = Unit();
  const auto side = [&](const QLineEdit* edit) { return BorderStoredValue(unit, edit->text().toStdString()); };
  // SetBorder takes left, top, right, bottom, not the order of fEdits.
  border.SetBorder(unit == buPercent ? foundation::RU_Percent : foundation::RU_Pixel, side(edLeft), side(edTop),
                   side(edRight), side(edBottom), SelectedColor());
  return border;
}

bool TfrmAddBorder::Execute(foundation::TBorderInfo* border) {
  if (!border) return false;
  Prepare(*border);
  const bool ok = ExecAnswered(*this, windowTitle());
  // Written only after OK, so a cancelled dialog leaves the caller's border as it was.
  if (ok) *border = Border();
  return ok;
}

TColor TfrmAddBorder::SelectedColor() const {
  const QVariant color = clColor->currentData(kColorRole);
  // An entry that carries no colour counts as "Automatic".
  return color.isValid() ? TColor(color.toInt()) : kAutomaticColor;
}

void TfrmAddBorder::SelectColor(TColor color) { fLastColorIndex = SelectColorInBox(*clColor, color); }

void TfrmAddBorder::ColorChosen(int index) {
  // A real colour is only remembered. For "Other..." the box first goes back to the remembered
  // entry: with entry 3 chosen before, it shows 3 again, SelectedColor presets the colour dialog
  // with that colour, and cancelling leaves 3 selected.
  if (!clColor->itemData(index, kOtherRole).isValid()) {
    fLastColorIndex = index;
    return;
  }
  // "Other...": the colour dialog preset to the current colour.
  clColor->setCurrentIndex(fLastColorIndex);
  raise();
  activateWindow();
  TColor color = SelectedColor();
  if (ChooseColor(this, color)) SelectColor(color);
}

}  // namespace dialogs
