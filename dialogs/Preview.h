// The preview window: what the edited profile makes of one listed image, beside the original
// when asked, with names, pixel and file sizes, zoom, fit and navigation through the list.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <array>
#include <string>

#include "foundation/profiles/VorpexProfile.h"

class QAction;
class QButtonGroup;
class QFrame;
class QMenu;
class QToolButton;

namespace engine {
class TPicVorpex;
}

namespace dialogs {

class IPreviewLink;
class TPreviewWorker;
class TRasterView;

// The rounded, half-transparent label over a view ("Loading...", "(unable to load)").
class TOverlayLabel : public QLabel {
 public:
  explicit TOverlayLabel(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A status line under a view: a text wider than the line is shown with its middle left out, so
// that both the start of a file name and its extension stay readable; text() keeps it whole.
class TStatusLine : public QLabel {
 public:
  using QLabel::QLabel;
  // What the line shows at its present width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TfrmPreview : public QWidget {
 public:
  // A top-level window of its own; the worker's owner outlives it.
  TfrmPreview(IPreviewLink& Main, TPreviewWorker& Worker);
  ~TfrmPreview() override;

  // The list's selection moved to another item.
  void SelectionChanged();
  // The options changed (or F5): the first selected item again, or item 0; an empty list clears.
  void ReloadImage();
  // The next showing keeps what the window shows (set by the watermark editor).
  bool NoReload = false;
  // Navigation: stops the load timer, wraps the index, shows the loading state and restarts it.
  void GoToFile(int index);
  void ClearPreview();
  // Starts the worker on the item (selecting it in the list when asked).
  void StartPreview(int index, bool selectItem);
  // One zoom step in (+1) or out (-1), when an output image is shown.
  void ZoomStep(int direction);
  void Next();
  void Back();
  void SetShowOriginal(bool on);
  void SetShowDetails(bool on);

  // ---- for tests and the screenshot
  TRasterView& OriginalView() const { return *pxvOriginal; }
  TRasterView& OutputView() const { return *pxvPreview; }
  QLabel& OriginalOverlay() const { return *lbStatusOriginal; }
  QLabel& OutputOverlay() const { return *lbStatusPreview; }
  TStatusLine& OriginalStatus(int line) const { return *fOriginalLines[size_t(line)]; }
  TStatusLine& OutputStatus(int line) const { return *fPreviewLines[size_t(line)]; }
  QToolButton* ZoomInButton() const { return btZoomIn; }
  QToolButton* ZoomOutButton() const { return btZoomOut; }
  QToolButton* BackButton() const { return btPrev; }
  QToolButton* NextButton() const { return btNext; }
  QToolButton* ShowOriginalButton() const { return btShowOriginal; }
  QToolButton* OriginalSizeButton() const { return btOrgSize; }
  QToolButton* FitButton() const { return btFit; }
  QMenu* PopupMenu() const { return fPopup; }
  QFrame* Balloon() const { return fBalloon; }
  QString BalloonHeader() const { return FBalloonHeader; }
  int LoadIndex() const { return FLoadIndex; }
  bool LoadTimerActive() const { return LoadTimer.isActive(); }
  bool Working() const;
  // Closed and waiting to be freed (it frees itself on close).
  bool Closing() const { return FClosing; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  void BuildButtons();
  void BuildBalloon();
  QToolButton* AddButton(const char* caption, const char* name, int glyph);
  void PreviewFinished(engine::TPicVorpex& Worker);
  void ShowLoading(bool on);
  void SetOverlay(QLabel& label, const std::string& text);
  void PlaceOverlay(QLabel& label);
  void ShowStatus(bool output, const std::string& line1, const std::string& line2, const std::string& line3);
  void ShowNoFile();
  void UpdateCaption(int index);
  void UpdateZoomButtons();
  void ApplyZoomMode();
  void ReleaseZoomModes();
  void LayoutViews();
  void UpdateStatusVisibility();
  void UpdateCursors();
  void ViewScrolled(TRasterView& moved, TRasterView& other);
  void ShowBalloon(const std::string& header, const std::string& text);
  void HideBalloon();
  void PlaceBalloon();
  void Timer1Timer();
  void LoadTimerTimer();
  bool HandleKey(QKeyEvent* event, bool down);

  IPreviewLink& fMain;
  TPreviewWorker& fWorker;
  foundation::TVorpexProfile FProfile;
  QString FBalloonHeader, FBalloonHint;
  bool FBalloonActive = false, FResizing = false;
  int FLoadIndex = 0, FLastSelection = -1;
  bool FPreviewBlank = true, FOriginalBlank = true;
  bool FDestroying = false, FClosing = false, fLoading = false, fSyncing = false;
  bool fShowOriginal = false, fShowDetails = true;

  QWidget* fViews = nullptr;
  TRasterView* pxvOriginal = nullptr;
  TRasterView* pxvPreview = nullptr;
  TOverlayLabel* lbStatusOriginal = nullptr;
  TOverlayLabel* lbStatusPreview = nullptr;
  QWidget* fOriginalStatus = nullptr;
  QWidget* fPreviewStatus = nullptr;
  std::array<TStatusLine*, 3> fOriginalLines{};
  std::array<TStatusLine*, 3> fPreviewLines{};
  QToolButton* btZoomIn = nullptr;
  QToolButton* btZoomOut = nullptr;
  QToolButton* btPrev = nullptr;
  QToolButton* btShowOriginal = nullptr;
  QToolButton* btNext = nullptr;
  QToolButton* btOrgSize = nullptr;
  QToolButton* btFit = nullptr;
  QButtonGroup* fZoomModes = nullptr;
  QMenu* fPopup = nullptr;
  QAction* mnuShowImageInfo = nullptr;
  QAction* mnuShowOriginal = nullptr;
  QFrame* fBalloon = nullptr;
  QLabel* fBalloonTitle = nullptr;
  QLabel* fBalloonText = nullptr;
  QTimer Timer1, LoadTimer, fBalloonTimer;
};

}  // namespace dialogs
