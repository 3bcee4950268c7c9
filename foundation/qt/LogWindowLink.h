// The link between the application log and the window that shows its lines: lines added on
// worker threads reach the window on the main thread through a queued call, never a wait.
#pragma once

#include <QObject>

#include <memory>

#include "foundation/log/CustomLog.h"

namespace foundation {

// Made and destroyed on the log's main thread, before the log is destroyed. While it lives,
// every line of the log reaches onLine on the main thread, in the order added: at once for
// lines added there, through the event loop for lines of other threads. A worker adding a
// line only posts an event, so the main thread may wait for workers without a deadlock.
class TLogWindowLink : public QObject {
 public:
  TLogWindowLink(TCustomLog& log, TCustomLog::TLogAdded onLine, QObject* parent = nullptr);
  ~TLogWindowLink() override;
  TLogWindowLink(const TLogWindowLink&) = delete;
  TLogWindowLink& operator=(const TLogWindowLink&) = delete;

 private:
  struct TTarget;

  TCustomLog& fLog;
  std::shared_ptr<TTarget> fTarget;
};

}  // namespace foundation
