// Qt answers to the window helpers.
#include "foundation/qt/FormUtils.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include "foundation/SystemUtils.h"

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

}  // namespace foundation
