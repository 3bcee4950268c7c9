// The border dialog: edits the border of a profile (unit, the four sides and the colour);
// per cent sides are stored in hundredths of a per cent.
#pragma once

#include <QDialog>
#include <array>

#include "dialogs/BorderValues.h"
#include "foundation/profiles/VorpexProfile.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace dialogs {

class TfrmAddBorder : public QDialog {
 public:
  explicit TfrmAddBorder(QWidget* parent = nullptr);

  // Edits border; false at once without one. On OK the border is set in one call; true on OK.
  bool Execute(foundation::TBorderInfo* border);
  // The steps of Execute before the dialog is shown (tests show it themselves).
  void Prepare(const foundation::TBorderInfo& border);
  // What OK stores: the unit, each side's edit and the chosen colour.
  foundation::TBorderInfo Border() const;

  QComboBox* UnitBox() const { return cbUnit; }
  QLineEdit* Edit(int side) const { return fEdits[size_t(side)]; }  // top, left, right, bottom
  QLineEdit* TopEdit() const { return edTop; }
  QLineEdit* LeftEdit() const { return edLeft; }
  QLineEdit* RightEdit() const { return edRight; }
  QLineEdit* BottomEdit() const { return edBottom; }
  QCheckBox* SymmetricalBox() const { return ckSymmentrical; }
  QComboBox* ColorBox() const { return clColor; }
  foundation::TColor SelectedColor() const;
  void SelectColor(foundation::TColor color);

 private:
  TBorderUnit Unit() const;
  void ApplyUnitRules();
  void EditChanged(QLineEdit* edit);
  void SetAllEdits(const QString& text);
  void ColorChosen(int index);
  void FillColors();

  QComboBox* cbUnit = nullptr;
  QLineEdit* edTop = nullptr;
  QLineEdit* edLeft = nullptr;
  QLineEdit* edRight = nullptr;
  QLineEdit* edBottom = nullptr;
  std::array<QLineEdit*, 4> fEdits{};
  QCheckBox* ckSymmentrical = nullptr;
  QComboBox* clColor = nullptr;
  QLabel* lbColor = nullptr;
  TBorderUnit fUnit = buPixels;  // the rules the edits type by
  bool FChanging = false;  // set while the dialog writes the four edits itself
  int fLastColorIndex = 0;
};

}  // namespace dialogs
