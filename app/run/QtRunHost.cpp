// Posted work as queued calls on a context object of the main thread; the questions as
// modal dialogs there; the freedesktop trash.
#include "app/run/QtRunHost.h"

#include <QApplication>
#include <QFile>
#include <QMetaObject>
#include <QWidget>

#include "app/run/OverwriteDialog.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "platform/Trash.h"

namespace app {

namespace {
using foundation::kProductName;
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

TQtRunHost::TQtRunHost(QWidget* progressWindow) : fProgressWindow(progressWindow) {}

TQtRunHost::~TQtRunHost() = default;

// The queued connection means fn never runs inside this call, even when the caller is already on
// the main thread; it waits for a later pass of the event loop. fContext is the receiver, so Qt
// drops calls still pending when the host is destroyed.
void TQtRunHost::PostToOwner(std::function<void()> fn) {
  QMetaObject::invokeMethod(&fContext, std::move(fn), Qt::QueuedConnection);
}

TfrmOverwrite& TQtRunHost::OverwriteDialog() {
  // The window is read through a QPointer, so if it has been destroyed by the first question the
  // dialog gets null for it instead of a dangling pointer.
  if (!fOverwriteDialog) fOverwriteDialog = std::make_unique<TfrmOverwrite>(fProgressWindow.data(), fProgressWindow.data());
  return *fOverwriteDialog;
}

// Runs the dialog directly, without posting, so it must be called on the main thread. The answer
// is set only after Execute returns; a thread waiting on the matching future stays blocked until
// then.
void TQtRunHost::AskOverwrite(const std::string& existingPath, const std::string& newName, std::promise<int> answer) {
  answer.set_value(OverwriteDialog().Execute(existingPath, newName));
}

void TQtRunHost::AskQuality(const std::string&, std::promise<int> answer) {
  QApplication::beep();
  // The progress window owns the question while it is shown.
  if (fProgressWindow && fProgressWindow->isVisible()) fProgressWindow->activateWindow();
  foundation::TPrompt prompt;
  prompt.Kind = foundation::TPrompt::TKind::TaskDialog;
  prompt.Caption = Q(foundation::TranslateText("Warning"));
  prompt.Flags = foundation::MB_ICONWARNING;
  prompt.Instruction = Q(foundation::TranslateText("Poor output quality"));
  prompt.Content =
      Q(foundation::TranslateText("The current settings have lead to low image quality on one or more files."));
  prompt.Footer =
      Q(foundation::TranslateText("Quality can be improved by choosing a lower resolution, or larger output size."));
  prompt.FooterFlags = foundation::MB_ICONINFORMATION;
  prompt.Buttons = {{Q(foundation::TranslateText("Check settings")), {}, engine::kQualityCheckSettings},
                    {Q(foundation::TranslateText("Continue anyway")), {}, engine::kQualityContinue}};
  prompt.CommandLinks = true;
  // The dialog answers with the id of the chosen button, which is why the buttons above carry the
  // engine's own answer values.
  const int id = foundation::TPrompter::Instance().TaskDialog(prompt).Id;
  // Any id other than "Continue anyway" counts as a wish to check the settings, so the engine only
  // ever receives one of its two answers.
  answer.set_value(id == engine::kQualityContinue ? engine::kQualityContinue : engine::kQualityCheckSettings);
}

// Nothing is displayed here; the call is only counted, in an atomic so that ProgressReports can
// read it from another thread.
void TQtRunHost::ReportProgress(int, int, const std::string&) { ++fProgressReports; }

bool TQtRunHost::MoveToTrash(const std::string& path, std::string& error) {
  return platform::MoveToTrash(path, &error);
}

// The first test avoids queueing work when nobody listens. The second, inside the queued call, is
// needed because the handler may have been cleared in the meantime. Kind and text are captured by
// copy, since the caller's string may be gone when the call runs.
void TQtRunHost::ShowLogLine(foundation::TLog_Kind kind, const std::string& text) {
  if (!OnLogLine) return;
  PostToOwner([this, kind, text] {
    if (OnLogLine) OnLogLine(kind, text);
  });
}

void TQtRunHost::ShowMessage(const std::string& text) {
  foundation::ActiveMonitorMessageBox(QString::fromStdString(text), QString(kProductName),
                                      foundation::MB_ICONWARNING);
}

}  // namespace app
