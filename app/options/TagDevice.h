// The device-tagging window (the program tarnowell-tagdevice, which "Click here to tag a device"
// of the settings dialog starts): marks a removable medium as a photo frame by writing the frame
// settings file at its root, so that the destination menu offers the medium as a frame.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "app/options/DigitalFrames.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace app {

class TfrmTagDevice : public QDialog {
 public:
  explicit TfrmTagDevice(std::unique_ptr<IRemovableMedia> media, QWidget* parent = nullptr);

  // The removable media listed again; the chosen one stays chosen while it is there.
  void Refresh();
  // The frame settings of the chosen medium into its settings file; false (after a message)
  // when nothing is chosen or the file cannot be written.
  bool WriteChosen();

  QComboBox* MediaBox() const { return cbMedia; }
  QSpinBox* WidthEdit() const { return seWidth; }
  QSpinBox* HeightEdit() const { return seHeight; }
  QComboBox* PreferenceBox() const { return cbPreference; }
  QLineEdit* FolderEdit() const { return edFolder; }
  QPushButton* OkButton() const { return btOK; }

 protected:
  void done(int result) override;

 private:
  // The chosen medium's settings file read into the fields when it has one.
  void MediumChosen();

  std::unique_ptr<IRemovableMedia> fMedia;
  std::vector<TRemovableMount> fMounts;
  QComboBox* cbMedia = nullptr;
  QLabel* lbNoMedia = nullptr;
  QSpinBox* seWidth = nullptr;
  QSpinBox* seHeight = nullptr;
  QComboBox* cbPreference = nullptr;
  QLineEdit* edFolder = nullptr;
  QPushButton* btOK = nullptr;
};

// The program: the window on the system's removable media. Its arguments ("-vir", as the
// settings dialog passes it) change nothing.
int TagDeviceMain(int argc, char** argv);

}  // namespace app
