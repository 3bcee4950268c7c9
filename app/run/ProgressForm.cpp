// The progress window's controls and their flows: the run's display, the cancel question, the
// log list with its colours and copy, the chevron, the close button's menu and the countdown.
#include "app/run/ProgressForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "app/run/LogListModel.h"
#include "app/mainwindow/MainFormLink.h"
#include "dialogs/RasterView.h"
#include "engine/PicVorpex.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/system/FileUtils.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductModule.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/strings/TextUtils.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/log/ApplicationLog.h"
#include "foundation/qt/FormUtils.h"
#include "foundation/qt/LogWindowLink.h"
#include "foundation/qt/MessageBoxes.h"
#include "platform/SystemInfo.h"

namespace app {

namespace {

using foundation::AddLog;
using foundation::DebugTrace;
using foundation::ScaleForDpi;
using foundation::TranslateText;

using foundation::kProductName;
// Carries one window through the stages of an image run. ShowRun resets the controls and starts
// the estimate, SetCurrentFilename and ShowProgress feed the display, and ShowResult swaps the bar
// and Cancel for a summary and Close. Closing passes through closeEvent, which asks FormCloseQuery
// first; a confirmed cancel goes to ConfirmCancel and leaves the window open. Cancel, fPaused and
// the bar itself are shared state: the estimate reads its position from the bar, and the bar's
// visibility tells the close path whether a run is on display. The main window is not owned and
// may be null.
constexpr int kDesignWidth = 450;
constexpr int kDesignHeight = 183;
constexpr int kLogHeight = 220;
constexpr int kThumbnailSide = 64;
constexpr int kChevronSize = 11;
constexpr int kCountdownMs = 1000;

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString T(const char* text) { return Q(TranslateText(text)); }

// The chevron beside "Details": a double chevron down when collapsed, up when expanded.
class TChevron : public QWidget {
 public:
  // The flag is kept by reference, so a repaint shows the owner's current state. Nothing signals a
  // change: whoever flips the flag must call update(), as SetDetails does.
  TChevron(QWidget* parent, const bool& expanded, std::function<void()> onClick)
      : QWidget(parent), fExpanded(expanded), fOnClick(std::move(onClick)) {
    setObjectName("pbxChevron");
    // The 6 extra pixels leave 3 on each side of the drawing, so the pen's width is not cut off at
    // the edge.
    setFixedSize(ScaleForDpi(kChevronSize) + 6, ScaleForDpi(kChevronSize) + 6);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Disabled, QPalette::WindowText), 1.5));
    const double size = ScaleForDpi(kChevronSize);
    const double left = (width() - size) / 2, top = (height() - size) / 2;
    // With size 11 the two strokes start 2.2 and 6.6 below the top and are 3.3 high, so they span
    // 2.2 to 5.5 and 6.6 to 9.9.
    for (int i = 0; i < 2; ++i) {
      const double y = top + size * (0.2 + 0.4 * i);
      const double tip = fExpanded ? -size * 0.3 : size * 0.3;
      // The upward form starts 3.3 lower (at size 11) and its tip rises by the same amount, so
      // both forms fill the same band and the chevron does not jump when toggled.
      const double base = fExpanded ? y + size * 0.3 : y;
      QPainterPath path;
      path.moveTo(left, base);
      path.lineTo(left + size / 2, base + tip);
      path.lineTo(left + size, base);
      painter.drawPath(path);
    }
  }
  void mousePressEvent(QMouseEvent*) override { fOnClick(); }

 private:
  const bool& fExpanded;
  std::function<void()> fOnClick;
};

QLabel* IconLabel(QWidget* parent, const char* name, QStyle::StandardPixmap pixmap) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setPixmap(parent->style()->standardIcon(pixmap).pixmap(32, 32));
  // The fixed size keeps the icons' places equal even when the style delivers a smaller pixmap
  // than asked for.
  label->setFixedSize(32, 32);
  return label;
}

// Shows the file selected in the file manager over D-Bus; false when no file manager answers.
bool ShowItemInFileManager(const std::string& file) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(Q(file)).toString()} << QString();
  // Blocks the caller for up to 5 seconds. An error or a timeout comes back as another message
  // type, so the result is false and OpenDestination falls back to opening the folder.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

// The log and its model must exist before the body runs: BuildWindow hands the model to the list,
// and ConfigureLog writes the first records and picks a default item from the menu that
// BuildWindow made. The main window is not yet known here.
TfrmProgress::TfrmProgress()
    : fLog(std::make_unique<foundation::Tlog>()), fLogModel(std::make_unique<TLogListModel>()) {
  DebugTrace("TfrmProgress.FormCreate Begin");
  setObjectName("frmProgress");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(T("Processing Images"));
  BuildWindow();
  ConfigureLog();
  DebugTrace("TfrmProgress.FormCreate End");
}

TfrmProgress::~TfrmProgress() {
  TimerCountdown.stop();
  // The timers are declared after Etr1 and so are destroyed before it. Clearing the callback keeps
  // the estimate from reaching timers that are gone.
  Etr1.OnTimers = nullptr;
  // The link was built on the log, so it goes before the log is stopped.
  fLink.reset();
  fLog->Stop();
}

void TfrmProgress::BuildWindow() {
  imWorking = IconLabel(this, "imWorking", QStyle::SP_BrowserReload);
  pnlPreview = new QWidget(this);
  pnlPreview->setObjectName("pnlPreview");
  pnlPreview->setFixedSize(kThumbnailSide, kThumbnailSide);
  imPreview = new dialogs::TRasterView(pnlPreview);
  imPreview->setObjectName("imPreview");
  imPreview->setGeometry(0, 0, kThumbnailSide, kThumbnailSide);
  imDone = IconLabel(this, "imDone", QStyle::SP_DialogApplyButton);
  imErrors = IconLabel(this, "imErrors", QStyle::SP_MessageBoxCritical);
  imWarning = IconLabel(this, "imWarning", QStyle::SP_MessageBoxWarning);
  lbStatus = new QLabel(this);
  lbStatus->setObjectName("lbStatus");
  lbStatus->setTextFormat(Qt::PlainText);
  lbStatus->setWordWrap(true);
  lbStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbStatus->setMinimumHeight(lbStatus->fontMetrics().lineSpacing() * 3);
  // The Ignored policy keeps a long text from widening the window. The label takes the width the
  // layout gives it, and SetCurrentFilename shortens the name to that width.
  lbStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName("pbProgress");
  pbProgress->setTextVisible(false);
  lbEtr = new QLabel(this);
  lbEtr->setObjectName("lbEtr");
  lbEtr->setTextFormat(Qt::PlainText);
  lbDetails = new QLabel(T("Details"), this);
  lbDetails->setObjectName("lbDetails");
  lbDetails->setCursor(Qt::PointingHandCursor);
  // A QLabel has no click signal, so its mouse presses are caught in eventFilter.
  lbDetails->installEventFilter(this);
  pbxChevron = new TChevron(this, FDetails, [this] { ToggleDetails(); });
  btCancel = new QPushButton(T("Cancel"), this);
  btCancel->setObjectName("btCancel");
  // Cancel only asks the window to close. The question and the cancelling itself follow from
  // closeEvent, so this button and the title bar's close button behave alike.
  connect(btCancel, &QPushButton::clicked, this, [this] { close(); });
  btClose = new QToolButton(this);
  btClose->setObjectName("btClose");
  btClose->setText(T("Close"));
  // The button's face runs btCloseClick, and only its arrow opens the menu.
  btClose->setPopupMode(QToolButton::MenuButtonPopup);
  btClose->setMinimumWidth(btCancel->sizeHint().width());
  btClose->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  btClose->setMinimumHeight(btCancel->sizeHint().height());
  connect(btClose, &QToolButton::clicked, this, [this] { btCloseClick(); });
  btAction = new QToolButton(this);
  btAction->setObjectName("btAction");
  btAction->hide();
  lbAction = new QLabel(this);
  lbAction->setObjectName("lbAction");
  lbAction->setTextFormat(Qt::PlainText);
  lbAction->hide();

  vstLog = new QTreeView(this);
  vstLog->setObjectName("vstLog");
  // The view sits directly on the model with no proxy between them, so a row number in the view is
  // the row number in the model. CopySelection relies on this.
  vstLog->setModel(fLogModel.get());
  vstLog->setRootIsDecorated(false);
  vstLog->setUniformRowHeights(true);
  vstLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vstLog->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstLog->setSortingEnabled(true);
  vstLog->sortByColumn(0, Qt::DescendingOrder);
  // The time column fits a time of a two-digit day.
  const QString sampleTime = LogTimeText(foundation::TLogClock::from_time_t(1'703'462'400));
  // The column is at least 120 scaled pixels wide, and wider when the sample time plus 16 for
  // padding needs more.
  vstLog->header()->resizeSection(
      0, std::max(ScaleForDpi(120), vstLog->fontMetrics().horizontalAdvance(sampleTime) + ScaleForDpi(16)));
  vstLog->header()->setStretchLastSection(true);
  vstLog->setFixedHeight(ScaleForDpi(kLogHeight));
  vstLog->setContextMenuPolicy(Qt::CustomContextMenu);
  // The hidden list takes no focus; SetDetails turns focus on while the list is open.
  vstLog->setFocusPolicy(Qt::NoFocus);
  vstLog->hide();

  puLog = new QMenu(this);
  fCopyAction = puLog->addAction(T("Copy"));
  fCopyAction->setShortcut(QKeySequence::Copy);
  // With this context, and the actions added to the list below, the copy and select-all keys work
  // only while the list has the focus.
  fCopyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(fCopyAction, &QAction::triggered, this, [this] { CopySelection(); });
  puLog->addSeparator();
  QAction* selectAll = puLog->addAction(T("Select All"));
  selectAll->setShortcut(QKeySequence::SelectAll);
  selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(selectAll, &QAction::triggered, vstLog, &QTreeView::selectAll);
  vstLog->addAction(fCopyAction);
  vstLog->addAction(selectAll);
  connect(vstLog, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    fCopyAction->setEnabled(vstLog->selectionModel()->hasSelection());
    // The position arrives in the viewport's coordinates, not the tree view's, so it must be
    // mapped from the viewport or the menu would be off by the header's height.
    puLog->popup(vstLog->viewport()->mapToGlobal(at));
  });

  puCloseButton = new QMenu(this);
  fOpenFolderAction = puCloseButton->addAction(T("Open destination folder"));
  connect(fOpenFolderAction, &QAction::triggered, this, [this] { OpenDestination(); });
  puCloseButton->addSeparator();
  fOpenLogAction = puCloseButton->addAction(T("Open log file"));
  connect(fOpenLogAction, &QAction::triggered, this, [this] {
    // The log is opened before close(), because FormClose closes the main window too.
    OpenLogFile(true);
    close();
  });
  puCloseButton->addSeparator();
  const char* processItems[] = {foundation::TT("Process more images"), foundation::TT("Process same images again"),
                                foundation::TT("Process target images further")};
  for (int i = 0; i < 3; ++i) {
    fProcessActions[i] = puCloseButton->addAction(T(processItems[i]));
    // The index is cast straight to E_StartOverType, so the order of the texts above must follow
    // that enumeration. ConfigureLog, btCloseClick and ProcessAction index the array the same way.
    connect(fProcessActions[i], &QAction::triggered, this, [this, i] { ProcessItemClick(E_StartOverType(i)); });
  }
  btClose->setMenu(puCloseButton);

  puAction = new QMenu(this);
  puAction->addAction(T("Action on finish:"))->setEnabled(false);
  puAction->addSeparator();
  fActionGroup = new QActionGroup(this);
  const char* actionItems[] = {foundation::TT("None"), foundation::TT("Standby"), foundation::TT("Hibernate"),
                               foundation::TT("Shutdown")};
  for (int i = 0; i < 4; ++i) {
    QAction* item = puAction->addAction(T(actionItems[i]));
    item->setCheckable(true);
    item->setChecked(i == 0);
    // Only the four choices join the group, not the heading or the separator, so the group's index
    // equals the E_FinishAction value. SetFinishAction and CountdownTick look items up by it. The
    // group is exclusive, so one choice unchecks the others.
    fActionGroup->addAction(item);
    connect(item, &QAction::triggered, this, [this, i] { SetFinishAction(foundation::E_FinishAction(i)); });
  }
  btAction->setMenu(puAction);
  btAction->setPopupMode(QToolButton::InstantPopup);

  auto* pictures = new QVBoxLayout;
  pictures->setContentsMargins(0, 0, 0, 0);
  // Hidden widgets take no room in a layout, so whichever picture is visible moves to the top of
  // this column.
  for (QWidget* picture : {static_cast<QWidget*>(imWorking), pnlPreview, static_cast<QWidget*>(imDone)})
    pictures->addWidget(picture, 0, Qt::AlignTop | Qt::AlignHCenter);
  // The warning and error icons stand where the done icon stands.
  auto* icons = new QHBoxLayout;
  icons->setContentsMargins(0, 0, 0, 0);
  icons->addWidget(imErrors);
  icons->addWidget(imWarning);
  pictures->addLayout(icons);
  pictures->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(pictures);
  top->addSpacing(6);
  auto* texts = new QVBoxLayout;
  texts->addWidget(lbStatus);
  texts->addWidget(pbProgress);
  texts->addWidget(lbEtr);
  texts->addStretch();
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(pbxChevron);
  buttons->addWidget(lbDetails);
  buttons->addWidget(btAction);
  buttons->addWidget(lbAction);
  buttons->addStretch();
  buttons->addWidget(btCancel);
  buttons->addWidget(btClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  layout->addWidget(vstLog);
  for (QWidget* hidden : {static_cast<QWidget*>(imDone), static_cast<QWidget*>(imErrors),
                          static_cast<QWidget*>(imWarning), pnlPreview, static_cast<QWidget*>(btClose)})
    hidden->hide();

  // The collapsed size, which SetDetails adds to when it expands and returns to when it collapses.
  fOrgSize = QSize(ScaleForDpi(kDesignWidth), ScaleForDpi(kDesignHeight));
  setFixedSize(fOrgSize);

  // Minimising waits for the event loop: ShowRun starts this timer right after show(), and the
  // window is minimised once it has been shown.
  Timer1.setSingleShot(true);
  Timer1.setInterval(1);
  connect(&Timer1, &QTimer::timeout, this, [this] {
    if (Minimized) showMinimized();
  });
  TimerCountdown.setInterval(kCountdownMs);
  connect(&TimerCountdown, &QTimer::timeout, this, [this] { CountdownTick(); });
  Etr1.DisplayPeriod = 5000;
  Etr1.PollPeriod = 2000;
  // With a poll every 2000 ms, the fourth one falls exactly on this 8000 ms delay, which is why
  // the poll timer below has to be precise.
  Etr1.NoEtrDelay = 8000;
  Etr1.RatePerSecond = 4.0;
  fEtrPoll.setInterval(Etr1.PollPeriod);
  // A coarse timer may fire a little early, and the poll due when the estimate may begin would
  // find the delay not yet over.
  fEtrPoll.setTimerType(Qt::PreciseTimer);
  fEtrDisplay.setInterval(Etr1.DisplayPeriod);
  connect(&fEtrPoll, &QTimer::timeout, this, [this] { Etr1.PollTick(); });
  connect(&fEtrDisplay, &QTimer::timeout, this, [this] { Etr1.DisplayTick(); });
  // The estimate has no timers of its own here; it switches both of the window's timers together
  // through this callback.
  Etr1.OnTimers = [this](bool on) {
    for (QTimer* timer : {&fEtrPoll, &fEtrDisplay}) on ? timer->start() : timer->stop();
  };
  Etr1.OnPoll = [this](int32_t& position) {
    // After a cancel the bar has been turned into a busy indicator and holds no real position, so
    // the passed value is left untouched.
    if (!Cancel) position = pbProgress->value();
  };
  Etr1.OnDisplay = [this] { ShowEstimate(); };
}

void TfrmProgress::ConfigureLog() {
  if (!foundation::LogPath.empty()) DebugTrace("Custom log path: " + foundation::LogPath);
  fLogFolderProblem = foundation::ConfigureApplicationLog(*fLog, foundation::LogPath);
  // The link is made before the first lines are written, so that the system information below also
  // appears in the list.
  fLink = std::make_unique<foundation::TLogWindowLink>(
      *fLog, [this](foundation::TCustomLog&, const foundation::TLogRecord& record) { LogRecordAdded(record); });
  fLog->Loaded();
  fLog->AddBasicInfo(foundation::LK_INFO);
  const int64_t megabytes = platform::TotalPhysicalMemory() / (1024 * 1024);
  // The bytes are first cut to whole megabytes. 512 stays in MB, while 1536 becomes 1536 / 1024 =
  // 1.5 GB.
  const std::string memory = megabytes < 1024 ? foundation::SafeFormat("%d MB", megabytes)
                                              : foundation::SafeFormat("%f GB", double(megabytes) / 1024.0);
  fLog->AddLog(foundation::LK_INFO, "Memory: %s", {foundation::TFormatArg(memory)});
  fLog->AddLog(foundation::LK_INFO, "CPU: %s", {foundation::TFormatArg(platform::ProcessorName())});
  fLog->AddCommandLine(false, foundation::LK_INFO);
  int32_t mode = 0;
  // A setting that cannot be read leaves the mode at 0, and the Close button then simply closes.
  try {
    mode = foundation::ReadRegInteger(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, "CloseButtonMode", false,
                                      0);
  } catch (const std::exception&) {
  }
  // Modes 1 to 3 stand for array places 0 to 2, and other values are ignored. Mode 2 makes
  // "Process same images again" the default, which btCloseClick then runs.
  if (mode >= 1 && mode <= 3) puCloseButton->setDefaultAction(fProcessActions[mode - 1]);
}

void TfrmProgress::LogRecordAdded(const foundation::TLogRecord& record) { fLogModel->Add(record); }

// Clears what an earlier run left behind, then fills the controls before the window is shown. The
// order matters: the bar's range is set before the estimate takes its limits from it, and the
// estimate starts last.
void TfrmProgress::ShowRun(int fileCount) {
  Etr1.Units = {TranslateText("hours"),   TranslateText("hour"),    TranslateText("minutes"),
                TranslateText("minute"),  TranslateText("seconds"), TranslateText("second")};
  lbAction->setVisible(btAction->isVisible() && fFinishAction != foundation::faNone);
  for (QLabel* icon : {imDone, imErrors, imWarning}) icon->hide();
  imPreview->Clear();
  Cancel = false;
  fPaused = false;
  // A default palette removes the colour that SetPaused may have left on the bar.
  pbProgress->setPalette(QPalette());
  // A count of 0 gives the range 0 to 0, which Qt draws as a busy indicator until ShowProgress
  // sets a real maximum.
  pbProgress->setRange(0, std::max(fileCount, 0));
  pbProgress->setValue(0);
  pbProgress->show();
  lbEtr->show();
  lbEtr->setText(Q(foundation::FormatTranslated("Estimated remaining time: %s", "???")));
  btClose->hide();
  btCancel->show();
  btCancel->setEnabled(true);
  UpdateCaption(0);
  if (layout()) layout()->activate();  // the status line's width shortens the name
  engine::TPicVorpex* worker = fMain ? fMain->PicVorpex() : nullptr;
  if (worker && worker->Position < int(worker->Files.size())) SetCurrentFilename(worker->Files[size_t(worker->Position)]);
  Etr1.SetMin(pbProgress->minimum());
  Etr1.SetMax(pbProgress->maximum());
  pnlPreview->setVisible(ShowPreview);
  imWorking->setVisible(!ShowPreview);
  // The name is already shortened to one line and the text brings its own line break. ShowResult
  // turns wrapping back on for the summary.
  lbStatus->setWordWrap(false);
  // This only ever opens the list; one that the user has already opened stays open when the flag
  // is false.
  if (ExpandDetails) SetDetails(true);
  // The window takes the main window's place: centred over it, at the size its controls ask.
  if (layout()) layout()->activate();
  // A window that is already visible keeps the place the user gave it.
  if (fMain && !isVisible()) {
    const QMainWindow& main = fMain->Window();
    foundation::SetFrameGeometry(
        *this, foundation::CentredOver(foundation::FrameSize(*this, &main), main.frameGeometry(), foundation::WorkAreaOf(&main)),
        &main);
  }
  show();
  Timer1.start();
  Etr1.Start();
}

QSize TfrmProgress::ThumbnailSize() const { return pnlPreview->size(); }

void TfrmProgress::Reset() {
  pbProgress->setValue(pbProgress->minimum());
  // Without this, a next run that begins with the same file would return early from
  // SetCurrentFilename and leave the old text standing.
  fCurrentFilename.clear();
  SetFinishAction(foundation::faNone);
}

void TfrmProgress::UpdateCaption(int percent) {
  // The percentage goes into this window's own title (its taskbar button) only: the other
  // windows' titles keep the plain product name.
  setWindowTitle(Q(foundation::FormatTranslated("Processing Images - %d%%", percent)));
}

void TfrmProgress::SetCurrentFilename(const std::string& fileName) {
  if (fileName == fCurrentFilename) return;
  fCurrentFilename = fileName;
  std::string format = TranslateText("Processing %s...");
  // Puts a space between name and dots: "Processing %s..." becomes "Processing %s ...". A
  // translation that already has the space is left alone.
  if (format.find(" ...") == std::string::npos) {
    const size_t dots = format.find("...");
    if (dots != std::string::npos) format.insert(dots, " ");
  }
  const QString shortName = foundation::EllipsizeTextOnCanvas(Q(fileName), lbStatus->width(), nullptr, 0, false,
                                                              &lbStatus->font());
  // A shortened name ends with its own ellipsis: the format's goes.
  const bool shortened = shortName.contains("...") || shortName.contains(QChar(0x2026));
  // The last three characters are cut, which relies on the format ending with its dots:
  // "Processing %s ..." becomes "Processing %s ".
  if (shortened && format.size() >= 3 && format.find("...") != std::string::npos) format.resize(format.size() - 3);
  std::string line = foundation::SafeFormat(format, shortName.toStdString());
  line += "\n" + (fMain ? fMain->RunProfileLine() : std::string("N/A"));
  lbStatus->setText(Q(line));
}

void TfrmProgress::ShowProgress(int current, int max) {
  // While paused the bar is frozen, and the caption and taskbar below repeat its last value, since
  // they read the bar and not the arguments.
  if (!fPaused) {
    pbProgress->setMaximum(std::max(max, 0));
    pbProgress->setValue(std::clamp(current, 0, std::max(max, 0)));
  }
  // An empty range counts as 0 to avoid dividing by zero. Rounding down keeps 100 for the real
  // end: 2 of 3 gives 66, and 199 of 200 gives 99.
  const int percent = pbProgress->maximum() == 0
                          ? 0
                          : int(std::floor(double(pbProgress->value()) / pbProgress->maximum() * 100.0));
  UpdateCaption(percent);
  fTaskbar.SetProgressValue(pbProgress->value(), pbProgress->maximum());
}

// Changes the display only; the worker is paused through its own SetPause.
void TfrmProgress::SetPaused(bool paused) {
  fPaused = paused;
  QPalette palette;
  if (paused) palette.setColor(QPalette::Highlight, QColor(218, 165, 32));
  pbProgress->setPalette(palette);
  fTaskbar.SetProgressState(paused ? TBPF_PAUSED : TBPF_NORMAL);
}

void TfrmProgress::ShowBusyStatus(const QString& text) {
  lbStatus->setText(text);
  // The next ShowEstimate shows this label again, so a caller that wants it to stay hidden has to
  // stop the estimate.
  lbEtr->hide();
  fTaskbar.SetProgressState(TBPF_INDETERMINATE);
}

void TfrmProgress::ShowEstimate() {
  // A late tick would otherwise bring back the label that ConfirmCancel has hidden.
  if (Cancel) return;
  lbEtr->show();
  std::string left = Etr1.CoarseETRAsString();
  if (left.empty()) left = "???";
  lbEtr->setText(Q(foundation::FormatTranslated("Estimated remaining time: %s", left)));
}

void TfrmProgress::ShowResult(const QString& summary, bool errors, bool warnings) {
  UpdateCaption(100);
  pnlPreview->hide();
  // One icon shows at a time, and errors win: a run with both errors and warnings shows only the
  // error icon.
  imErrors->setVisible(errors);
  imDone->setVisible(!errors && !warnings);
  imWarning->setVisible(!errors && warnings);
  fTaskbar.SetProgressState(errors ? TBPF_ERROR : TBPF_NOPROGRESS);
  fTaskbar.SetProgressValue(pbProgress->maximum(), pbProgress->maximum());
  imWorking->hide();
  lbStatus->setWordWrap(true);
  lbStatus->setText(summary);
  // Hiding the bar also tells FormCloseQuery that no run is on display, so closing from here on
  // asks nothing.
  pbProgress->hide();
  lbEtr->hide();
  btCancel->hide();
  btClose->show();
  btClose->setFocus();
  QApplication::beep();
}

void TfrmProgress::ShowBackToMain() {
  // Hiding does not pass through closeEvent, so neither the cancel question nor the closing of the
  // main window is triggered.
  hide();
  if (fMain) fMain->Window().show();
}

void TfrmProgress::SetFinishAction(foundation::E_FinishAction action) {
  fFinishAction = action;
  const auto items = fActionGroup->actions();
  QAction* item = items.value(int(action));
  // setChecked does not emit triggered, so the menu's handler does not call back into this method.
  // An action without a menu item gives null and an empty name.
  if (item) item->setChecked(true);
  lbAction->setText(T("Action on finish:") + " " + (item ? item->text() : QString()));
  lbAction->setStyleSheet("color: palette(mid)");
  lbAction->setVisible(btAction->isVisible() && action != foundation::faNone);
  btAction->setIcon(style()->standardIcon(action == foundation::faNone ? QStyle::SP_MediaStop
                                                                        : QStyle::SP_MediaPlay));
}

void TfrmProgress::SetDetails(bool expanded) {
  if (FDetails == expanded) return;
  FDetails = expanded;
  if (expanded) {
    vstLog->show();
    vstLog->setFocusPolicy(Qt::StrongFocus);
    const int height = fOrgSize.height() + vstLog->height() + ScaleForDpi(16);
    // setFixedSize made the minimum and maximum equal, so both must be changed before resize can
    // take effect. Unscaled, the new height is 183 + 220 + 16 = 419, which is also the least the
    // user can drag it to.
    setMinimumSize(fOrgSize.width(), height);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(width(), height);
  } else {
    vstLog->hide();
    vstLog->setFocusPolicy(Qt::NoFocus);
    // While collapsed the window keeps its first size.
    setFixedSize(fOrgSize);
  }
  // The chevron reads FDetails only when it paints.
  pbxChevron->update();
}

bool TfrmProgress::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbDetails && event->type() == QEvent::MouseButtonPress) {
    ToggleDetails();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmProgress::CopySelection() {
  QStringList lines;
  QModelIndexList rows = vstLog->selectionModel()->selectedRows();
  // The selection model returns rows in no promised order, so they are sorted to copy the lines as
  // the list shows them.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& row : rows) lines << Q(fLogModel->Record(row.row()).GetLine(true));
  // An empty selection leaves the clipboard as it was.
  if (!lines.isEmpty()) QGuiApplication::clipboard()->setText(lines.join("\n"));
}

// Returns true only when there is nothing to ask about. Once the question has been put the result
// is false, even after a yes: the window then stays up while the run winds down.
bool TfrmProgress::FormCloseQuery() {
  // Only a run that goes on is asked about: one whose end came (a signal can end it from
  // within before its own cancel arrives) lets the window close.
  engine::TPicVorpex* worker = fMain && fMain->RunGoing() ? fMain->PicVorpex() : nullptr;
  if (!pbProgress->isVisible() || !worker || Cancel) return true;
  // The worker stands still while the question is open, so every path below has to release it
  // again; after a yes, ConfirmCancel does that.
  worker->SetPause(true);
  btCancel->setEnabled(false);
  const int answer = foundation::ActiveMonitorMessageBox(T("Do you really want to cancel the process?"), kProductName,
                                                         foundation::MB_YESNO | foundation::MB_ICONQUESTION);
  // The run may have ended while the question was open.
  worker = fMain ? fMain->PicVorpex() : nullptr;
  // The worker is fetched anew because the earlier pointer may no longer hold. If the run is over,
  // the answer no longer matters and is dropped.
  if (!worker || !fMain->RunGoing() || !pbProgress->isVisible()) {
    if (worker) worker->SetPause(false);
    return false;
  }
  if (answer == foundation::IDYES) {
    ConfirmCancel(*worker);
  } else {
    btCancel->setEnabled(true);
    worker->SetPause(false);
  }
  return false;
}

// The flag is set first, so that estimate ticks and a further close request already see the
// cancel. The display is then switched over, and the worker is stopped last.
void TfrmProgress::ConfirmCancel(engine::TPicVorpex& worker) {
  Cancel = true;
  lbStatus->setText(T("Cancelling..."));
  // Paints at once instead of waiting for the event loop, so the text is visible during the steps
  // that follow.
  lbStatus->repaint();
  // This sets the taskbar to its normal state, so it has to come before the indeterminate state
  // below.
  if (fPaused) SetPaused(false);
  pbProgress->setRange(0, 0);
  fTaskbar.SetProgressState(TBPF_INDETERMINATE);
  AddLog(foundation::LK_INFO, "Operation cancelled by user");
  Etr1.Stop();
  lbEtr->hide();
  // Only the list is cut off here; the log itself goes on recording.
  fLink.reset();
  fLogModel->Clear();
  // The callbacks go before the cancel, so no late progress report can turn the busy bar back into
  // a normal one.
  worker.OnProgress = nullptr;
  worker.OnSuspend = nullptr;
  worker.OnResume = nullptr;
  worker.Cancel();
  // Lifts the pause set by FormCloseQuery. It comes after Cancel(), so the worker resumes with the
  // cancel already requested.
  worker.SetPause(false);
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
  // FormClose closes the main window, and a close that comes back to this window meanwhile is
  // accepted without asking or starting over.
  if (fClosing) {
    event->accept();
    return;
  }
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
  FormClose();
}

void TfrmProgress::FormClose() {
  DebugTrace("TfrmProgress.FormClose Begin");
  fClosing = true;
  // Closing the window during the countdown thereby also calls off the action on finish.
  TimerCountdown.stop();
  // The log stays open until the window goes: lines written while the program ends are kept.
  if (fMain && !fMain->Closed()) fMain->Window().close();
  fClosing = false;
  DebugTrace("TfrmProgress.FormClose End");
}

void TfrmProgress::btCloseClick() {
  // Without a default item, defaultAction() is null and matches none of the three, so the button
  // just closes the window.
  for (int i = 0; i < 3; ++i)
    if (puCloseButton->defaultAction() == fProcessActions[i]) return ProcessItemClick(E_StartOverType(i));
  close();
}

void TfrmProgress::ProcessItemClick(E_StartOverType type) {
  const char* lines[] = {"********** Process more images **********", "********** Process same images again **********",
                         "********** Process target images **********"};
  // The type is the index into the lines above, so their order must follow E_StartOverType.
  AddLog(foundation::LK_INFO, lines[int(type)]);
  if (!fMain) {
    AddLog(foundation::LK_ERROR, "Error: Main form not assigned");
    foundation::ActiveMonitorMessageBox("Error: Main form not assigned", kProductName, foundation::MB_ICONERROR);
    return;
  }
  hide();
  fMain->Window().show();
  fMain->StartOver(type);
}

void TfrmProgress::OpenDestination() {
  namespace fs = std::filesystem;
  // With an error code the file checks report failure as false instead of throwing, and a target
  // that cannot be examined is treated as missing.
  std::error_code ec;
  // A folder is opened itself, a file is shown selected or, failing that, its parent folder is
  // opened. An empty or missing target opens nothing. The window closes in each case.
  if (!OpenTarget.empty() && fs::is_directory(OpenTarget, ec)) {
    foundation::ShellOpenFile(OpenTarget);
  } else if (!OpenTarget.empty() && fs::exists(OpenTarget, ec)) {
    if (!ShowItemInFileManager(OpenTarget))
      foundation::ShellOpenFile(fs::path(OpenTarget).parent_path().string());
  }
  close();
}

void TfrmProgress::OpenLogFile(bool saveFirst) {
  std::string name;
  if (saveFirst)
    name = fLog->SaveAndRemoveFile(0);
  else if (fLog->Files().Count() > 0)
    name = fLog->Files()[0].FqFileName();
  // The name stays empty when there is no log file to open, and nothing happens then.
  if (!name.empty()) foundation::ShellOpenFile(name);
}

// The first text appears one tick after the start. With 3 seconds, the ticks show 3, 2 and 1, and
// the fourth tick carries out the action.
void TfrmProgress::StartCountdown(int seconds) {
  FCountdown = seconds;
  TimerCountdown.start();
}

void TfrmProgress::CountdownTick() {
  const auto items = fActionGroup->actions();
  // The choice is read at each tick, so a change made during the countdown still counts.
  QAction* item = items.value(int(fFinishAction));
  // The ampersand marks a menu shortcut key and must not show up in the status text.
  const QString name = item ? item->text().remove('&') : QString();
  if (FCountdown > 0) {
    QString text = T("%s in %d seconds ...");
    text.replace(QString("%s"), name, Qt::CaseInsensitive).replace(QString("%d"), QString::number(FCountdown), Qt::CaseInsensitive);
    lbStatus->setText(text);
    --FCountdown;
    return;
  }
  // Stopped before the action, so that a further tick cannot carry it out twice.
  TimerCountdown.stop();
  switch (fFinishAction) {
    case foundation::faStandby: foundation::SuspendSystem(false); break;
    case foundation::faHibernate: foundation::SuspendSystem(true); break;
    case foundation::faShutdown: foundation::ShutdownSystem(60, false, false); break;
    case foundation::faNone: break;
  }
}

QString TfrmProgress::StatusText() const { return lbStatus->text(); }

}  // namespace app
