// The options page of the main window: the controls that shape the edited profile, bound to
// it through the one binding table, with the page's enable, convert and check rules.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "app/options/OptionsBinding.h"
#include "app/options/ProcessChecks.h"
#include "foundation/profiles/ProfileEnums.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace foundation {
class TVorpexProfile;
}

namespace app {

class IMainFormLink;

// A balloon at a control: a frameless pop-up with an optional information icon, header and close
// button that hides itself after its time.
class TBalloonHint : public QFrame {
 public:
  explicit TBalloonHint(QWidget* owner);
  void ShowAt(QWidget* control, const QString& header, const QString& text, bool closeButton, int milliseconds,
              bool informationIcon = false);
  void Cancel();
  QString Text() const;
  QLabel* TextLabel() const { return fText; }
  bool IconShown() const;

 protected:
  // The control's window moved: the balloon goes with it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Right and down from the control's middle.
  void Place();
  QPointer<QWidget> fControl;
  QPointer<QWidget> fWindow;  // the control's window, watched while the balloon points at it
  QLabel* fIcon = nullptr;
  QLabel* fHeader = nullptr;
  QLabel* fText = nullptr;
  QToolButton* fClose = nullptr;
  QTimer fTimer;
};

class TOptionsPage : public QWidget {
 public:
  TOptionsPage(IMainFormLink& main, QWidget* parent);

  // The profile into the controls (rules run, nothing marked changed) and back.
  void ProfileToComponents(const foundation::TVorpexProfile& profile);
  void ComponentsToProfile(foundation::TVorpexProfile& profile);
  // What the controls hold, by control name; and setting them (rules run as for a profile).
  TControlValues Values() const;
  void SetValues(const TControlValues& values);

  // The resolution check before saving and before a run: false after its warning, with the
  // options page shown and the field to correct focused.
  bool ValidateResolution();
  // The destination field's choice in line with its text.
  void CheckDestinationMenu();
  // The focus on an option control a refused Process names.
  void FocusField(TProcessField field);

  // The action list, for the destination menu.
  void SelectAction(foundation::E_Action action);
  foundation::E_Action Action() const;
  void EnableActionList(bool enabled);
  // The PNG optimiser was found (the option enabled) or not (disabled, with the note beside it).
  void SetOptiPngAvailable(bool found, const std::string& note);
  // "Send by email" only where a mail client can be started.
  void EnableSendByEmail(bool enabled);
  // Whether "<Same Folder as Original>" and "<Desktop>" may be chosen for the action.
  bool SpecialDestinationsEnabled() const { return fSpecialDestinations; }

  // An option changed: marks the profile (when it can be saved) and restarts the preview delay.
  void SetModified(bool fromWatermark = false);
  void UpdatePreview();
  int GetOutputDpi() const;
  // The first program run's hints; nothing after the first run.
  void ShowStartHints(QWidget* control);
  void ShowBalloonHint(QWidget* control, const QString& text);
  // A mask tag link: "%N=x" asks for the start, "%X-Date" for the date format, any other is
  // inserted as it stands; only while the mask field is enabled.
  void InsertMaskTag(const std::string& link);
  bool MaskAutomatic() const { return fMaskAutomatic; }
  // The language changed: the mask rule runs again with the new default copy mask; oldMask is
  // the default copy mask of the language before.
  void DefaultMaskChanged(const std::string& oldMask);

  // What the page asks of its surroundings; tests replace them.
  std::function<void()> Beep;
  std::function<bool(int& start)> AskCounterStart;
  std::function<bool(std::string& format)> AskDateFormat;
  std::function<void()> PreviewDue;  // the preview delay ran out
  std::function<void(const QString& link)> ShowSharingInformation;

  QTabWidget* Tabs() const { return fTabs; }
  TBalloonHint& Balloon() { return *fBalloon; }
  QComboBox* MaskBox() const { return cbFilenameMask; }
  QTimer& PreviewTimer() { return fPreviewTimer; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* BuildResizeTab();
  QWidget* BuildFormatTab();
  QWidget* BuildEffectsTab();
  QWidget* BuildAdvancedTab();
  QWidget* BuildPdfTab();
  void Connect();
  void WriteControl(const std::string& name, const TControlValue& value);
  void RunRule(const std::string& name);
  bool Quiet() const;
  // Rules.
  void UnitChanged();
  void ApplyUnitLimits();
  void SizeChanged(QDoubleSpinBox* edit);
  void AutoSizeRule(QToolButton* button, QObject* sender);
  void UpdateAutoSizeButtons();
  void ModeRule();
  void FormatRule();
  // The bit depths the chosen format offers, the chosen one kept.
  void FillBitDepths();
  void QualityRule(bool clicked);
  void RotateRule();
  void RotateKindRule();
  void AdjustRule(bool scroll);
  void WatermarkRule();
  void PdfPresetRule();
  void ActionChanged();
  void ActionRule();
  void MaskRule();
  // A character the mask may not hold was typed: a beep and the balloon at the field.
  void RefuseMaskChars();
  void DestinationToField(const std::string& stored);
  std::string FieldToDestination() const;
  void SetDestinationField(int tag, const QString& text);
  bool SameFolderChosen() const;
  void PadColorChosen(int index);
  void EditWatermark();
  void EditBorder();
  void ShowSharing();
  bool WatermarkUsable() const;
  static QString FieldText(const QDoubleSpinBox* edit);

  IMainFormLink& fMain;
  bool fShowing = false;        // a profile is being copied into the controls
  bool fMaskAutomatic = false;  // the mask field holds the automatic default copy mask
  bool fBorderSymmetrical = true;
  bool fSettingPdfSize = false;
  bool fSpecialDestinations = true;
  int fOldActionIndex = 0;
  foundation::E_ResUnit fOldUnit = foundation::RU_Pixel;
  QTimer fPreviewTimer;
  TBalloonHint* fBalloon = nullptr;
  QTabWidget* fTabs = nullptr;
  QWidget* fPdfTab = nullptr;
  QComboBox* cbAction = nullptr;
  QComboBox* cbFilenameMask = nullptr;
  QComboBox* cbResUnit = nullptr;
  QDoubleSpinBox* seWidth = nullptr;
  QDoubleSpinBox* seHeight = nullptr;
  QDoubleSpinBox* fResolutionFocus = nullptr;  // the side the last resolution check named
  QToolButton* btAutoWidth = nullptr;
  QToolButton* btAutoHeight = nullptr;
  QLabel* lbUnit = nullptr;
  QComboBox* cbMode = nullptr;
  QCheckBox* ckKeepAspect = nullptr;
  QCheckBox* ckReduceBeforeCrop = nullptr;
  QComboBox* clPadColor = nullptr;
  int fLastPadColorIndex = 0;
  QComboBox* cbScaler = nullptr;
  QComboBox* cbPolicy = nullptr;
  QComboBox* cbFormat = nullptr;
  QComboBox* cbBitDepth = nullptr;
  QWidget* fCompressionPanel = nullptr;
  QRadioButton* ckQuality = nullptr;
  QRadioButton* ckSize = nullptr;
  QSpinBox* sedQuality = nullptr;
  QSpinBox* sedSize = nullptr;
  QCheckBox* ckKeepQuality = nullptr;
  QCheckBox* ckChangeDpi = nullptr;
  QLabel* lbDpi = nullptr;
  QSpinBox* seDpi = nullptr;
  QCheckBox* ckOptiPng = nullptr;
  QLabel* lbOptiPngNote = nullptr;
  QLabel* lbOptiPngLevel = nullptr;
  QComboBox* cbOptiPngLevel = nullptr;
  QCheckBox* ckWatermark = nullptr;
  QAbstractButton* btWatermark = nullptr;
  QLabel* imWatermarkWarning = nullptr;
  QCheckBox* ckAddBorder = nullptr;
  QAbstractButton* btBorder = nullptr;
  QCheckBox* ckGrayscale = nullptr;
  QCheckBox* ckSepia = nullptr;
  QCheckBox* ckAdjust = nullptr;
  QWidget* fAdjustPanel = nullptr;
  QSlider* tbBrightness = nullptr;
  QSlider* tbContrast = nullptr;
  QSpinBox* seBrightness = nullptr;
  QSpinBox* seContrast = nullptr;
  QToolButton* btResetBrightness = nullptr;
  QToolButton* btResetContrast = nullptr;
  QCheckBox* ckRotate = nullptr;
  QComboBox* cbRotateKind = nullptr;
  QDoubleSpinBox* sedRotateAngle = nullptr;
  QComboBox* cbPdfPageSize = nullptr;
  QDoubleSpinBox* sePdfPageWidth = nullptr;
  QDoubleSpinBox* sePdfPageHeight = nullptr;
  QComboBox* cbPdfPageSizeUnit = nullptr;
};

// "Insert counter": the start of the counter tag, 0..1000.
class TInsertCounterDialog : public QDialog {
 public:
  explicit TInsertCounterDialog(QWidget* parent = nullptr);
  // True on OK with the start in start (which the edit shows first).
  static bool Ask(QWidget* parent, int& start);
  QSpinBox* StartEdit() const { return fStart; }

 private:
  QSpinBox* fStart = nullptr;
};

// The folder picker: true with the chosen folder in folder (which it opens at when given).
bool BrowseForFolder(QWidget* owner, const QString& title, std::string& folder);

}  // namespace app
