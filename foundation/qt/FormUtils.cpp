// Qt answers to the window helpers.
#include "foundation/qt/FormUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QScreen>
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

}  // namespace

void SetRelocaliseComponentHook(TRelocaliseHook hook) { RelocaliseHook() = std::move(hook); }
void SetUpdateFileCountHook(TUpdateFileCountHook hook) { UpdateFileCountHook() = std::move(hook); }

void RelocaliseForm(QWidget* form) {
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
