// SIGINT and SIGTERM on the main thread: the handler ends the decoders at work in children and
// writes a byte into a pipe, and the event loop calls the action, so a signal acts like a
// confirmed Cancel.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace app {

class TSignalCancel : public QObject {
 public:
  // Installs the handlers; the previous ones come back when this object goes.
  explicit TSignalCancel(std::function<void()> action, QObject* parent = nullptr);
  ~TSignalCancel() override;
  TSignalCancel(const TSignalCancel&) = delete;
  TSignalCancel& operator=(const TSignalCancel&) = delete;

 private:
  std::function<void()> fAction;
  QSocketNotifier* fNotifier = nullptr;
};

}  // namespace app
