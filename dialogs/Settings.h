// The settings dialog: four pages of the choices a user rarely revisits, read from the
// settings when shown and written back only on OK, and the buttons that act at once (reset
// confirmations, defaults and stock profiles, profile import and export, device tagging).
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "foundation/localiser/Localiser.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace foundation {
class TLocaleListBox;
}

namespace dialogs {

class ISettingsHost;

// The caption of the folder-structure check box, which other messages quote; marked as one of
// the program's texts, so that the language files' translation of it is found.
inline constexpr const char* kRecreateFolderStructCaption = foundation::TT("Recreate folder structure on destination");

class TfrmSettings : public QDialog {
 public:
  enum TPage { tsGeneral = 0, tsProcessing = 1, tsAdvanced = 2, tsLanguage = 3 };

  // FormCreate.
  explicit TfrmSettings(ISettingsHost& host, QWidget* parent = nullptr);
  ~TfrmSettings() override;
  // The newest dialog that exists (the program opens one at a time); null when none.
  static TfrmSettings* Current();

  // FormShow's steps on the page: the language, the font notice, the controls from the settings.
  void Prepare(int page);
  // Prepare, then the dialog modally; true after OK (whose settings are then written).
  bool Execute(int page);
  void SettingsToControls();
  // The font notice of the language page (shown or hidden).
  void ShowFontNotice(bool show);
  QString FontNoticeText() const;
  // Texts given in code again, after a language change while the dialog is open; once every
  // text changed, the dialog takes the size its texts need (FitToTexts).
  void RetranslateCodeTexts();
  // Every layout measured again, the pages not shown included (a control that changes its text
  // on a page never shown does not tell its page), and the dialog sized to them.
  void FitToTexts();

  // The file pickers of import and export (empty: cancelled); tests replace them.
  std::function<std::string()> PickImportFile;
  std::function<std::string()> PickExportFile;
  // Starts the device-tagging program (path, argument, working folder); tests replace it.
  std::function<bool(const std::string& program, const std::string& argument, const std::string& folder)>
      StartProgram;

  // The buttons' actions.
  void ResetConfirmations();
  void ResetSettings();
  void ResetProfiles();
  void ImportProfiles();
  void ExportProfiles();
  void TagDevice();

  QTabWidget* Pages() const { return pcSettings; }
  QComboBox* ThreadsBox() const { return cbThreads; }
  QComboBox* ColorBox() const { return clbReplacementColor; }
  QLabel* FontNotice() const { return HTMLabel1; }

  // FormClose: the settings are written when the result is OK.
  void done(int result) override;

 protected:
  // Shown, the dialog fits its texts once its pages are measured (FitToTexts).
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* BuildGeneralPage();
  QWidget* BuildProcessingPage();
  QWidget* BuildAdvancedPage();
  QWidget* BuildLanguagePage();
  void ControlsToSettings();
  void ApplyEnabling();
  void ProfileRadioClicked();
  void ColorChosen(int index);
  QCheckBox* Check(const char* name, const char* caption, const char* hint, QWidget* parent);
  void Inform(const std::string& text, const QString& caption);

  ISettingsHost& fHost;
  int fColorIndex = 0;
  QTabWidget* pcSettings = nullptr;
  QRadioButton* rbSelectLastProfile = nullptr;
  QRadioButton* rbSelectThisProfile = nullptr;
  QComboBox* cbDefaultProfile = nullptr;
  QCheckBox* ckRecentProfiles = nullptr;
  QCheckBox* ckIncludeSubfolders = nullptr;
  QCheckBox* ckRecreateFolderStruct = nullptr;
  QCheckBox* ckSaveWindowSize = nullptr;
  QCheckBox* ckSearchDigitalFrames = nullptr;
  QLabel* lbTagDevice = nullptr;
  QCheckBox* ckCheckForUpdates = nullptr;
  QCheckBox* ckCollectUsageInfo = nullptr;
  QPushButton* btResetConfirmations = nullptr;
  QCheckBox* ckShowPreview = nullptr;
  QCheckBox* ckBackupOriginals = nullptr;
  QCheckBox* ckRecycleBackups = nullptr;
  QCheckBox* ckMultithread = nullptr;
  QComboBox* cbThreads = nullptr;
  QComboBox* clbReplacementColor = nullptr;
  QCheckBox* ckCopyFilenames = nullptr;
  QCheckBox* ckAutoClose = nullptr;
  QPushButton* btResetProfiles = nullptr;
  QPushButton* btImport = nullptr;
  QPushButton* btExport = nullptr;
  QCheckBox* ckDeleteExistingProfiles = nullptr;
  QCheckBox* ckShellExtSubmenu = nullptr;
  QListWidget* clbQuickProfiles = nullptr;
  QCheckBox* ckQuickProfilesImmediate = nullptr;
  QCheckBox* ckAttachmentWarning = nullptr;
  QSpinBox* sedAttachmentWarningLimit = nullptr;
  foundation::TLocaleListBox* LocaleListBox1 = nullptr;
  QLabel* HTMLabel1 = nullptr;
  QPushButton* btResetSettings = nullptr;
  QPushButton* btOK = nullptr;
  QPushButton* btCancel = nullptr;
};

}  // namespace dialogs
