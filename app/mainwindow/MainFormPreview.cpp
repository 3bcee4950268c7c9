// The main window's preview calls: the Preview menu items and double click, the delayed refresh
// after an option change, closing it when a run starts, and the window's view of the list.
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QTimer>
#include <exception>

#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/MainPreview.h"
#include "app/files/ZefExplorerListview.h"
#include "dialogs/Watermark.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"

namespace app {
namespace {

constexpr const char* kPlacedProperty = "placedBesideMain";
constexpr int kGap = 6;  // between the main window and the preview

// A window shown before it had a frame was placed with another window's frame margins, a guess
// (a maximised window has none at its sides): once the window manager has framed it, its frame
// takes the rectangle again with its own margins. Nothing happens where no frame comes.
void FitFrameGeometryOnceFramed(QWidget& window, const QRect& frame) {
  constexpr int kStepMs = 50, kSteps = 60;  // the window manager has 3 s to frame the window
  auto* timer = new QTimer(&window);
  timer->setInterval(kStepMs);
  QObject::connect(timer, &QTimer::timeout, timer, [&window, frame, timer, steps = 0]() mutable {
    const bool framed = window.frameGeometry().size() != window.size();
    if (framed && window.frameGeometry() != frame) foundation::SetFrameGeometry(window, frame);
    if (framed || !window.isVisible() || ++steps >= kSteps) timer->deleteLater();
  });
  timer->start();
}

}  // namespace

TMainPreview::TMainPreview(TfrmMain& main) : fMain(main) {}

TMainPreview::~TMainPreview() { delete fWindow.data(); }

dialogs::TfrmPreview* TMainPreview::Window() {
  // A closed window is on its way out: a new one takes its place.
  if (fWindow && fWindow->Closing()) delete fWindow.data();
  if (fWindow) return fWindow.data();
  try {
    fWindow = new dialogs::TfrmPreview(*this, fWorker);
  } catch (const std::exception&) {
    foundation::ActiveMonitorMessageBox(QString::fromStdString(foundation::TranslateText("Error: frmPreview not assigned")),
                                        "Tarnowell", foundation::MB_ICONERROR);
  }
  return fWindow.data();
}

void TMainPreview::Show(bool toggle, bool noReload) {
  if (toggle && Showing()) return Close();
  dialogs::TfrmPreview* window = Window();
  if (!window) return;
  if (noReload && !window->isVisible()) window->NoReload = true;
  // A new window opens beside the main window; where neither side has room, the main window
  // (unless maximised or hidden) makes room when the screen holds both.
  if (!window->property(kPlacedProperty).toBool()) {
    window->setProperty(kPlacedProperty, true);
    const QSize frame = foundation::FrameSize(*window, &fMain);
    const int minWidth = window->minimumWidth() + frame.width() - window->width();
    const QRect work = foundation::WorkAreaOf(&fMain);
    const bool movable = fMain.isVisible() && !(fMain.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    const foundation::TSideBySide placed =
        movable ? foundation::PlacedBesideMovingAnchor(frame, minWidth, fMain.frameGeometry(), work, kGap)
                : foundation::TSideBySide{fMain.frameGeometry(),
                                          foundation::PlacedBeside(frame, minWidth, fMain.frameGeometry(), work, kGap)};
    if (placed.Anchor != fMain.frameGeometry()) fMain.move(placed.Anchor.topLeft());
    foundation::SetFrameGeometry(*window, placed.Frame, &fMain);
    FitFrameGeometryOnceFramed(*window, placed.Frame);
  }
  window->show();
  window->raise();
  window->activateWindow();
}

void TMainPreview::Close() {
  if (Showing()) fWindow->close();
}

void TMainPreview::Hide() {
  if (Showing()) fWindow->hide();
}

void TMainPreview::SelectionChanged() {
  if (!fSelecting && fWindow) fWindow->SelectionChanged();
}

void TMainPreview::Reload() {
  if (Showing()) fWindow->ReloadImage();
}

std::vector<std::string> TMainPreview::ImageFiles() const { return fMain.ImageFiles(); }

int TMainPreview::FileCount() const { return int(fMain.FileList()->Items().Count()); }

std::vector<int> TMainPreview::SelectedRows() const { return fMain.FileList()->SelectedRows(); }

void TMainPreview::SelectOnly(int index) {
  TZefExplorerListview& list = *fMain.FileList();
  const QModelIndex item = list.Model()->index(index, 0);
  if (!item.isValid()) return;
  fSelecting = true;
  list.SelectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list.CurrentView()->scrollTo(item);
  fSelecting = false;
}

const foundation::TVorpexProfile* TMainPreview::CurrentProfile() { return fMain.CurrentProfile(); }

foundation::TVorpexSettings& TMainPreview::Settings() { return fMain.Settings(); }

raster::TPxBitmap* TMainPreview::CollageBmp() const { return fMain.CollageBmp(); }

bool TMainPreview::EditedWatermark(foundation::TWatermarkInfo& info) const {
  if (!WatermarkEditor || !WatermarkEditor->isVisible()) return false;
  WatermarkEditor->GetWmInfo(info);
  return true;
}

void TMainPreview::SetWatermarkPreviewDown(bool down) {
  if (WatermarkEditor) WatermarkEditor->SetPreviewDown(down);
}

// ---- the main window's side -------------------------------------------------------------------

void TfrmMain::SetUpPreview() {
  fPreview = std::make_unique<TMainPreview>(*this);
  PreviewTimer.setSingleShot(true);
  connect(&PreviewTimer, &QTimer::timeout, this, [this] { fPreview->Reload(); });
  connect(fFileList->SelectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { fPreview->SelectionChanged(); });
}

void TfrmMain::ShowPreview(bool toggle) { fPreview->Show(toggle); }

void TfrmMain::ClosePreview() { fPreview->Close(); }

dialogs::TfrmPreview* TfrmMain::PreviewWindow() const { return fPreview->Existing(); }

TMainPreview& TfrmMain::Preview() { return *fPreview; }

}  // namespace app
