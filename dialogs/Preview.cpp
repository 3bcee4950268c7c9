// The window runs on the main thread only; the worker's owner tells it of the latest run's end.
// The two views share their zoom, and scrolling one moves the other to the same relative place.
#include "dialogs/Preview.h"

#include <QAction>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <exception>
#include <filesystem>

#include "dialogs/PreviewLink.h"
#include "dialogs/PreviewWorker.h"
#include "dialogs/PreviewZoom.h"
#include "dialogs/RasterView.h"
#include "engine/PicVorpex.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/MessageBoxes.h"

namespace dialogs {

namespace {

using foundation::TT;

// The wait between showing the window and its first load; Timer1 is single-shot, so it fires once
// for each time it is started.
constexpr int kTimer1Ms = 100;
// GoToFile restarts this interval, so steps that follow each other faster than 200 ms load only
// the last file: three quick presses of Next at index 4 pass 5 and 6 and load 7.
constexpr int kLoadTimerMs = 200;
// Counted from the last resize or move, since each of those events starts the timer again.
constexpr int kBalloonRestoreMs = 300;
// Of 255, so the view stays visible at about 40 percent behind the overlay's black box.
constexpr int kOverlayAlpha = 152;
constexpr int kButtonIcon = 20;

enum TGlyph { gZoomIn, gZoomOut, gBack, gOriginal, gNext, gOrgSize, gFit };

QString Tr(const char* text) { return QString::fromStdString(foundation::TranslateText(text)); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The buttons' pictures, drawn: a magnifier with plus or minus, arrows, two frames, 1:1, a
// frame with corners.
QIcon GlyphIcon(int glyph, const QColor& ink) {
  QPixmap pixmap(kButtonIcon, kButtonIcon);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 2));
  switch (glyph) {
    case gZoomIn:
    case gZoomOut:
      p.drawEllipse(QRectF(2, 2, 11, 11));
      p.drawLine(QPointF(12, 12), QPointF(18, 18));
      p.drawLine(QPointF(5, 7.5), QPointF(10, 7.5));
      // The plus shares the circle, handle and horizontal bar with the minus and adds only this
      // vertical bar.
      if (glyph == gZoomIn) p.drawLine(QPointF(7.5, 5), QPointF(7.5, 10));
      break;
    case gBack:
    case gNext: {
      QPainterPath arrow;
      // One triangle serves both directions, mirrored about x = 10, the middle of the 20 pixel
      // icon: x runs from 6 to 15 for Next and from 14 to 5 for Back.
      const bool next = glyph == gNext;
      arrow.moveTo(next ? 6 : 14, 3);
      arrow.lineTo(next ? 15 : 5, 10);
      arrow.lineTo(next ? 6 : 14, 17);
      arrow.closeSubpath();
      p.fillPath(arrow, ink);
      break;
    }
    case gOriginal:
      p.setPen(QPen(ink, 1.5));
      p.drawRect(QRectF(2, 5, 7, 10));
      p.drawRect(QRectF(11, 5, 7, 10));
      break;
    case gOrgSize: {
      QFont font = p.font();
      font.setPixelSize(10);
      font.setBold(true);
      p.setFont(font);
      p.drawText(QRect(0, 0, kButtonIcon, kButtonIcon), Qt::AlignCenter, "1:1");
      break;
    }
    case gFit:
      p.setPen(QPen(ink, 1.5));
      p.drawRect(QRectF(5, 5, 10, 10));
      // Each entry is a corner point and the direction from it towards the middle: 19, 1, -1, 1
      // draws from (19, 1) to (16, 1) and from (19, 1) to (19, 4).
      for (const auto& [x, y, dx, dy] : {std::array{1, 1, 1, 1}, {19, 1, -1, 1}, {1, 19, 1, -1}, {19, 19, -1, -1}}) {
        p.drawLine(QPointF(x, y), QPointF(x + 3 * dx, y));
        p.drawLine(QPointF(x, y), QPointF(x, y + 3 * dy));
      }
      break;
    default: break;
  }
  return QIcon(pixmap);
}

// The colour as the engine stores it: red in the low byte.
foundation::TColor ToTColor(const QColor& color) {
  // Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023, or 0x0080FF. Alpha is dropped.
  return foundation::TColor(color.red() | (color.green() << 8) | (color.blue() << 16));
}

std::string NameOnly(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string SizeLine(int width, int height, int64_t bytes) {
  return foundation::SafeFormat("%d x %d  |  %s", width, height, foundation::FormatKBSize(bytes));
}

}  // namespace

// ---- the overlay ------------------------------------------------------------------------------

TOverlayLabel::TOverlayLabel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  // The label lies over the middle of its view; clicks, drags and the wheel there must still reach
  // the view beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  setPalette(palette);
}

void TOverlayLabel::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before QLabel::paintEvent opens its own, because Qt allows
    // only one active painter on a widget at a time. The box must also come first, or it would
    // cover the text.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, kOverlayAlpha));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  QLabel::paintEvent(event);
}

// ---- creation and destruction -------------------------------------------------------------

TfrmPreview::TfrmPreview(IPreviewLink& Main, TPreviewWorker& Worker)
    : QWidget(nullptr, Qt::Window), fMain(Main), fWorker(Worker) {
  setObjectName("frmPreview");
  // Closing deletes the window, so it must be created with new, and its creator must not use the
  // pointer after a close. Qt does this with a deferred delete, so a handler that calls close()
  // can still return normally.
  setAttribute(Qt::WA_DeleteOnClose);
  BuildWindow();
  setMinimumSize(500, 350);
  resize(730, 500);
  Timer1.setSingleShot(true);
  Timer1.setInterval(kTimer1Ms);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // Left repeating, unlike the other two timers: LoadTimerTimer relies on the next tick to try
  // again while the worker is busy.
  LoadTimer.setInterval(kLoadTimerMs);
  LoadTimer.setTimerType(Qt::PreciseTimer);  // never early: steps within it start nothing
  connect(&LoadTimer, &QTimer::timeout, this, [this] { LoadTimerTimer(); });
  fBalloonTimer.setSingleShot(true);
  fBalloonTimer.setInterval(kBalloonRestoreMs);
  connect(&fBalloonTimer, &QTimer::timeout, this, [this] {
    // Cleared before PlaceBalloon, which returns at once while FResizing is set. A balloon closed
    // in the meantime has FBalloonActive off and stays hidden.
    FResizing = false;
    if (FBalloonActive) PlaceBalloon();
  });
  // The callback captures this window, so it must not be called once the window is gone; the
  // destructor reports that through WindowGone.
  fWorker.OnPreviewFinished = [this](engine::TPicVorpex& worker) { PreviewFinished(worker); };
  // Last, as it needs the views, labels and buttons that BuildWindow creates.
  ClearPreview();
}

TfrmPreview::~TfrmPreview() {
  foundation::DebugTrace("TfrmPreview.FormDestroy Begin");
  // Destructors are noexcept by default, so an exception leaving this one would end the program.
  try {
    // Set before WindowGone, so that a PreviewFinished arriving from here on leaves the images,
    // overlays, status lines and caption alone.
    if (fWorker.Working()) FDestroying = true;
    fWorker.WindowGone();
  } catch (const std::exception&) {
  }
  foundation::DebugTrace("TfrmPreview.FormDestroy End");
}

QToolButton* TfrmPreview::AddButton(const char* caption, const char* name, int glyph) {
  auto* button = new QToolButton(this);
  button->setObjectName(name);
  // Keeps the untranslated caption, from which showEvent looks up the tooltip and accessible name
  // again on a later showing; the translated text could not serve as the key.
  button->setProperty("caption", caption);
  button->setIcon(GlyphIcon(glyph, palette().color(QPalette::ButtonText)));
  button->setIconSize(QSize(kButtonIcon, kButtonIcon));
  button->setToolTip(Tr(caption));
  button->setAccessibleName(Tr(caption));
  button->setAutoRaise(true);
  // Lets HandleKey see the keys while a button has the focus. Otherwise the button would take the
  // arrow keys to move the focus instead of changing the file.
  button->installEventFilter(this);
  return button;
}

void TfrmPreview::BuildWindow() {
  fViews = new QWidget(this);
  // The resize of this container, not that of the window, is what lays out the two views, by way
  // of eventFilter.
  fViews->installEventFilter(this);
  const QColor workSpace = palette().color(QPalette::Mid);
  pxvOriginal = new TRasterView(fViews);
  pxvOriginal->setObjectName("pxvOriginal");
  pxvPreview = new TRasterView(fViews);
  pxvPreview->setObjectName("pxvPreview");
  for (TRasterView* view : {pxvOriginal, pxvPreview}) {
    view->SetBackground(workSpace);
    view->installEventFilter(this);
  }
  // The two handlers point at each other, so fSyncing must stop the second from answering the
  // first; see ViewScrolled.
  pxvPreview->OnViewChange = [this] { ViewScrolled(*pxvPreview, *pxvOriginal); };
  pxvOriginal->OnViewChange = [this] { ViewScrolled(*pxvOriginal, *pxvPreview); };
  QFont overlayFont = font();
  overlayFont.setPointSizeF(overlayFont.pointSizeF() + 2);
  lbStatusOriginal = new TOverlayLabel(pxvOriginal);
  lbStatusOriginal->setObjectName("lbStatusOriginal");
  lbStatusPreview = new TOverlayLabel(pxvPreview);
  lbStatusPreview->setObjectName("lbStatusPreview");
  for (QLabel* overlay : {static_cast<QLabel*>(lbStatusOriginal), static_cast<QLabel*>(lbStatusPreview)})
    overlay->setFont(overlayFont);

  auto statusBox = [this](std::array<TStatusLine*, 3>& lines, const char* prefix, Qt::Alignment align) {
    auto* box = new QWidget(this);
    // A hidden block keeps its place, so the button row stays centred.
    QSizePolicy policy = box->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    box->setSizePolicy(policy);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    for (size_t i = 0; i < lines.size(); ++i) {
      lines[i] = new TStatusLine(box);
      lines[i]->setObjectName(QString("%1%2").arg(prefix).arg(i + 1));
      lines[i]->setAlignment(align | Qt::AlignVCenter);
      // Without this the label's minimum size hint would hold the block as wide as its text, and a
      // long file name would widen the window or push the buttons aside. The painted text is
      // shortened instead.
      lines[i]->setMinimumWidth(1);
      layout->addWidget(lines[i]);
    }
    return box;
  };
  fOriginalStatus = statusBox(fOriginalLines, "lbStatusOriginal", Qt::AlignLeft);
  fPreviewStatus = statusBox(fPreviewLines, "lbStatusPreview", Qt::AlignRight);
  BuildButtons();
  BuildBalloon();
}

// The centred button row between the two status blocks, under the views.
void TfrmPreview::BuildButtons() {
  btZoomIn = AddButton(TT("Zoom in"), "btZoomIn", gZoomIn);
  btZoomOut = AddButton(TT("Zoom out"), "btZoomOut", gZoomOut);
  btPrev = AddButton(TT("Back"), "btPrev", gBack);
  btShowOriginal = AddButton(TT("Show original image"), "btShowOriginal", gOriginal);
  btShowOriginal->setCheckable(true);
  btNext = AddButton(TT("Next"), "btNext", gNext);
  btOrgSize = AddButton(TT("Original size"), "btOrgSize", gOrgSize);
  btFit = AddButton(TT("Fit to window"), "btFit", gFit);
  for (QToolButton* button : {btOrgSize, btFit}) button->setCheckable(true);
  // Holds only the two modes, so that pressing one releases the other; btShowOriginal stays
  // outside and toggles by itself.
  fZoomModes = new QButtonGroup(this);
  fZoomModes->addButton(btOrgSize);
  fZoomModes->addButton(btFit);
  // The starting mode: the first output is fitted when it is larger than its view, otherwise
  // UpdateZoomButtons moves the press to btOrgSize.
  btFit->setChecked(true);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  for (QToolButton* button : {btZoomIn, btZoomOut, btPrev, btShowOriginal, btNext, btOrgSize, btFit})
    buttons->addWidget(button);

  auto* bottom = new QGridLayout;
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(fOriginalStatus, 0, 0);
  bottom->addLayout(buttons, 0, 1, Qt::AlignCenter);
  bottom->addWidget(fPreviewStatus, 0, 2);
  // Equal stretch in both outer columns and none in the middle one keeps the buttons centred.
  bottom->setColumnStretch(0, 1);
  bottom->setColumnStretch(2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 4);
  layout->setSpacing(2);
  layout->addWidget(fViews, 1);
  layout->addLayout(bottom);

  connect(btZoomIn, &QToolButton::clicked, this, [this] { ZoomStep(1); });
  connect(btZoomOut, &QToolButton::clicked, this, [this] { ZoomStep(-1); });
  connect(btPrev, &QToolButton::clicked, this, [this] { Back(); });
  connect(btNext, &QToolButton::clicked, this, [this] { Next(); });
  // Qt sends clicked for the user's press but not for setChecked, so SetShowOriginal can set the
  // button without being called again. The argument is the state after the click.
  connect(btShowOriginal, &QToolButton::clicked, this, [this](bool on) { SetShowOriginal(on); });
  // Both modes call the same method, which reads from the buttons which one is down; the group has
  // already switched them when clicked arrives.
  connect(btOrgSize, &QToolButton::clicked, this, [this] { ApplyZoomMode(); });
  connect(btFit, &QToolButton::clicked, this, [this] { ApplyZoomMode(); });
}

// The pop-up menu and the balloon over the output view.
void TfrmPreview::BuildBalloon() {
  fPopup = new QMenu(this);
  fPopup->setObjectName("puPreview");
  mnuShowImageInfo = fPopup->addAction(Tr("Show image details"));
  mnuShowImageInfo->setObjectName("mnuShowImageInfo");
  mnuShowImageInfo->setCheckable(true);
  mnuShowOriginal = fPopup->addAction(Tr("Show original image"));
  mnuShowOriginal->setObjectName("mnuShowOriginal");
  mnuShowOriginal->setCheckable(true);

  // A child of the window rather than of the output view, so PlaceBalloon has to convert the
  // view's corner to window coordinates and raise the frame above the views.
  fBalloon = new QFrame(this);
  fBalloon->setObjectName("Balloon");
  fBalloon->setFrameShape(QFrame::Box);
  fBalloon->setAutoFillBackground(true);
  QPalette tip = fBalloon->palette();
  tip.setColor(QPalette::Window, tip.color(QPalette::ToolTipBase));
  tip.setColor(QPalette::WindowText, tip.color(QPalette::ToolTipText));
  fBalloon->setPalette(tip);
  fBalloonTitle = new QLabel(fBalloon);
  QFont bold = fBalloonTitle->font();
  bold.setBold(true);
  fBalloonTitle->setFont(bold);
  fBalloonText = new QLabel(fBalloon);
  fBalloonText->setWordWrap(true);
  auto* close = new QToolButton(fBalloon);
  close->setObjectName("btBalloonClose");
  close->setText(QStringLiteral("\u00D7"));
  close->setAutoRaise(true);
  auto* balloonLayout = new QGridLayout(fBalloon);
  balloonLayout->setContentsMargins(8, 4, 4, 6);
  balloonLayout->addWidget(fBalloonTitle, 0, 0);
  balloonLayout->addWidget(close, 0, 1, Qt::AlignTop);
  balloonLayout->addWidget(fBalloonText, 1, 0, 1, 2);
  fBalloon->hide();

  // As with clicked, setChecked does not send triggered, so the menu item and the button can be
  // kept equal without a loop.
  connect(mnuShowOriginal, &QAction::triggered, this, [this](bool on) { SetShowOriginal(on); });
  connect(mnuShowImageInfo, &QAction::triggered, this, [this](bool on) { SetShowDetails(on); });
  connect(close, &QToolButton::clicked, this, [this] {
    FBalloonActive = false;
    HideBalloon();
  });
}

bool TfrmPreview::Working() const { return fWorker.Working(); }

// ---- showing and closing ----------------------------------------------------------------------

void TfrmPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored; they must not reset the preview and load it again.
  if (event->spontaneous()) return;
  fMain.SetWatermarkPreviewDown(true);
  // Works for one showing only: the window appears with its present contents, and the next showing
  // loads again.
  if (NoReload) {
    NoReload = false;
    return;
  }
  foundation::RelocaliseForm(this);
  // Only buttons made by AddButton carry the property, so the balloon's close button is passed
  // over.
  for (QToolButton* button : findChildren<QToolButton*>())
    if (const QVariant caption = button->property("caption"); caption.isValid()) {
      button->setToolTip(Tr(caption.toByteArray().constData()));
      button->setAccessibleName(button->toolTip());
    }
  mnuShowImageInfo->setText(Tr("Show image details"));
  mnuShowOriginal->setText(Tr("Show original image"));
  setWindowTitle(Tr("Preview"));
  // Stands until Timer1 starts the first load, and remains in the status lines after it if that
  // run brings no image.
  ShowNoFile();
  SetShowDetails(fMain.Settings().PreviewImageDetails);
  SetShowOriginal(fMain.Settings().PreviewOriginal);
  Timer1.start();
}

void TfrmPreview::closeEvent(QCloseEvent* event) {
  fMain.SetWatermarkPreviewDown(false);
  // The two display choices live in members while the window is open and go back to the settings
  // only here; showEvent reads them from there.
  fMain.Settings().PreviewImageDetails = fShowDetails;
  fMain.Settings().PreviewOriginal = fShowOriginal;
  // Neither timer may start a run for a window that is about to be deleted.
  Timer1.stop();
  LoadTimer.stop();
  // From here on ShowLoading does nothing, and a run that still ends shows neither caption nor
  // message box.
  FClosing = true;
  QWidget::closeEvent(event);
}

void TfrmPreview::Timer1Timer() {
  const int count = fMain.FileCount();
  if (count <= 0) return ClearPreview();
  const std::vector<int> selected = fMain.SelectedRows();
  // With several rows selected the first one is previewed, and false lets StartPreview keep the
  // others selected.
  if (!selected.empty()) return StartPreview(selected.front(), false);
  fMain.SelectOnly(0);
  StartPreview(0, false);
}

// ---- driving from the main window -------------------------------------------------------------

void TfrmPreview::SelectionChanged() {
  if (fMain.FileCount() <= 0) return;
  const std::vector<int> selected = fMain.SelectedRows();
  // A change that leaves the same row in front loads nothing; ReloadImage is the way to load that
  // row again.
  if (!selected.empty() && selected.front() != FLastSelection) GoToFile(selected.front());
}

void TfrmPreview::ReloadImage() {
  if (fMain.FileCount() <= 0) return ClearPreview();
  const std::vector<int> selected = fMain.SelectedRows();
  // Unlike SelectionChanged this does not compare with FLastSelection, so the same file is
  // rendered again, for example after its settings have changed.
  GoToFile(selected.empty() ? 0 : selected.front());
}

void TfrmPreview::GoToFile(int index) {
  // Stopping and starting again gives the full interval after every step, so nothing is loaded
  // while the user is still moving through the list.
  LoadTimer.stop();
  // Back can pass -1 and Next the file count, so the index goes through WrapIndex. FLoadIndex
  // moves at once, and further steps count from it even though nothing has been loaded yet.
  FLoadIndex = WrapIndex(index, fMain.FileCount());
  UpdateCaption(FLoadIndex);
  ShowLoading(true);
  LoadTimer.start();
}

void TfrmPreview::LoadTimerTimer() {
  if (fWorker.Working()) return;  // tried again until the running preview has finished
  // The timer repeats, so without the stop the same file would be started again at each tick.
  LoadTimer.stop();
  StartPreview(FLoadIndex, true);
}

void TfrmPreview::Next() {
  // With a single file a step would only come back to it, so nothing is loaded.
  if (fMain.FileCount() > 1) GoToFile(FLoadIndex + 1);
}

void TfrmPreview::Back() {
  if (fMain.FileCount() > 1) GoToFile(FLoadIndex - 1);
}

void TfrmPreview::StartPreview(int index, bool selectItem) {
  if (index < 0 || index >= fMain.FileCount()) return;
  // Set before SelectOnly below: if the main window answers that with SelectionChanged, the row
  // already equals FLastSelection and no second load is queued.
  FLastSelection = index;
  FLoadIndex = index;
  ShowLoading(true);
  TPreviewRequest request;
  request.Files = fMain.ImageFiles();
  // Without a current profile FProfile keeps what it held from the run before.
  if (const foundation::TVorpexProfile* profile = fMain.CurrentProfile()) FProfile.Assign(profile);
  foundation::TWatermarkInfo edited;
  // A watermark being edited takes the place of the profile's own for this run, so it must be set
  // after Assign.
  if (fMain.EditedWatermark(edited)) FProfile.WatermarkInfo() = edited;
  // A load through GoToFile moves the selection to the shown file. The first load after opening
  // leaves a multiple selection alone: with rows 2, 5 and 6 selected, row 2 is previewed and all
  // three stay selected.
  if (selectItem || fMain.SelectedRows().size() == 1) fMain.SelectOnly(index);
  const foundation::TVorpexSettings& settings = fMain.Settings();
  // Points to the member, not to a local, so the pointer stays valid after this method returns,
  // for as long as the window lives.
  request.Profile = &FProfile;
  request.Index = index;
  request.BgColor = ToTColor(pxvOriginal->Background());
  request.UseWic = settings.UseWIC;
  request.GdiPTextRenderer = settings.GdiPTextRendering;
  request.ReplacementColor = settings.ReplacementColor;
  if (FProfile.Action == foundation::AC_Collage)
    if (raster::TPxBitmap* collage = fMain.CollageBmp()) {
      // The request owns a bitmap object of its own, which moves to the worker with it. When
      // CollageBmp gives null the field stays empty.
      request.CollageBmp = std::make_unique<raster::TPxBitmap>();
      request.CollageBmp->Assign(*collage);
    }
  try {
    fWorker.Start(std::move(request));
  } catch (const std::exception& e) {
    // Takes back the loading state set above before the message box opens, so the views are not
    // left under the wait cursor and the overlays.
    ShowLoading(false);
    foundation::ActiveMonitorMessageBox(Q(e.what()), Tr("Preview"), foundation::MB_ICONWARNING);
  }
}

// ---- the end of a run -------------------------------------------------------------------------

void TfrmPreview::PreviewFinished(engine::TPicVorpex& Worker) {
  // Comes before the images are set, because it hides both overlays and would otherwise remove an
  // "(unable to load)" set further down.
  if (!FDestroying) ShowLoading(false);
  raster::TPxBitmap* output = Worker.OutputImage();
  // A cancelled run, or one without an output, leaves the images and status lines of the last
  // successful one in place.
  if (!FDestroying && !Worker.Cancelled() && output) {
    QImage image = output->Width() < 1 ? QImage() : RasterToImage(*output);
    // Read before the move on the next line, which leaves the local image empty. The flag then
    // governs the zoom buttons, the zoom keys and the wheel.
    FPreviewBlank = image.isNull();
    pxvPreview->SetImage(std::move(image));
    if (FPreviewBlank) {
      SetOverlay(*lbStatusPreview, foundation::TranslateText("(unable to load)"));
      ShowStatus(true, foundation::TranslateText("Output") + ":", "---", "");
    } else {
      ShowStatus(true, foundation::TranslateText("Output") + ":", NameOnly(Worker.OutFn()),
                 SizeLine(output->Width(), output->Height(), Worker.SpaceAfter()));
    }
    if (raster::TPxBitmap* source = Worker.SourceImage()) {
      QImage original = source->Width() < 1 ? QImage() : RasterToImage(*source);
      FOriginalBlank = original.isNull();
      pxvOriginal->SetImage(std::move(original));
      if (FOriginalBlank) {
        SetOverlay(*lbStatusOriginal, foundation::TranslateText("(unable to load)"));
        ShowStatus(false, foundation::TranslateText("Original") + ":", NameOnly(Worker.SrcFn()), "");
      } else {
        ShowStatus(false, foundation::TranslateText("Original") + ":", NameOnly(Worker.SrcFn()),
                   SizeLine(source->Width(), source->Height(), Worker.SpaceBefore()));
      }
      // Needs both images in their views, since the sizes of the two decide which view leads the
      // zoom.
      UpdateZoomButtons();
    }
    if (Worker.BadQuality)
      ShowBalloon(foundation::TranslateText("Poor output quality"),
                  foundation::TranslateText(
                      "Quality can be improved by choosing a lower resolution, or larger output size."));
    else
      HideBalloon();
  }
  // Needed beside ShowLoading, which is skipped while the window is being destroyed and returns
  // early once it is closing.
  unsetCursor();
  if (FDestroying || FClosing) return;
  // Takes the index from the run, because FLoadIndex may have moved on while it was going.
  UpdateCaption(Worker.PreviewIndex);
  UpdateCursors();
  // Comes last, so that the window already shows the result while the message box waits for an
  // answer.
  if (const std::string failure = Worker.LastException(); !failure.empty())
    foundation::ActiveMonitorMessageBox(Q(failure), Tr("Preview"), foundation::MB_ICONWARNING);
}

// ---- states, status lines and caption ---------------------------------------------------------

void TfrmPreview::ShowLoading(bool on) {
  if (FClosing) return;
  // Set before UpdateCursors and UpdateStatusVisibility, which both read it.
  fLoading = on;
  if (on) {
    setCursor(Qt::WaitCursor);
    SetOverlay(*lbStatusOriginal, foundation::TranslateText("Loading..."));
    SetOverlay(*lbStatusPreview, foundation::TranslateText("Loading..."));
  } else {
    unsetCursor();
    lbStatusOriginal->hide();
    lbStatusPreview->hide();
  }
  // The images are about to be replaced, so they cannot be dragged until the run has ended.
  for (TRasterView* view : {pxvOriginal, pxvPreview}) view->SetDragEnabled(!on);
  UpdateCursors();
  UpdateStatusVisibility();
}

void TfrmPreview::SetOverlay(QLabel& label, const std::string& text) {
  const QString padded = " " + Q(text) + " ";
  // The same text needs no new geometry here; when the views change size, LayoutViews places the
  // labels again.
  if (padded != label.text()) {
    label.setText(padded);
    PlaceOverlay(label);
  }
  label.show();
}

// As large as its text, 5 pixels taller, centred in its view; wrapped at the view's width less
// 10 pixels, twice as high, when wider than the view.
void TfrmPreview::PlaceOverlay(QLabel& label) {
  const QWidget* view = label.parentWidget();
  const QFontMetrics metrics(label.font());
  int width = metrics.horizontalAdvance(label.text()) + 4;
  int height = metrics.height() + foundation::ScaleForDpi(5);
  label.setWordWrap(width > view->width());
  if (width > view->width()) {
    // In a view 100 pixels wide, a text that needs 154 gets a box 90 wide with 5 pixels free on
    // each side. The lower limit of 1 covers the original's view, which has width 0 while it is
    // hidden.
    width = std::max(1, view->width() - 10);
    height *= 2;
  }
  label.setGeometry((view->width() - width) / 2, (view->height() - height) / 2, width, height);
}

void TfrmPreview::ShowStatus(bool output, const std::string& line1, const std::string& line2,
                             const std::string& line3) {
  std::array<TStatusLine*, 3>& lines = output ? fPreviewLines : fOriginalLines;
  lines[0]->setText(Q(line1));
  lines[1]->setText(Q(line2));
  lines[1]->setToolTip(Q(line2));  // the whole name, where the line is too narrow for it
  lines[2]->setText(Q(line3));
}

QString TStatusLine::ShownText() const {
  // Cutting in the middle keeps the start of a file name and its extension readable. Only the
  // painted text is cut; text() still returns the whole name.
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void TStatusLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), ShownText(),
                        foregroundRole());
}

void TfrmPreview::ShowNoFile() {
  const std::string none = foundation::TranslateText("No file selected");
  ShowStatus(true, foundation::TranslateText("Output") + ":", none, "");
  ShowStatus(false, foundation::TranslateText("Original") + ":", none, "");
  SetOverlay(*lbStatusOriginal, none);
  SetOverlay(*lbStatusPreview, none);
}

void TfrmPreview::ClearPreview() {
  setWindowTitle(Tr("Preview"));
  pxvOriginal->Clear();
  pxvPreview->Clear();
  // Set before UpdateZoomButtons, which disables all zoom buttons on the strength of
  // FPreviewBlank.
  FPreviewBlank = FOriginalBlank = true;
  ShowNoFile();
  UpdateZoomButtons();
}

void TfrmPreview::UpdateCaption(int index) {
  // The caption includes the zoom, so it has to be written again after every zoom change, not only
  // when the file changes.
  setWindowTitle(Q(PreviewCaption(index, fMain.FileCount(), pxvPreview->Zoom())));
}

void TfrmPreview::UpdateStatusVisibility() {
  // The original's block needs its view to be shown as well. Both are hidden while loading, when
  // their lines would still describe the previous file.
  fOriginalStatus->setVisible(!fLoading && fShowOriginal && fShowDetails);
  fPreviewStatus->setVisible(!fLoading && fShowDetails);
}

void TfrmPreview::SetShowDetails(bool on) {
  fShowDetails = on;
  mnuShowImageInfo->setChecked(on);
  UpdateStatusVisibility();
}

void TfrmPreview::SetShowOriginal(bool on) {
  fShowOriginal = on;
  // The button and the menu item show one flag, so both are set here whichever of them was used.
  btShowOriginal->setChecked(on);
  mnuShowOriginal->setChecked(on);
  // Must precede UpdateZoomButtons, which compares the images with the new view sizes: switching
  // the original on halves the output view, and an image that fitted before may then be too large.
  LayoutViews();
  UpdateStatusVisibility();
  UpdateZoomButtons();
}

// ---- zoom ---------------------------------------------------------------------------------------

void TfrmPreview::ZoomStep(int direction) {
  if (FPreviewBlank) return;
  const double target = NextZoomStep(pxvPreview->Zoom(), direction);
  // A negative result means there is no step to take in that direction; the zoom and the pressed
  // mode stay as they are.
  if (target < 0) return;
  // Keeps ViewScrolled out until both views have the same zoom; it would otherwise align them
  // between the two calls, while their zooms differ.
  fSyncing = true;
  pxvPreview->SetZoom(target);
  pxvOriginal->SetZoom(target);
  fSyncing = false;
  // While loading, the caption names the file being waited for, otherwise the one the finished run
  // has shown.
  UpdateCaption(fWorker.Worker() && !fLoading ? fWorker.Worker()->PreviewIndex : FLoadIndex);
  UpdateCursors();
  // With neither mode down ApplyZoomMode leaves the zoom alone, so a resize does not undo the step
  // while the leading image is larger than its view.
  ReleaseZoomModes();
}

void TfrmPreview::ReleaseZoomModes() {
  // An exclusive group does not let its pressed button be released, so the rule is lifted for the
  // two calls and then restored.
  fZoomModes->setExclusive(false);
  btFit->setChecked(false);
  btOrgSize->setChecked(false);
  fZoomModes->setExclusive(true);
}

// "Fit to window" has work only when the leading view's image is larger than its view (else
// "Original size" goes down, once an output is shown); the zoom buttons only with an output
// image. Then the pressed mode is applied again.
void TfrmPreview::UpdateZoomButtons() {
  const QImage& original = pxvOriginal->Image();
  const QImage& output = pxvPreview->Image();
  const bool originalLeads =
      OriginalLeads(fShowOriginal, original.width(), original.height(), output.width(), output.height());
  const TRasterView& lead = originalLeads ? *pxvOriginal : *pxvPreview;
  const bool fit = !FPreviewBlank && LargerThanView(lead.Image().width(), lead.Image().height(), lead.width(),
                                                    lead.height());
  btFit->setEnabled(fit);
  // The group releases btFit when this one goes down. It stays released when a later, larger image
  // enables it again, until the user presses it.
  if (!fit && !FPreviewBlank) btOrgSize->setChecked(true);
  for (QToolButton* button : {btOrgSize, btZoomIn, btZoomOut}) button->setEnabled(!FPreviewBlank);
  ApplyZoomMode();
}

void TfrmPreview::ApplyZoomMode() {
  fSyncing = true;
  // With no output shown and btFit down neither branch runs, so the mode simply waits for the
  // first image.
  if (btFit->isChecked() && !FPreviewBlank) {
    const QImage& original = pxvOriginal->Image();
    const QImage& output = pxvPreview->Image();
    const bool originalLeads =
        OriginalLeads(fShowOriginal, original.width(), original.height(), output.width(), output.height());
    TRasterView& lead = originalLeads ? *pxvOriginal : *pxvPreview;
    TRasterView& other = originalLeads ? *pxvPreview : *pxvOriginal;
    lead.Fit();
    // The other view takes the leading view's zoom instead of fitting itself, so the two images
    // stay comparable at one scale.
    other.SetZoom(lead.Zoom());
  } else if (btOrgSize->isChecked()) {
    pxvPreview->SetZoom(100);
    pxvOriginal->SetZoom(100);
    pxvPreview->CentreImage();
    // With fSyncing set the original does not follow CentreImage by itself, so its offset is
    // worked out here from the output's new one.
    pxvOriginal->SetOffset(SyncedOffset(pxvPreview->OffsetX(), pxvPreview->MaxOffsetX(), pxvOriginal->MaxOffsetX(),
                                        pxvOriginal->OffsetX()),
                           SyncedOffset(pxvPreview->OffsetY(), pxvPreview->MaxOffsetY(), pxvOriginal->MaxOffsetY(),
                                        pxvOriginal->OffsetY()));
  }
  fSyncing = false;
  // While loading the caption already names the next file and must not go back to the finished
  // one.
  if (!fLoading && fWorker.Worker()) UpdateCaption(fWorker.Worker()->PreviewIndex);
  UpdateCursors();
}

void TfrmPreview::UpdateCursors() {
  for (TRasterView* view : {pxvOriginal, pxvPreview}) view->UpdateCursor(fLoading);
}

// The other view follows to the same relative place, its own change handler kept out.
void TfrmPreview::ViewScrolled(TRasterView& moved, TRasterView& other) {
  if (fSyncing) return;
  // SetOffset makes the other view report a change of its own; without the flag that report would
  // come back here and move the first view again.
  fSyncing = true;
  other.SetOffset(SyncedOffset(moved.OffsetX(), moved.MaxOffsetX(), other.MaxOffsetX(), other.OffsetX()),
                  SyncedOffset(moved.OffsetY(), moved.MaxOffsetY(), other.MaxOffsetY(), other.OffsetY()));
  fSyncing = false;
}

// ---- layout, balloon ---------------------------------------------------------------------------

void TfrmPreview::LayoutViews() {
  const int width = fViews->width(), height = fViews->height();
  // Whole pixels: a width of 731 gives the original 365 and the output the remaining 366. Without
  // the original the output takes the full width.
  const int originalWidth = fShowOriginal ? width / 2 : 0;
  pxvOriginal->setGeometry(0, 0, originalWidth, height);
  pxvOriginal->setVisible(originalWidth > 0);
  pxvPreview->setGeometry(originalWidth, 0, width - originalWidth, height);
  // The labels have fixed geometry inside their views and do not follow a resize, so they are
  // centred again after every layout.
  for (QLabel* overlay : {static_cast<QLabel*>(lbStatusOriginal), static_cast<QLabel*>(lbStatusPreview)})
    PlaceOverlay(*overlay);
  if (fBalloon->isVisible()) PlaceBalloon();
}

void TfrmPreview::ShowBalloon(const std::string& header, const std::string& text) {
  FBalloonHeader = Q(header);
  FBalloonHint = Q(text);
  // Set before PlaceBalloon, so that a balloon raised during a resize, when PlaceBalloon does
  // nothing, still appears once fBalloonTimer fires.
  FBalloonActive = true;
  fBalloonTitle->setText(FBalloonHeader);
  fBalloonText->setText(FBalloonHint);
  PlaceBalloon();
}

void TfrmPreview::HideBalloon() {
  // Also keeps a running fBalloonTimer from bringing the balloon back.
  FBalloonActive = false;
  fBalloon->hide();
}

// At the output view's lower left, at most as wide as that view less 50 pixels.
void TfrmPreview::PlaceBalloon() {
  if (FResizing) return;
  // A balloon that asks for 700 pixels over a view 365 wide gets 315; the lower limit of 1 covers
  // views of 50 pixels or less.
  const int width = std::max(1, std::min(fBalloon->sizeHint().width(), pxvPreview->width() - 50));
  fBalloon->setFixedWidth(width);
  // The wrapped text grows taller as the width shrinks, so the height is asked for at the final
  // width; the size hint serves when no such height is given.
  const int height = fBalloon->heightForWidth(width) > 0 ? fBalloon->heightForWidth(width) : fBalloon->sizeHint().height();
  // The view sits inside fViews, while the balloon is a child of the window, so the lower left
  // corner has to be mapped to the window.
  const QPoint corner = pxvPreview->mapTo(this, QPoint(0, pxvPreview->height()));
  fBalloon->setGeometry(corner.x() + 8, corner.y() - height - 8, width, height);
  fBalloon->show();
  fBalloon->raise();
}

void TfrmPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (FBalloonActive) {
    // Stops LayoutViews and ShowBalloon from placing the balloon in the middle of a resize; only
    // the timer clears the flag again.
    FResizing = true;
    fBalloon->hide();
    fBalloonTimer.start();
  }
}

void TfrmPreview::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Unlike resizing, a move counts only while the window is visible, so positioning it before it
  // is shown does not start the timer.
  if (FBalloonActive && isVisible()) {
    FResizing = true;
    fBalloon->hide();
    fBalloonTimer.start();
  }
}

// ---- keys, wheel, menu ---------------------------------------------------------------------------

bool TfrmPreview::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fViews && event->type() == QEvent::Resize) {
    // The views get their new geometry first, because UpdateZoomButtons reads their sizes and fits
    // the image again if that mode is down.
    LayoutViews();
    UpdateZoomButtons();
  }
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
    if (HandleKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress)) return true;
  return QWidget::eventFilter(watched, event);
}

void TfrmPreview::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event, true)) QWidget::keyPressEvent(event);
}

void TfrmPreview::keyReleaseEvent(QKeyEvent* event) {
  if (!HandleKey(event, false)) QWidget::keyReleaseEvent(event);
}

// Navigation on key down; zoom and reload on key up.
bool TfrmPreview::HandleKey(QKeyEvent* event, bool down) {
  const int key = event->key();
  if (down) {
    switch (key) {
      // Repeats of a held key are accepted here: holding Right runs through the captions, and the
      // loading waits until the steps pause.
      case Qt::Key_Home: GoToFile(0); return true;
      case Qt::Key_End: GoToFile(fMain.FileCount() - 1); return true;
      case Qt::Key_Left: Back(); return true;
      case Qt::Key_Right: Next(); return true;
      case Qt::Key_Escape: close(); return true;
      default: return false;
    }
  }
  // A held key can send repeated releases as well; leaving them out gives one zoom step or reload
  // for each press.
  if (event->isAutoRepeat()) return false;
  // The equals key counts as plus because on many keyboards the two share a key and plus needs
  // Shift.
  if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
    ZoomStep(1);
    return true;
  }
  if (key == Qt::Key_Minus) {
    ZoomStep(-1);
    return true;
  }
  if (key == Qt::Key_F5) {
    ReloadImage();
    return true;
  }
  return false;
}

void TfrmPreview::wheelEvent(QWheelEvent* event) {
  // Without an output, or with a purely sideways turn, there is nothing to zoom and the event goes
  // to the base class.
  if (FPreviewBlank || event->angleDelta().y() == 0) return QWidget::wheelEvent(event);
  // Only the sign counts, so one wheel event is one step however far the wheel was turned.
  ZoomStep(event->angleDelta().y() > 0 ? 1 : -1);
  event->accept();
}

void TfrmPreview::contextMenuEvent(QContextMenuEvent* event) { fPopup->popup(event->globalPos()); }

}  // namespace dialogs
