// The collage window: the user adds, orders and crops pictures, picks a template or sets the
// grid, sees a live preview, and gets the collage raster (Apply) or a JPEG file (Save).
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "collage/CollageRender.h"
#include "raster/core/PxBitmap.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace dialogs {
class TRasterView;
}

namespace collage {

class TCollageThumbList;

// One layout template: its grid, direction, first image alone, and when it is offered.
struct TCollageTemplate {
  const char* Label;  // names the template; not displayed
  int32_t Columns, Rows;
  bool Vertical, FirstFull;
  int32_t MinImages;    // offered from this many images on ...
  int32_t ExactImages;  // ... or, when positive, at exactly this many
};
std::span<const TCollageTemplate> CollageTemplates();

// A template as offered: its table entry and the shape its layout reported.
struct TTemplateRec {
  const TCollageTemplate* Template;
  TCollageShape Shape;
};

class TfrmCollageMain : public QDialog {
 public:
  explicit TfrmCollageMain(QWidget* parent = nullptr);
  ~TfrmCollageMain() override;

  // Loads the files, shows the window modally and returns true when it was closed by Apply;
  // then *TargetBitmap holds the collage.
  bool Execute(const std::vector<std::string>* Files, std::unique_ptr<raster::TPxBitmap>* TargetBitmap);
  // Loads a file and appends it; false (nothing added) when it gives no picture.
  bool AddImageFile(const std::string& FileName);
  // Appends a loaded picture with its thumbnail and caption.
  void AddImage(std::unique_ptr<raster::TPxBitmap> Bitmap, const QString& Caption);
  // After every change of the image set: caption, buttons, templates.
  void UpdateImageList();
  // Renders the preview at once.
  void Preview();
  // The collage into Bitmap for a frame of the given size; false when there are no images or
  // the raster cannot be made at that size.
  bool RenderCollage(raster::TPxBitmap& Bitmap, int32_t FrameWidth, int32_t FrameHeight, int32_t Columns,
                     int32_t Rows, int32_t Margins, int32_t Border, TCollageDirection Direction, bool Fit,
                     raster::TResampleFilter Filter, bool FirstFull);
  // "Save" ("Apply" when run by Execute).
  void btSaveClick();

  // Editing the image list (both lists kept parallel).
  void RemoveSelected();
  void ClearImages();
  void Shuffle();
  void MoveImage(int from, int insertAt);  // the drop of a dragged thumbnail
  void MoveSelected(int delta);            // "Move Up" (-1), "Move Down" (+1)
  void SetCropCode(int row, int code);
  int CropCodeOf(int row) const;
  // The pop-up menu of the thumbnails for the current selection (owned by the window).
  QMenu* BuildPopupMenu();
  // Selects the template and applies it (its grid into the controls, then the preview).
  void SelectTemplate(int index);
  // The layout shortcuts: one to three rows (horizontal) or columns (vertical), then the
  // preview.
  void btLayout1HClick();
  void btLayout2HClick();
  void btLayout3HClick();
  void btLayout1VClick();
  void btLayout2VClick();
  void btLayout3VClick();

  int ImageCount() const { return int(fContainer.size()); }
  raster::TPxBitmap* ContainerImage(int row) const { return fContainer.at(size_t(row)).get(); }
  const std::vector<TTemplateRec>& Templates() const { return fTemplates; }
  TCollageShape LastShape() const { return {FLastCols, FLastRows}; }
  raster::TPxBitmap& PreviewBitmap() { return fPreviewBmp; }
  bool Integrated() const { return FIntegrated; }
  bool RefreshPending() const { return RefreshTimer.isActive(); }
  void FireRefreshTimer();

  // Asks for the file to save to, given the proposed name; empty: cancelled. By default the
  // save dialog (answered cancel without a person).
  std::function<std::string(const std::string& Proposed)> AskSaveFileName;

  // The form's controls.
  QPushButton *btAdd, *btRemove, *btClear, *btShuffle, *btRefresh, *btSave;
  TCollageThumbList* pxThumbs;
  QTabWidget* PageControl1;
  QListWidget* pxTemplates;
  QComboBox* cbDirection;
  QSpinBox *seColumns, *seRows, *seBorder, *seMargins, *seSize, *seRowHeight, *seMaxRowHeight;
  QCheckBox *ckMakeFirstFull, *ckPercent, *ckFixedHeight;
  dialogs::TRasterView* pxPreview;
  QLabel* lbStatus;
  QTimer RefreshTimer;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildForm();
  QWidget* BuildCustomPage();
  QWidget* BuildLineSizePage();
  void RebuildTemplates();
  void ApplyTemplate(int index);
  // The controls show the template's grid over a rendered preview.
  bool TemplateShown(int index) const;
  void SetLayout(int32_t Columns, int32_t Rows, TCollageDirection Direction);
  // Sets a flag for its lifetime: the template list's own changes apply nothing.
  struct TQuiet {
    explicit TQuiet(bool& flag) : Flag(flag), Old(flag) { Flag = true; }
    ~TQuiet() { Flag = Old; }
    bool& Flag;
    bool Old;
  };
  bool fQuietTemplates = false;
  void ScheduleRefresh(bool layoutChanged);
  void SetEditButtons(bool enabled);
  void ShowMessage(const std::string& text);
  void AddFiles(const std::vector<std::string>& files);
  void btAddClick();
  void CentreStatus();
  // The collage at the chosen size: the preview itself, or rendered anew; false (after a
  // message) when it cannot be made.
  bool CollageAtSize(int32_t size, raster::TPxBitmap& target);
  static std::string CrowdedText();
  std::string ChooseSaveFile(const std::string& proposed);

  std::vector<std::unique_ptr<raster::TPxBitmap>> fContainer;  // the loaded pictures, parallel to pxThumbs
  std::vector<TTemplateRec> fTemplates;                         // parallel to pxTemplates
  raster::TPxBitmap fPreviewBmp;
  std::unique_ptr<raster::TPxBitmap>* FTargetBmpPointer = nullptr;
  bool FProcessed = false, FDummy = false, FLayoutChanged = false, FOptionsChanged = false;
  bool fCrowded = false;  // the last render was refused: a line held more pictures than fit
  bool FPreviewGenerated = false, FInitialized = false, FIntegrated = false;
  int32_t FLastImgCount = 0, FLastCols = 0, FLastRows = 0;
};

}  // namespace collage
