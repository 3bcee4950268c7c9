// The progress window: it stands in for the main window during a run (file in work, thumbnail,
// bar, remaining time, the log on request, cancel) and shows the summary and what to do next
// after it. It owns the application log of the process.
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "app/run/Etr.h"
#include "app/run/StartOverType.h"
#include "app/run/TaskbarProgress.h"
#include "foundation/system/SystemUtils.h"
#include "foundation/log/CustomLog.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeView;

namespace foundation {
class TLogWindowLink;
}

namespace engine {
class TPicVorpex;
}

namespace dialogs {
class TRasterView;
}

namespace app {

class IMainFormLink;
class TLogListModel;

class TfrmProgress : public QWidget {
 public:
  TfrmProgress();
  ~TfrmProgress() override;

  foundation::TCustomLog& Log() { return *fLog; }
  // The message of a custom log folder that cannot be used; empty when all is well.
  const std::string& LogFolderProblem() const { return fLogFolderProblem; }
  void SetMainWindow(IMainFormLink* main) { fMain = main; }

  // ---- what the main window drives
  // FormShow: the start of a run over fileCount files.
  void ShowRun(int fileCount);
  void Reset();
  void SetCurrentFilename(const std::string& fileName);
  const std::string& CurrentFilename() const { return fCurrentFilename; }
  // The bar (unless paused), the caption, the application title and the taskbar value.
  void ShowProgress(int current, int max);
  void SetPaused(bool paused);
  bool Paused() const { return fPaused; }
  // A status line of its own (the backups' recycling), the remaining time hidden.
  void ShowBusyStatus(const QString& text);
  // The end of a run: icons, the summary in the status line, Close instead of Cancel.
  void ShowResult(const QString& summary, bool errors, bool warnings);
  // Back to the main window after a run.
  void ShowBackToMain();
  void StartCountdown(int seconds);
  // The cancel the user confirmed (or a signal asked for): the run stops, nothing more is shown.
  void ConfirmCancel(engine::TPicVorpex& worker);
  void StopEstimate() { Etr1.Stop(); }
  TEtr& Estimate() { return Etr1; }
  dialogs::TRasterView& Thumbnail() { return *imPreview; }
  // The thumbnail's box, which the run's thumbnails are made to fit.
  QSize ThumbnailSize() const;
  TTaskbarProgress& Taskbar() { return fTaskbar; }

  foundation::E_FinishAction FinishAction() const { return fFinishAction; }
  void SetFinishAction(foundation::E_FinishAction action);
  void OpenLogFile(bool saveFirst);
  void SetDetails(bool expanded);
  bool Details() const { return FDetails; }

  // Public fields of the main window.
  bool Minimized = false;
  bool ExpandDetails = false;
  std::string OpenTarget;  // what "Open destination folder" opens
  bool Cancel = false;     // the user confirmed the cancel
  bool ShowPreview = false;

  // ---- for tests and the screenshot check
  QString StatusText() const;
  QLabel* StatusLabel() const { return lbStatus; }
  QLabel* EtrLabel() const { return lbEtr; }
  QProgressBar* ProgressBar() const { return pbProgress; }
  QPushButton* CancelButton() const { return btCancel; }
  QToolButton* CloseButton() const { return btClose; }
  QMenu* CloseMenu() const { return puCloseButton; }
  QTreeView* LogView() const { return vstLog; }
  TLogListModel& LogModel() const { return *fLogModel; }
  QLabel* DoneIcon() const { return imDone; }
  QLabel* ErrorIcon() const { return imErrors; }
  QLabel* WarningIcon() const { return imWarning; }
  QAction* CopyAction() const { return fCopyAction; }
  QAction* ProcessAction(E_StartOverType type) const { return fProcessActions[int(type)]; }
  QAction* OpenFolderAction() const { return fOpenFolderAction; }
  QAction* OpenLogAction() const { return fOpenLogAction; }
  // Copies the selected log lines to the clipboard.
  void CopySelection();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  void ConfigureLog();
  bool FormCloseQuery();
  void FormClose();
  void ToggleDetails() { SetDetails(!FDetails); }
  void ProcessItemClick(E_StartOverType type);
  void OpenDestination();
  void btCloseClick();
  void CountdownTick();
  void ShowEstimate();
  void UpdateCaption(int percent);
  void LogRecordAdded(const foundation::TLogRecord& record);

  std::unique_ptr<foundation::Tlog> fLog;
  std::unique_ptr<TLogListModel> fLogModel;
  std::unique_ptr<foundation::TLogWindowLink> fLink;
  std::string fLogFolderProblem;
  IMainFormLink* fMain = nullptr;
  TEtr Etr1;
  TTaskbarProgress fTaskbar;
  foundation::E_FinishAction fFinishAction = foundation::faNone;
  std::string fCurrentFilename;
  bool FDetails = false, fPaused = false, fClosing = false;
  QSize fOrgSize;
  int FCountdown = 0;
  QTimer Timer1, TimerCountdown, fEtrPoll, fEtrDisplay;

  QLabel* imWorking = nullptr;
  QWidget* pnlPreview = nullptr;
  dialogs::TRasterView* imPreview = nullptr;
  QLabel* imDone = nullptr;
  QLabel* imErrors = nullptr;
  QLabel* imWarning = nullptr;
  QLabel* lbStatus = nullptr;
  QProgressBar* pbProgress = nullptr;
  QLabel* lbEtr = nullptr;
  QLabel* lbDetails = nullptr;
  QWidget* pbxChevron = nullptr;
  QTreeView* vstLog = nullptr;
  QPushButton* btCancel = nullptr;
  QToolButton* btClose = nullptr;
  QToolButton* btAction = nullptr;
  QLabel* lbAction = nullptr;
  QMenu* puLog = nullptr;
  QMenu* puCloseButton = nullptr;
  QMenu* puAction = nullptr;
  QAction* fCopyAction = nullptr;
  QAction* fOpenFolderAction = nullptr;
  QAction* fOpenLogAction = nullptr;
  QAction* fProcessActions[3] = {};
  QActionGroup* fActionGroup = nullptr;
};

}  // namespace app
