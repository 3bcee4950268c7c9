// The run host of the program's windows: posted work runs in the Qt event loop of the main
// thread, and the overwrite question is put by the conflict dialog.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/RunHost.h"

class QWidget;

namespace app {

class TfrmOverwrite;

class TQtRunHost : public engine::TRunHost {
 public:
  // Made on the main thread. progressWindow: the window that owns the questions and flashes
  // when one comes (may be none).
  explicit TQtRunHost(QWidget* progressWindow = nullptr);
  ~TQtRunHost() override;

  void PostToOwner(std::function<void()> fn) override;
  void AskOverwrite(const std::string& existingPath, const std::string& newName, std::promise<int> answer) override;
  // The poor-quality task dialog: "Check settings" (100) or "Continue anyway" (101); a dialog
  // closed without a choice checks the settings.
  void AskQuality(const std::string& fileName, std::promise<int> answer) override;
  void ReportProgress(int current, int max, const std::string& fileName) override;
  bool MoveToTrash(const std::string& path, std::string& error) override;
  void ShowLogLine(foundation::TLog_Kind kind, const std::string& text) override;
  void ShowMessage(const std::string& text) override;

  // The conflict dialog, made on first use and kept (main thread).
  TfrmOverwrite& OverwriteDialog();
  // Called on the main thread for each log line (queued from the tasks).
  std::function<void(foundation::TLog_Kind, const std::string&)> OnLogLine;
  int ProgressReports() const { return fProgressReports.load(); }

 private:
  QObject fContext;  // lives on the main thread: posted work runs in its thread
  QPointer<QWidget> fProgressWindow;
  std::unique_ptr<TfrmOverwrite> fOverwriteDialog;
  std::atomic<int> fProgressReports{0};
};

}  // namespace app
