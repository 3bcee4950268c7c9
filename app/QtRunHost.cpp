// Posted work as queued calls on a context object of the main thread; the questions as
// modal dialogs there; the freedesktop trash.
#include "app/QtRunHost.h"

#include <QMetaObject>
#include <QWidget>

#include "app/OverwriteDialog.h"
#include "foundation/qt/MessageBoxes.h"
#include "platform/Trash.h"

namespace app {

namespace {
constexpr const char* kProductName = "Tarnowell";
}  // namespace

TQtRunHost::TQtRunHost(QWidget* progressWindow) : fProgressWindow(progressWindow) {}

TQtRunHost::~TQtRunHost() = default;

// The call is queued even when the caller is already on the main thread, so fn never runs inside
// PostToOwner. Qt drops calls still waiting for fContext when that object is destroyed, which lets
// posted work capture this host.
void TQtRunHost::PostToOwner(std::function<void()> fn) {
  QMetaObject::invokeMethod(&fContext, std::move(fn), Qt::QueuedConnection);
}

TfrmOverwrite& TQtRunHost::OverwriteDialog() {
  if (!fOverwriteDialog) fOverwriteDialog = std::make_unique<TfrmOverwrite>(fProgressWindow.data(), fProgressWindow.data());
  return *fOverwriteDialog;
}

void TQtRunHost::AskOverwrite(const std::string& existingPath, const std::string& newName, std::promise<int> answer) {
  // Execute returns only with the user's answer; fulfilling the promise then releases whoever
  // waits on its future.
  answer.set_value(OverwriteDialog().Execute(existingPath, newName));
}

void TQtRunHost::AskQuality(const std::string&, std::promise<int> answer) {
  // No dialog opens: the settings' quality is answered at once, whatever the path.
  answer.set_value(engine::kQualityCheckSettings);
}

void TQtRunHost::ReportProgress(int, int, const std::string&) { ++fProgressReports; }

bool TQtRunHost::MoveToTrash(const std::string& path, std::string& error) {
  return platform::MoveToTrash(path, &error);
}

void TQtRunHost::ShowLogLine(foundation::TLog_Kind kind, const std::string& text) {
  if (!OnLogLine) return;
  PostToOwner([this, kind, text] {
    // OnLogLine is tested again because it may have been cleared between the posting and this
    // call.
    if (OnLogLine) OnLogLine(kind, text);
  });
}

void TQtRunHost::ShowMessage(const std::string& text) {
  foundation::ActiveMonitorMessageBox(QString::fromStdString(text), QString(kProductName),
                                      foundation::MB_ICONWARNING);
}

}  // namespace app
