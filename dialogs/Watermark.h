// The watermark editor: edits a profile's image or text watermark (markup, tags, font,
// placement, spacing, opacity, angle) and keeps the preview window up to date while it shows.
#pragma once

#include <QDialog>
#include <QStringList>
#include <array>
#include <functional>
#include <string>

#include "dialogs/WatermarkMarkup.h"
#include "foundation/profiles/VorpexProfile.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;

namespace dialogs {

class TWatermarkImageView;
class TSpacingEdit;

// What the editor asks of the main window; an unset function is skipped.
struct TWatermarkEditorLinks {
  // The name filters of "Select..." (the input image types of the open dialog).
  std::function<QStringList()> ImageFilters;
  // The folder of the last file dialog, and storing a new one.
  std::function<std::string()> LastPath;
  std::function<void(const std::string&)> SetLastPath;
  // The preview window: whether it shows; restarting its delayed refresh (it then reads this
  // editor's GetWmInfo); "Preview" pressed (opens or closes it; false when it cannot be made);
  // showing it again without reloading.
  std::function<bool()> PreviewShowing;
  std::function<void()> UpdatePreview;
  std::function<bool()> TogglePreview;
  std::function<void()> ShowPreviewNoReload;
};

// The background the image preview shows behind the watermark image.
enum class TPreviewBackground { Chessboard, Black, White };

class TfrmWatermark : public QDialog {
 public:
  explicit TfrmWatermark(QWidget* parent = nullptr);
  ~TfrmWatermark() override;

  // Fills the controls from info, shows the dialog and on OK writes them back; true on OK.
  // Without an object nothing is shown and the result is false.
  bool Execute(foundation::TWatermarkInfo* info);
  // The steps of Execute before the dialog is shown (tests show it themselves).
  void Prepare(const foundation::TWatermarkInfo& info);
  // Writes every control into info (also read by the preview window while the editor shows).
  void GetWmInfo(foundation::TWatermarkInfo& info) const;
  // A watermark control changed.
  void WatermarkChanged();

  TWatermarkEditorLinks Links;
  // The preview window was hidden when the editor opened and is shown again with it.
  bool PreviewOn = false;
  bool SettingsChanged() const { return FSettingsChanged; }

  // The preview window presses and releases "Preview" as it opens and closes.
  void SetPreviewDown(bool down);

  // Closing is refused while a completion list is open (it is closed instead) and, on OK, for a
  // missing image file, an empty text or a spacing that is not a number.
  void done(int result) override;

  // ---- for tests
  QTabWidget* ModeTabs() const { return pcMode; }
  QLineEdit* FileEdit() const { return edFilename; }
  QComboBox* ResizeBox() const { return cbResize; }
  QSpinBox* ScaleEdit() const { return seScale; }
  QPlainTextEdit* TextMemo() const { return memText; }
  QFontComboBox* FontBox() const { return cbFont; }
  QComboBox* FontSizeBox() const { return cbFontSize; }
  QToolButton* FormatButton(int style) const { return fStyleButtons[size_t(style)]; }  // bold, italic, underline
  QToolButton* TextColorButton() const { return btTextColor; }
  QToolButton* TagButton() const { return btInsertTag; }
  QToolButton* ShadowButton() const { return btShadow; }
  QToolButton* GlowButton() const { return btGlow; }
  QComboBox* BackgroundBox() const { return clBackground; }
  QAbstractButton* PositionButton(foundation::E_WmPosition position) const;
  QLineEdit* SpacingEdit(bool vertical) const;
  QSpinBox* SpacingBox(bool vertical) const;
  QSlider* OpacityBar() const { return tbOpacity; }
  QSpinBox* OpacityEdit() const { return seOpacity; }
  QDoubleSpinBox* AngleEdit() const { return seAngle; }
  QToolButton* PreviewButton() const { return btPreview; }
  QPushButton* OkButton() const { return btOK; }
  QPushButton* CancelButton() const { return btCancel; }
  QLabel* MarkupHelp() const { return fHelp; }
  const TWatermarkImageView& ImagePreview() const { return *imPreview; }
  void SetPreviewBackground(TPreviewBackground background);
  const foundation::TFontSpec& BaseFont() const { return FMyFont; }
  // The memo's text, caret and selection.
  TMemoState Memo() const;
  void SetMemo(const TMemoState& memo);
  // The tag menu's item inserted as the user would choose it.
  void InsertTag(const TWatermarkTagItem& item);
  // The markup help shown at the point (global) and hidden.
  void ShowMarkupHelp(const QPoint& at);
  void HideMarkupHelp();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildImagePage(QWidget* page);
  void BuildTextPage(QWidget* page);
  QWidget* BuildCommonControls();
  void LoadWatermarkImage();
  void SelectImageFile();
  void PositionChosen(foundation::E_WmPosition position);
  void ApplyPositionRules(foundation::E_WmPosition position, bool setValues);
  void StyleClicked(int style);
  void FontChosen();
  void FontSizeChanged();
  void TextColorClicked();
  void ShadowOrGlowToggled(bool glow, bool on);
  void BackgroundChosen(int index);
  void SelectBackground(foundation::TColor color);
  foundation::TColor SelectedBackground() const;
  void UpdateFormatButtons();
  void SetSwatch(foundation::TColor color);
  void ApplyMemo(const TMemoState& memo);
  void FillTagMenu();
  void PageChanged();
  bool CheckClose();

  foundation::TFontSpec FMyFont;
  foundation::TColor FShadowColor = 0x00808080, FGlowColor = 0x0000FFFF;
  bool FInitialized = false;
  bool FSettingsChanged = false;
  bool fFilling = false;  // set while the dialog writes its controls itself

  QTabWidget* pcMode = nullptr;
  QLineEdit* edFilename = nullptr;
  QPushButton* btSelect = nullptr;
  QComboBox* cbResize = nullptr;
  QSpinBox* seScale = nullptr;
  TWatermarkImageView* imPreview = nullptr;
  QPlainTextEdit* memText = nullptr;
  QFontComboBox* cbFont = nullptr;
  QComboBox* cbFontSize = nullptr;
  std::array<QToolButton*, 3> fStyleButtons{};
  QToolButton* btTextColor = nullptr;
  QToolButton* btInsertTag = nullptr;
  QToolButton* btShadow = nullptr;
  QToolButton* btGlow = nullptr;
  QComboBox* clBackground = nullptr;
  QCheckBox* ckReduceFont = nullptr;
  QCheckBox* ckWordWrap = nullptr;
  QButtonGroup* fPositions = nullptr;
  TSpacingEdit* seSpaceX = nullptr;
  TSpacingEdit* seSpaceY = nullptr;
  QSlider* tbOpacity = nullptr;
  QSpinBox* seOpacity = nullptr;
  QDoubleSpinBox* seAngle = nullptr;
  QToolButton* btPreview = nullptr;
  QPushButton* btOK = nullptr;
  QPushButton* btCancel = nullptr;
  QLabel* fHelp = nullptr;
  QTimer* PopupTimer = nullptr;
  QTimer* fHelpHideTimer = nullptr;
  int fLastBackgroundIndex = 0;
};

// The watermark image's preview: shrunk to fit and centred over the chosen background.
class TWatermarkImageView : public QWidget {
 public:
  explicit TWatermarkImageView(QWidget* parent = nullptr);
  void SetImage(const QImage& image);
  const QImage& Image() const { return fImage; }
  void SetBackground(TPreviewBackground background);
  TPreviewBackground Background() const { return fBackground; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage fImage;
  TPreviewBackground fBackground = TPreviewBackground::Chessboard;
};

// The image of a watermark file, read through the image I/O object under the decode limits; a
// null image when the file does not load.
QImage LoadWatermarkPreviewImage(const std::string& fileName);

}  // namespace dialogs
