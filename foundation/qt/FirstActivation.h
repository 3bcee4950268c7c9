// The one-time "first activation" of a window: the first of the window's activation, the
// application's activation, or a zero timer after the window is first shown (offscreen and
// under a display without a window manager activation may never come).
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace foundation {

class TFirstActivation : public QObject {
 public:
  // Watches window (which owns this object); action runs once, on the main thread.
  TFirstActivation(QWidget* window, std::function<void()> action);
  bool Done() const { return fDone; }
  // Runs the action now unless it ran already.
  void Fire();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> fAction;
  bool fDone = false;
  bool fShown = false;
};

}  // namespace foundation
