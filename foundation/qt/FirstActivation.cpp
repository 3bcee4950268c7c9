// An event filter on the window plus the application's state signal; whichever comes first.
#include "foundation/qt/FirstActivation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

namespace foundation {

// Runs an action at most once for a window: the constructor installs an event filter and listens
// to the application's state, both lead to Fire, and its flag lets only the first one through.
TFirstActivation::TFirstActivation(QWidget* window, std::function<void()> action)
    : QObject(window), fAction(std::move(action)) {
  window->installEventFilter(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) Fire();
  });
}

void TFirstActivation::Fire() {
  if (fDone) return;
  // Set before the action runs, so that an activation the action itself causes finds the work done
  // and returns.
  fDone = true;
  if (auto* window = qobject_cast<QWidget*>(parent())) window->removeEventFilter(this);
  std::function<void()> action = std::move(fAction);
  if (action) action();
}

bool TFirstActivation::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    Fire();
  } else if (event->type() == QEvent::Show && !fShown) {
    fShown = true;
    QTimer::singleShot(0, this, [this] { Fire(); });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace foundation
