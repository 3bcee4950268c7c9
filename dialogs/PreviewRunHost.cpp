// Posted work is queued to a context object of the main thread, so it never runs inline.
#include "dialogs/PreviewRunHost.h"

#include <QString>

#include "foundation/localiser/Localiser.h"
#include "foundation/qt/MessageBoxes.h"

namespace dialogs {

// Qt drops a queued call when its context object is destroyed first, so a step still waiting dies
// with fContext. TPreviewWorker::Finished relies on the queueing: run inline, its step would free
// the worker inside that worker's own finish.
void TPreviewRunHost::PostToOwner(std::function<void()> fn) {
  QMetaObject::invokeMethod(&fContext, std::move(fn), Qt::QueuedConnection);
}

void TPreviewRunHost::AskOverwrite(const std::string&, const std::string&, std::promise<int> answer) {
  // The promise is fulfilled before returning, so a run waiting on its future goes on without a
  // window.
  answer.set_value(engine::kOverwriteCancelled);
}

void TPreviewRunHost::AskQuality(const std::string&, std::promise<int> answer) {
  answer.set_value(engine::kQualityCheckSettings);
}

bool TPreviewRunHost::MoveToTrash(const std::string&, std::string& error) {
  error = "a preview deletes nothing";
  return false;
}

void TPreviewRunHost::ShowMessage(const std::string& text) {
  foundation::ActiveMonitorMessageBox(QString::fromStdString(text),
                                      QString::fromStdString(foundation::TranslateText("Preview")),
                                      foundation::MB_ICONWARNING);
}

}  // namespace dialogs
