// The border dialog's window: unit, four digit edits, "Symmetrical" and the colour box
// ("Automatic" first, the standard colours, "Other..." last with the colour dialog).
#include "dialogs/AddBorder.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

#include "foundation/DebugTrace.h"
#include "foundation/Localiser.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"

namespace dialogs {
namespace {

using foundation::TColor;

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(const char* text) { return Q(foundation::TranslateText(text)); }

// The colour box's standard entries after "Automatic" ($00BBGGRR values).
constexpr std::pair<const char*, TColor> kStandardColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},    {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};
// "Automatic" is the colour a border has when none was chosen.
const TColor kAutomaticColor = foundation::TBorderInfo{}.Color;
constexpr int kColorRole = Qt::UserRole;  // the items' own data
constexpr int kOtherRole = Qt::UserRole + 2;
constexpr int kCustomRole = Qt::UserRole + 3;

QColor ToQColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }
TColor FromQColor(const QColor& color) { return TColor(color.red() | (color.green() << 8) | (color.blue() << 16)); }

QIcon Swatch(TColor color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(ToQColor(color));
  QPainter painter(&pixmap);
  painter.setPen(Qt::darkGray);
  painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  return QIcon(pixmap);
}

// The edits take what the unit's rules allow while typing.
class TBorderValidator : public QValidator {
 public:
  TBorderValidator(const TBorderUnit& unit, QObject* parent) : QValidator(parent), fUnit(unit) {}
  State validate(QString& input, int&) const override {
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
  addRow(0, "Unit:", cbUnit);
  const std::pair<QLineEdit**, const char*> edits[] = {
      {&edTop, "Top:"}, {&edLeft, "Left:"}, {&edRight, "Right:"}, {&edBottom, "Bottom:"}};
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
  connect(ckSymmentrical, &QCheckBox::clicked, this, [this](bool checked) {
    if (checked) SetAllEdits(edTop->text());
  });
  clColor = new QComboBox(this);
  clColor->setObjectName("clColor");
  clColor->setToolTip(T("Select border color"));
  FillColors();
  lbColor = addRow(6, "Color:", clColor);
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
  ApplyUnitRules();
  foundation::DebugTrace("TfrmAddBorder.FormCreate End");
}

void TfrmAddBorder::FillColors() {
  clColor->clear();
  clColor->addItem(Swatch(kAutomaticColor), T("Automatic"), kAutomaticColor);
  for (const auto& [name, color] : kStandardColors) clColor->addItem(Swatch(color), T(name), color);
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
  for (QLineEdit* edit : fEdits)
    if (edit->text() != text) edit->setText(text);
  FChanging = false;
}

void TfrmAddBorder::EditChanged(QLineEdit* edit) {
  if (FChanging || !ckSymmentrical->isChecked()) return;
  SetAllEdits(Q(BorderSymmetricText(edit->text().toStdString())));
}

void TfrmAddBorder::Prepare(const foundation::TBorderInfo& border) {
  foundation::RelocaliseForm(this);
  const QString hint = Q(foundation::FormatTranslated("Enter a value between %d and %d", kBorderMin, kBorderMax));
  for (QLineEdit* edit : fEdits) edit->setToolTip(hint);
  clColor->setItemText(clColor->count() - 1, T("&Other...").remove('&'));
  cbUnit->setCurrentIndex(border.ResUnit == foundation::RU_Percent ? buPercent : buPixels);
  ApplyUnitRules();
  const int32_t sides[] = {border.Top, border.Left, border.Right, border.Bottom};
  FChanging = true;
  for (size_t i = 0; i < 4; ++i) fEdits[i]->setText(Q(BorderEditText(fUnit, sides[i])));
  FChanging = false;
  SelectColor(border.Color);
}

foundation::TBorderInfo TfrmAddBorder::Border() const {
  foundation::TBorderInfo border;
  const TBorderUnit unit = Unit();
  const auto side = [&](const QLineEdit* edit) { return BorderStoredValue(unit, edit->text().toStdString()); };
  border.SetBorder(unit == buPercent ? foundation::RU_Percent : foundation::RU_Pixel, side(edLeft), side(edTop),
                   side(edRight), side(edBottom), SelectedColor());
  return border;
}

bool TfrmAddBorder::Execute(foundation::TBorderInfo* border) {
  if (!border) return false;
  Prepare(*border);
  foundation::TPrompt describe;
  describe.Kind = foundation::TPrompt::TKind::Dialog;
  describe.Caption = windowTitle();
  const int answer = foundation::TPrompter::Instance().ExecDialog(*this, describe);
  const bool ok = answer < 0 ? result() == QDialog::Accepted : answer == foundation::IDOK;
  if (ok) *border = Border();
  return ok;
}

TColor TfrmAddBorder::SelectedColor() const {
  const QVariant color = clColor->currentData(kColorRole);
  return color.isValid() ? TColor(color.toInt()) : kAutomaticColor;
}

void TfrmAddBorder::SelectColor(TColor color) {
  int index = -1;
  for (int i = 0; i < clColor->count() && index < 0; ++i)
    if (clColor->itemData(i, kColorRole).isValid() && TColor(clColor->itemData(i, kColorRole).toInt()) == color)
      index = i;
  if (index < 0) {
    // A colour of its own: one custom entry just before "Other...".
    int custom = -1;
    for (int i = 0; i < clColor->count(); ++i)
      if (clColor->itemData(i, kCustomRole).isValid()) custom = i;
    if (custom < 0) {
      custom = clColor->count() - 1;
      clColor->insertItem(custom, QString());
      clColor->setItemData(custom, true, kCustomRole);
    }
    clColor->setItemIcon(custom, Swatch(color));
    clColor->setItemText(custom, ToQColor(color).name().toUpper());
    clColor->setItemData(custom, color, kColorRole);
    index = custom;
  }
  clColor->setCurrentIndex(index);
  fLastColorIndex = index;
}

void TfrmAddBorder::ColorChosen(int index) {
  if (!clColor->itemData(index, kOtherRole).isValid()) {
    fLastColorIndex = index;
    return;
  }
  // "Other...": the colour dialog preset to the current colour.
  clColor->setCurrentIndex(fLastColorIndex);
  raise();
  activateWindow();
  QColorDialog dialog(ToQColor(SelectedColor()), this);
  foundation::TPrompt describe;
  describe.Kind = foundation::TPrompt::TKind::Dialog;
  describe.Caption = dialog.windowTitle();
  const int answer = foundation::TPrompter::Instance().ExecDialog(dialog, describe);
  if (answer < 0 && dialog.result() == QDialog::Accepted) SelectColor(FromQColor(dialog.selectedColor()));
}

}  // namespace dialogs
