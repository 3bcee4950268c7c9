// The wheel goes to the nearest scrollable list, else to the enclosing scroll box.
#include "app/mainwindow/WheelRouter.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace app {

// The window owns the router as its parent. Filtering on the application lets it see a wheel event
// before the widget under the pointer does.
TWheelRouter::TWheelRouter(QWidget* window) : QObject(window), fWindow(window) { qApp->installEventFilter(this); }

TWheelRouter::~TWheelRouter() {
  // The application object may already be gone when the window is destroyed late.
  if (qApp) qApp->removeEventFilter(this);
}

bool TWheelRouter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != fWindow) return false;  // popups (an open drop-down list) keep it
  auto* wheel = static_cast<QWheelEvent*>(event);
  const bool horizontal = wheel->modifiers() & Qt::ShiftModifier;
  for (QWidget* w = widget; w && w != fWindow; w = w->parentWidget()) {
    // A QScrollArea is also a QAbstractScrollArea, so this test has to come before the list test
    // below.
    if (auto* box = qobject_cast<QScrollArea*>(w)) {
      QScrollBar* bar = horizontal ? box->horizontalScrollBar() : box->verticalScrollBar();
      const QPoint delta = wheel->angleDelta();
      const int steps = (delta.y() != 0 ? delta.y() : delta.x()) / QWheelEvent::DefaultDeltasPerStep;
      // Turning the wheel away gives a positive delta and lowers the value: a delta of 240 is 2
      // steps, which at 3 lines and a single step of 20 moves the bar back by 120.
      bar->setValue(bar->value() - steps * QApplication::wheelScrollLines() * bar->singleStep());
      return true;
    }
    auto* list = qobject_cast<QAbstractScrollArea*>(w);
    if (!list) continue;
    const QScrollBar* bar = horizontal ? list->horizontalScrollBar() : list->verticalScrollBar();
    if (bar->isVisible() && bar->maximum() > bar->minimum()) {
      if (!list->hasFocus()) list->setFocus(Qt::MouseFocusReason);
      // The event goes on to the list, which scrolls itself.
      return false;
    }
  }
  return false;
}

}  // namespace app
