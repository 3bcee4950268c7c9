// The progress window as far as a run needs it today: it owns the application log (made
// with the window, its files set up for the log folder) and shows the log and the summary.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "foundation/log/CustomLog.h"

class QLabel;
class QPlainTextEdit;

namespace foundation {
class TLogWindowLink;
}

namespace app {

class TfrmProgress : public QWidget {
 public:
  TfrmProgress();
  ~TfrmProgress() override;

  foundation::TCustomLog& Log() { return *fLog; }
  // The message of a custom log folder that cannot be used; empty when all is well.
  const std::string& LogFolderProblem() const { return fLogFolderProblem; }

  void ShowRun(const QString& profileName);
  // The end of a run: the summary in the status line.
  void ShowSummary(const QString& summary);
  QString StatusText() const;
  QPlainTextEdit* LogView() const { return fLogView; }

 private:
  std::unique_ptr<foundation::TCustomLog> fLog;
  std::unique_ptr<foundation::TLogWindowLink> fLink;
  std::string fLogFolderProblem;
  QLabel* fStatus;
  QPlainTextEdit* fLogView;
};

}  // namespace app
