// Qt answers to the window helpers.
#include "foundation/qt/FormUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QVariant>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

#include "foundation/system/SystemUtils.h"

namespace foundation {
namespace {

TRelocaliseHook& RelocaliseHook() {
  static TRelocaliseHook hook;
  return hook;
}

TUpdateFileCountHook& UpdateFileCountHook() {
  static TUpdateFileCountHook hook;
  return hook;
}

// Makes each page on the way from the control up to its window the current one.
void ShowPagesOf(QWidget* control) {
  QWidget* child = control;
  for (QWidget* parent = control->parentWidget(); parent; child = parent, parent = parent->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(parent);
    if (!stack || stack->indexOf(child) < 0) continue;
    if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
      tabs->setCurrentWidget(child);
    else
      stack->setCurrentWidget(child);
  }
}

// The width a drop-down list's item takes drawn as a menu item, as most styles draw the items of
// a combo box's list: its text beside a column for the check mark and the picture.
int MenuItemWidth(const QComboBox& box, int row) {
  QStyleOptionMenuItem option;
  option.initFrom(&box);
  option.menuItemType = QStyleOptionMenuItem::Normal;
  option.checkType = QStyleOptionMenuItem::NonExclusive;
  option.text = box.itemText(row);
  option.icon = box.itemIcon(row);
  option.maxIconWidth = box.iconSize().width() + 4;
  option.font = box.view()->font();
  option.fontMetrics = QFontMetrics(option.font);
  const QSize text(option.fontMetrics.horizontalAdvance(option.text), option.fontMetrics.height());
  return box.style()->sizeFromContents(QStyle::CT_MenuItem, &option, text, &box).width();
}

// A combo box opens its list as wide as its field, whose items need less room than the list's
// (no check column): a name that fits the field is shown cut in the list. Each list, as it
// opens or is placed, is widened to its widest item, kept on its screen.
class TDropDownWidth : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A list opened again while open is placed anew without being shown again: its resize too.
    if (fPlacing || (event->type() != QEvent::Show && event->type() != QEvent::Resize)) return false;
    auto* popup = qobject_cast<QWidget*>(watched);
    auto* box = popup && popup->isWindow() ? qobject_cast<QComboBox*>(popup->parentWidget()) : nullptr;
    if (!box || !box->view() || !popup->isAncestorOf(box->view())) return false;
    // The room around the items (frames, a scroll bar), measured when the list is laid out as
    // it is shown; during a resize its inside is not laid out yet.
    if (event->type() == QEvent::Show) popup->setProperty(kChrome, popup->width() - box->view()->viewport()->width());
    const QVariant chrome = popup->property(kChrome);
    if (!chrome.isValid()) return false;
    fPlacing = true;
    Widen(*box, *popup, chrome.toInt());
    fPlacing = false;
    return false;
  }

 private:
  static constexpr const char* kChrome = "twDropDownChrome";

  static void Widen(const QComboBox& box, QWidget& popup, int chrome) {
    int widest = 0;
    for (int row = 0; row < box.count(); ++row) widest = std::max(widest, MenuItemWidth(box, row));
    const int wanted = widest + chrome;
    if (wanted <= popup.width()) return;
    QRect place = popup.geometry();
    place.setWidth(wanted);
    if (const QScreen* screen = popup.screen()) {
      const QRect room = screen->availableGeometry();
      if (place.right() > room.right()) place.moveRight(room.right());
      if (place.left() < room.left()) place.moveLeft(room.left());
    }
    popup.setGeometry(place);
  }

  bool fPlacing = false;
};

}  // namespace

void FitDropDownListsToTheirItems() {
  static QPointer<QObject> filter;
  if (filter || qApp == nullptr) return;
  // Made now, installed from the event loop: an application filter installed while an event is
  // passing the application's filters would hand that event to one of them twice.
  filter = new TDropDownWidth(qApp);  // the application owns it
  QTimer::singleShot(0, filter, [watcher = filter] {
    if (watcher) qApp->installEventFilter(watcher);
  });
}

void SetRelocaliseComponentHook(TRelocaliseHook hook) { RelocaliseHook() = std::move(hook); }
void SetUpdateFileCountHook(TUpdateFileCountHook hook) { UpdateFileCountHook() = std::move(hook); }

void RelocaliseForm(QWidget* form) {
  FitDropDownListsToTheirItems();
  if (RelocaliseHook()) RelocaliseHook()(form);
  if (UpdateFileCountHook()) UpdateFileCountHook()();
}

void MeasureLayoutsAgain(QWidget& widget) {
  for (QWidget* each : widget.findChildren<QWidget*>()) each->updateGeometry();
  for (QLayout* each : widget.findChildren<QLayout*>()) each->invalidate();
  if (QLayout* own = widget.layout()) own->activate();
}

int32_t ScaleForDpi(int32_t size) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int ppi = screen ? qRound(screen->logicalDotsPerInch()) : 0;
  return ScaleForDpiAt(size, ppi);
}

QString EllipsizeText(const QString& text, int width, int height, unsigned flags, bool pathEllipsis,
                      const QFont* font, QPainter* canvas) {
  (void)height;  // one line: only the width limits it
  (void)flags;   // the ellipsis goes at the end whether or not the flags ask for it
  QFontMetrics metrics(font ? *font : canvas ? canvas->font() : QFont());
  return metrics.elidedText(text, pathEllipsis ? Qt::ElideMiddle : Qt::ElideRight, std::max(width - 1, 0));
}

QString EllipsizeTextOnCanvas(const QString& text, int width, QPainter* canvas, unsigned flags, bool pathEllipsis,
                              const QFont* font) {
  return EllipsizeText(text, width, 0, flags, pathEllipsis, font, canvas);
}

int GetTextWidth(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }

void FocusControlOnPage(QWidget* control) {
  if (!control || !control->isEnabled() || control->isHidden()) return;
  ShowPagesOf(control);
  control->setFocus(Qt::OtherFocusReason);
}

QRect KeptInside(const QRect& frame, const QRect& work) {
  QRect r = frame;
  if (work.isEmpty()) return r;
  if (r.right() > work.right()) r.moveRight(work.right());
  if (r.bottom() > work.bottom()) r.moveBottom(work.bottom());
  if (r.left() < work.left()) r.moveLeft(work.left());
  if (r.top() < work.top()) r.moveTop(work.top());
  return r;
}

QRect CentredOver(const QSize& frame, const QRect& anchor, const QRect& work) {
  QRect r(QPoint(0, 0), frame);
  r.moveCenter(anchor.center());
  return KeptInside(r, work);
}

QRect PlacedBeside(const QSize& frame, int minWidth, const QRect& anchor, const QRect& work, int gap) {
  const int height = work.isEmpty() ? frame.height() : std::min(frame.height(), work.height());
  const int roomRight = work.isEmpty() ? frame.width() : work.right() - (anchor.right() + gap);
  const int roomLeft = work.isEmpty() ? 0 : (anchor.left() - gap) - work.left();
  const int least = std::min(minWidth, frame.width());
  QRect r;
  if (roomRight >= least) {
    r = QRect(anchor.right() + 1 + gap, anchor.top(), std::min(frame.width(), roomRight), height);
  } else if (roomLeft >= least) {
    const int width = std::min(frame.width(), roomLeft);
    r = QRect(anchor.left() - gap - width, anchor.top(), width, height);
  } else {
    r = QRect(QPoint(0, anchor.top()), QSize(frame.width(), height));
    if (roomRight >= roomLeft) r.moveRight(work.right());
    else r.moveLeft(work.left());
  }
  return KeptInside(r, work);
}

TSideBySide PlacedBesideMovingAnchor(const QSize& frame, int minWidth, const QRect& anchor, const QRect& work, int gap) {
  QRect moved = anchor;
  if (!work.isEmpty()) {
    const int least = std::min(minWidth, frame.width());
    const int roomRight = work.right() - (anchor.right() + gap);
    const int roomLeft = (anchor.left() - gap) - work.left();
    const int spare = work.width() - anchor.width() - gap;  // beside an anchor at one edge
    if (roomRight < least && roomLeft < least && spare >= least) {
      const int width = std::min(frame.width(), spare);
      if (roomRight >= roomLeft) moved.moveRight(work.right() - gap - width);
      else moved.moveLeft(work.left() + gap + width);
    }
  }
  return {moved, PlacedBeside(frame, minWidth, moved, work, gap)};
}

QSize FrameSize(const QWidget& window, const QWidget* reference) {
  QSize margins = window.frameGeometry().size() - window.size();
  if (margins.isEmpty() && reference && reference->isVisible())
    margins = reference->frameGeometry().size() - reference->size();
  return window.size() + margins.expandedTo(QSize(0, 0));
}

void SetFrameGeometry(QWidget& window, const QRect& frame, const QWidget* reference) {
  const QSize margins = FrameSize(window, reference) - window.size();
  window.resize((frame.size() - margins).expandedTo(window.minimumSize()));
  window.move(frame.topLeft());
}

QRect WorkAreaOf(const QWidget* widget) {
  const QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

QString UserStartFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
  return QDir::homePath();
}

}  // namespace foundation
