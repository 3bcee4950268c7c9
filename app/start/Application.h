// The program's application object: an exception that escapes an event handler is handed
// to the crash reporter instead of ending the program.
#pragma once

#include <QApplication>

namespace app {

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace app
