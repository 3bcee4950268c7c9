// The log's lines handed to the window through queued calls on the main thread.
#include "foundation/qt/LogWindowLink.h"

#include <mutex>

namespace foundation {

// What a worker's post reaches: the link while it lives. The lock keeps the link from going
// away while a worker is posting to it.
struct TLogWindowLink::TTarget {
  std::mutex Lock;
  TLogWindowLink* Link = nullptr;
};

TLogWindowLink::TLogWindowLink(TCustomLog& log, TCustomLog::TLogAdded onLine, QObject* parent)
    : QObject(parent), fLog(log), fTarget(std::make_shared<TTarget>()) {
  fTarget->Link = this;
  fLog.SetOnLogAdded(std::move(onLine));
  fLog.SetPostToMainThread([target = fTarget] {
    std::lock_guard lock(target->Lock);
    if (TLogWindowLink* link = target->Link)
      QMetaObject::invokeMethod(link, [link] { link->fLog.DeliverQueuedNotifications(); }, Qt::QueuedConnection);
  });
}

TLogWindowLink::~TLogWindowLink() {
  fLog.SetPostToMainThread(nullptr);
  {
    std::lock_guard lock(fTarget->Lock);
    fTarget->Link = nullptr;
  }
  fLog.SetOnLogAdded(nullptr);
}

}  // namespace foundation
