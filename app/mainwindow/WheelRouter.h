// The main window's mouse wheel: a list under the pointer with a scroll bar takes the focus and
// the wheel; elsewhere the enclosing scroll box scrolls (so a drop-down under the pointer never
// changes its value by the wheel); an open drop-down list keeps the wheel.
#pragma once

#include <QObject>

class QWidget;

namespace app {

class TWheelRouter : public QObject {
 public:
  // Routes the wheel for the window's widgets (an application-wide event filter).
  explicit TWheelRouter(QWidget* window);
  ~TWheelRouter() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* fWindow;
};

}  // namespace app
