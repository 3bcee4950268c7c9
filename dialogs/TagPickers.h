// The date-format and sequence-number pickers that help write a tag's parameter: each is made
// for one use, Execute gives its answer, and the caller builds the tag.
#pragma once

#include <QDialog>
#include <string>

#include "engine/DateTimeFormat.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace dialogs {

class TfrmInsertDateTime : public QDialog {
 public:
  explicit TfrmInsertDateTime(QWidget* parent = nullptr);

  // Offers the formats in their file-name-safe form (call before Execute).
  void RemoveIllegalChars();
  // True on OK: format is then the custom format, or empty for "System Default". On Cancel it
  // is left as it was.
  bool Execute(std::string& format);
  // The steps of Execute before the dialog is shown, with the moment both samples show.
  void Prepare(const engine::TDateTimeParts& moment);
  // What OK returns.
  std::string ChosenFormat() const;

  QRadioButton* DefaultButton() const { return rbDefault; }
  QRadioButton* CustomButton() const { return rbCustom; }
  QComboBox* FormatBox() const { return cbFormat; }
  QLabel* DefaultSample() const { return lbSample1; }
  QLabel* CustomSample() const { return lbSample2; }

 private:
  void FillFormats(bool fileSafe);
  void ApplyChoice();
  void FormatChanged();

  engine::TDateTimeParts FDateTime;
  QRadioButton* rbDefault = nullptr;
  QRadioButton* rbCustom = nullptr;
  QComboBox* cbFormat = nullptr;
  QLabel* lbSample1 = nullptr;
  QLabel* lbSample2 = nullptr;
};

class TfrmInsertSeqNum : public QDialog {
 public:
  explicit TfrmInsertSeqNum(QWidget* parent = nullptr);

  // True on OK. format is always set: the start zero-padded to the digits, "," and the
  // increment ("007,2").
  bool Execute(std::string& format);
  std::string Parameter() const;

  QSpinBox* StartEdit() const { return seStart; }
  QSpinBox* IncrementEdit() const { return seIncrement; }
  QSpinBox* DigitsEdit() const { return seDigits; }
  QLabel* Sample() const { return lbExample; }
  QPushButton* OkButton() const { return btOK; }
  QPushButton* CancelButton() const { return btCancel; }

  // Refused while the increment is 0, whichever way the dialog is closed.
  void done(int result) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateSample();

  QSpinBox* seStart = nullptr;
  QSpinBox* seIncrement = nullptr;
  QSpinBox* seDigits = nullptr;
  QLabel* lbExample = nullptr;
  QPushButton* btOK = nullptr;
  QPushButton* btCancel = nullptr;
};

// The date picker for one use: true with the chosen format (empty for the system's form); the
// file-name-safe formats when asked (the renaming mask's editor).
bool PickDateFormat(QWidget* parent, std::string& format, bool fileSafe = false);
// The sequence picker for one use: true with its "start,increment" parameter.
bool PickSeqNumParameter(QWidget* parent, std::string& parameter);

}  // namespace dialogs
