// The help panel: its viewer and status bar, loading pages, showing and hiding, its place.
#include "dialogs/Help.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/localiser/Localiser.h"
#include "foundation/qt/FormUtils.h"

namespace dialogs {
namespace {

constexpr int kMinWidth = 250;
constexpr int kMinHeight = 150;
constexpr int kDefaultWidth = 440;
constexpr int kFontSize = 10;
constexpr int kSnapDelayMs = 150;  // a move at rest that long is over

QString Q(const std::string& text) { return QString::fromStdString(text); }

THelpRect RectOf(const QRect& rect) { return {rect.left(), rect.top(), rect.width(), rect.height()}; }

}  // namespace

TfrmHelp::TfrmHelp(QWidget* mainWindow) : QWidget(mainWindow, Qt::Tool), fMainWindow(mainWindow) {
  setObjectName("frmHelp");
  setWindowTitle(Q(foundation::TranslateText("Help")));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setMinimumSize(kMinWidth, kMinHeight);
  resize(kDefaultWidth, mainWindow ? mainWindow->height() : 2 * kMinHeight);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Base, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  HTMLViewer1 = new QTextBrowser(this);
  HTMLViewer1->setObjectName("HTMLViewer1");
  HTMLViewer1->setOpenLinks(false);
  HTMLViewer1->setOpenExternalLinks(false);
  HTMLViewer1->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  HTMLViewer1->setFrameShape(QFrame::NoFrame);
  QFont viewerFont = font();
  viewerFont.setPointSize(kFontSize);
  HTMLViewer1->document()->setDefaultFont(viewerFont);
  HTMLViewer1->document()->setDefaultStyleSheet("a {text-decoration: none;}");
  connect(HTMLViewer1, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // A target is a control's name or a tag such as "%N=x": the path as written.
    const std::string target = url.path(QUrl::FullyDecoded).toStdString();
    if (target == kAutoDisplayLink) {
      SetAutoDisplay(!AutoDisplay());
      Load(fShownBody);  // the link's mark follows at once
    } else if (OnLinkClick) {
      OnLinkClick(target);
    }
  });

  // The status line: a label that wraps (a long translation stays whole on a narrow panel)
  // beside the size grip.
  auto* footer = new QWidget(this);
  footer->setObjectName("pnStatus");
  StatusBar1 = new QLabel(footer);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setTextFormat(Qt::PlainText);
  StatusBar1->setWordWrap(true);
  StatusBar1->setMinimumHeight(foundation::ScaleForDpi(19) - 4);
  auto* footerLayout = new QHBoxLayout(footer);
  footerLayout->setContentsMargins(4, 2, 0, 2);
  footerLayout->setSpacing(2);
  footerLayout->addWidget(StatusBar1, 1);
  footerLayout->addWidget(new QSizeGrip(footer), 0, Qt::AlignBottom | Qt::AlignRight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(HTMLViewer1, 1);
  layout->addWidget(footer);

  fWidth = width();
  fSnapTimer.setSingleShot(true);
  fSnapTimer.setInterval(kSnapDelayMs);
  connect(&fSnapTimer, &QTimer::timeout, this, [this] { SnapToMainWindow(); });
  if (mainWindow) mainWindow->installEventFilter(this);
}

void TfrmHelp::HtClear() {
  fHtml.HtClear();
  HTMLViewer1->clear();
  fShownBody.clear();
  fAskedAutoDisplay = false;
}

void TfrmHelp::HtDone(bool askAutoDisplay) {
  fAskedAutoDisplay = askAutoDisplay;
  Load(fHtml.Html());
}

void TfrmHelp::Load(const std::string& body) {
  fShownBody = body;
  std::string text = body;
  if (fAskedAutoDisplay)
    text += AutoDisplayLine(AutoDisplay(), foundation::TranslateText("Display help automatically for certain options"));
  HTMLViewer1->setHtml(Q(HelpPageFrame(text)));
}

void TfrmHelp::DisplayHelp(const std::string& text, bool automatic) {
  fAskedAutoDisplay = false;
  Load(text);
  DisplayHelp(automatic);
}

void TfrmHelp::DisplayHelp(bool automatic) {
  if (automatic && !AutoDisplay()) return;
  FAuto = automatic && !isVisible();
  show();
  HTMLViewer1->viewport()->update();
  // The window's frame is known once it is shown: the first showing places it again with it;
  // a panel at its side goes there again (the main window may have moved while it was hidden).
  if (!fShownOnce || (fDocked && Snaps())) {
    fShownOnce = true;
    UpdatePosition();
  } else if (Snaps()) {
    KeepOnScreen();
  }
}

void TfrmHelp::AutoLeave() {
  if (FAuto) hide();
  FAuto = false;
}

void TfrmHelp::InitText() {
  StatusBar1->setText(Q(foundation::TranslateText("Place mouse over an option and press F1 to display help")));
}

void TfrmHelp::UpdatePosition() {
  if (!fMainWindow) return;
  const QSize frame = foundation::FrameSize(*this, fMainWindow);
  const QSize margins = frame - size();
  // The width it had before it was narrowed to stand beside the main window.
  const int panelWidth = std::max(frame.width(), fWidth + margins.width());
  const THelpRect work = RectOf(foundation::WorkAreaOf(fMainWindow));
  const THelpRect bounds = HelpPanelBounds(FDesiredPosition, RectOf(fMainWindow->frameGeometry()), work, panelWidth,
                                           frame.height(), kMinWidth + margins.width());
  fPlacing = true;
  foundation::SetFrameGeometry(*this, {bounds.Left, bounds.Top, bounds.Width, bounds.Height}, fMainWindow);
  fPlacing = false;
  fPlacedSize = size();
  fDocked = true;
}

bool TfrmHelp::Snaps() { return !QGuiApplication::platformName().startsWith("wayland"); }

void TfrmHelp::SnapToMainWindow() {
  if (!fMainWindow || !isVisible()) return;
  const QSize margins = foundation::FrameSize(*this, fMainWindow) - size();
  E_HelpPosition side = FDesiredPosition;
  fDocked = HelpPanelSnapSide(RectOf(frameGeometry()), RectOf(fMainWindow->frameGeometry()),
                              RectOf(foundation::WorkAreaOf(fMainWindow)), kMinWidth + margins.width(),
                              kHelpSnapDistance, side);
  if (!fDocked) {
    KeepOnScreen();
    return;
  }
  FDesiredPosition = side;
  UpdatePosition();
}

void TfrmHelp::KeepOnScreen() {
  const QRect frame = frameGeometry();
  const THelpRect kept = HelpPanelOnScreen(RectOf(frame), RectOf(foundation::WorkAreaOf(this)));
  if (kept.Left == frame.left() && kept.Top == frame.top()) return;
  fPlacing = true;
  move(pos() + QPoint(kept.Left - frame.left(), kept.Top - frame.top()));
  fPlacing = false;
}

bool TfrmHelp::eventFilter(QObject* watched, QEvent* event) {
  // The panel follows the main window while it stands at its side.
  if (watched == fMainWindow && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible() &&
      fDocked && Snaps())
    UpdatePosition();
  return QWidget::eventFilter(watched, event);
}

void TfrmHelp::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Moved by the user: it snaps to the main window when it comes to rest near a side.
  if (!fPlacing && isVisible() && Snaps()) fSnapTimer.start();
}

void TfrmHelp::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Sized by the user (not the size the panel gave itself): the width to keep.
  if (!fPlacing && isVisible() && size() != fPlacedSize) fWidth = width();
}

bool TfrmHelp::AutoDisplay() const { return fSetting ? *fSetting : FAutoDisplay; }

void TfrmHelp::SetAutoDisplay(bool on) {
  FAutoDisplay = on;
  if (fSetting) *fSetting = on;
}

void TfrmHelp::BindAutoDisplaySetting(bool* setting) {
  fSetting = setting;
  if (fSetting) FAutoDisplay = *fSetting;
}

void TfrmHelp::SetAutoWidthPicture(const QPixmap& picture) {
  HTMLViewer1->document()->addResource(QTextDocument::ImageResource, QUrl("autowidth"), picture);
}

std::vector<std::string> TfrmHelp::LinkTargets() const {
  std::vector<std::string> targets;
  for (QTextBlock block = HTMLViewer1->document()->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.isAnchor() && !format.anchorHref().isEmpty() &&
          (targets.empty() || targets.back() != format.anchorHref().toStdString()))
        targets.push_back(format.anchorHref().toStdString());
    }
  return targets;
}

void TfrmHelp::ClickLink(const std::string& target) {
  // The viewer hands on a link as a URL made from its target, as a click does.
  emit HTMLViewer1->anchorClicked(QUrl(Q(target)));
}

void TfrmHelp::showEvent(QShowEvent* event) {
  foundation::RelocaliseForm(this);
  QWidget::showEvent(event);
}

void TfrmHelp::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    setWindowTitle(Q(foundation::TranslateText("Help")));
    InitText();
  }
}

}  // namespace dialogs
