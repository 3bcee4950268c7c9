// The application object's guarded event delivery.
#include "app/start/Application.h"

#include "platform/CrashHandler.h"

namespace app {

bool TApplication::notify(QObject* receiver, QEvent* event) {
  return platform::ReportingExceptions([&] { return QApplication::notify(receiver, event); });
}

}  // namespace app
