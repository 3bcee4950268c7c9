// The run host of the preview worker: its end and its posted steps run in the Qt event loop of
// the main thread. A preview writes nothing, logs nothing and asks nothing.
#pragma once

#include <QObject>

#include "engine/RunHost.h"

namespace dialogs {

class TPreviewRunHost : public engine::TRunHost {
 public:
  // Made on the main thread.
  TPreviewRunHost() = default;

  void PostToOwner(std::function<void()> fn) override;
  // Never asked in a preview; answered at once as cancelled, and "check settings".
  void AskOverwrite(const std::string& existingPath, const std::string& newName, std::promise<int> answer) override;
  void AskQuality(const std::string& fileName, std::promise<int> answer) override;
  void ReportProgress(int, int, const std::string&) override {}
  bool MoveToTrash(const std::string& path, std::string& error) override;
  void ShowLogLine(foundation::TLog_Kind, const std::string&) override {}
  // A warning box captioned "Preview".
  void ShowMessage(const std::string& text) override;

 private:
  QObject fContext;  // lives on the main thread: posted work runs in its thread
};

}  // namespace dialogs
