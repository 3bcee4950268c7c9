// The main window while a run goes on and after it: polling the worker, its pause, the end
// of the run in stages (backups, summary, output names, mail), and the way back.
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QComboBox>
#include <QLabel>
#include <cstdio>
#include <filesystem>

#include "online/UsageStats.h"
#include "app/mainwindow/MainForm.h"
#include "app/run/ProgressForm.h"
#include "app/run/QtRunHost.h"
#include "dialogs/RasterView.h"
#include "app/run/RunSummary.h"
#include "app/files/ZefExplorerListview.h"
#include "engine/PicVorpex.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/profiles/VorpexProfile.h"
#include "foundation/log/CustomLog.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "platform/Power.h"
#include "platform/Spawn.h"
#include "platform/Trash.h"

namespace app {
namespace {

using foundation::AddLog;
using foundation::DebugTrace;
using foundation::TranslateText;

using foundation::kProductName;
constexpr int kFinishCountdownSeconds = 20;
// Milliseconds, so the window waits at most one minute for the mail program. Reaching the limit
// counts as success in SendByEmail, not as a failure.
constexpr int kMailClientWaitMs = 60000;
constexpr int64_t kMebibyte = 1024 * 1024;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Each stage of the end of a run catches its own failure: written to the trace and the log
// as a warning with the stage's prefix, then the next stage goes on.
template <class TFn>
void Stage(const char* prefix, TFn&& fn) {
  // Only what derives from std::exception is caught here. Whatever the stage had already assigned
  // before it threw stays assigned, so later stages must cope with half-done results, such as a
  // summary that is still empty.
  try {
    fn();
  } catch (const std::exception& e) {
    const std::string line = std::string(prefix) + e.what();
    DebugTrace(line);
    AddLog(foundation::LK_WARNING, line);
  }
}

}  // namespace

// Needs a worker in fPicVorpex, which is dereferenced at once. The handlers are set before Resume,
// so that the first progress report or a very early end already finds them in place.
void TfrmMain::FollowRun() {
  engine::TPicVorpex& worker = *fPicVorpex;
  worker.OnFinished = [this](engine::TPicVorpex& sender) { Finished(sender); };
  worker.OnProgress = [this](engine::TPicVorpex&, int32_t current, int32_t max, const std::string& name) {
    Progress(current, name, max);
  };
  worker.OnSuspend = [this](engine::TPicVorpex&) { WorkerSuspended(); };
  worker.OnResume = [this](engine::TPicVorpex&) { WorkerResumed(); };
  // A pause left over from an earlier run must not count here. The timer is started explicitly
  // below, not through WorkerResumed.
  fPollTimerTag = false;
  // The system stays awake until the run ends.
  platform::PowerActions().InhibitSleep();
  // Fallback for the duration in Finished, used when the progress form's estimate gives no whole
  // second.
  fRunStart = std::chrono::steady_clock::now();
  worker.Resume();
  PollTimer.start();
  // The main window hides only when the progress form is there to take its place; otherwise
  // nothing would be left on the screen.
  if (fProgress) {
    fProgress->ShowRun(int(worker.Files.size()));
    hide();
  }
}

// The worker's own profile comes first, since it is the one the run uses; without a worker the
// window's selected profile is named, and without either the line ends in N/A.
std::string TfrmMain::RunProfileLine() const {
  const std::string name = fPicVorpex && fPicVorpex->Profile ? fPicVorpex->Profile->DisplayName()
                           : FProfile                       ? FProfile->DisplayName()
                                                            : std::string("N/A");
  return lbProfile->text().toStdString() + " " + name;
}

// Errors and skipped files count as done too, so the bar can reach its end: 12 processed, 1 failed
// and 2 skipped out of 40 files show as 15 of 40.
void TfrmMain::PollTimerTimer() {
  if (fPicVorpex)
    Progress(fPicVorpex->ProcessCount() + fPicVorpex->ErrorCount() + fPicVorpex->SkipCount(), fPicVorpex->SrcFn(),
             int(fPicVorpex->Files.size()));
}

// Reached both from the poll timer and from the worker's OnProgress. Once the user has cancelled,
// updates are dropped, so the form keeps what it shows about the cancelling.
void TfrmMain::Progress(int current, const std::string& fileName, int max) {
  if (!fPicVorpex || !fProgress || fProgress->Cancel) return;
  try {
    if (fPicVorpex->PreviewEnabled) {
      // The bitmap belongs to this block and is destroyed at its end, so the view must not count
      // on the raw pointer after SetBitmap has returned.
      std::unique_ptr<raster::TPxBitmap> thumbnail = fPicVorpex->GetPreviewBmp();
      fProgress->Thumbnail().SetBitmap(thumbnail.get());
    }
    fProgress->SetCurrentFilename(std::filesystem::path(fileName).filename().string());
    fProgress->ShowProgress(current, max);
  } catch (const std::exception& e) {
    // A failed preview or label costs just this one update; the run goes on and the next poll
    // tries again.
    DebugTrace(std::string("Error in OnProgress: ") + e.what());
    AddLog(foundation::LK_WARNING, std::string("Error in OnProgress: ") + e.what());
  }
}

void TfrmMain::WorkerSuspended() {
  // The tag remembers that the pause stopped a running timer. A second suspend finds the timer
  // inactive and leaves the tag as it is, so the later resume still restarts the polling.
  if (PollTimer.isActive()) {
    PollTimer.stop();
    fPollTimerTag = true;
  }
  if (fProgress) fProgress->SetPaused(true);
}

void TfrmMain::WorkerResumed() {
  // Restarts the timer only if WorkerSuspended stopped it. After Finished has cleared the tag, a
  // late resume cannot bring the polling back.
  if (fPollTimerTag) {
    fPollTimerTag = false;
    PollTimer.start();
  }
  if (fProgress) fProgress->SetPaused(false);
}

// Runs inside the worker's own OnFinished call, so sender must stay alive until the return;
// freeing it and closing the window are therefore queued with zero timers. The order of the stages
// matters: recycling comes before the summary because its failure is reported there, and the
// output names are taken over before the open target and the mail use them.
void TfrmMain::Finished(engine::TPicVorpex& sender) {
  DebugTrace("TfrmMain.Finished");
  fPicVorpexFinished = true;
  if (!fProgress) {
    foundation::ActiveMonitorMessageBox("Fatal Error: frmProgress not assigned", kProductName, foundation::MB_ICONERROR);
    return;
  }
  // 2: the backups go to the trash; a failure there is one of the run's warnings.
  bool recycleFailed = false;
  if (fSettings->RecycleBackups && !sender.FilesBak.empty()) {
    Stage("Error recycling: ", [&] {
      DebugTrace("Move backups to recycle bin");
      AddLog(foundation::LK_INFO, "Moving backups to recycle bin...");
      fProgress->ShowBusyStatus(Q(TranslateText("Moving backups to recycle bin...")));
      std::string error;
      if (!RecycleFiles(sender.FilesBak, error)) {
        DebugTrace("Recycling failed: " + error);
        AddLog(foundation::LK_WARNING, "Recycling failed: " + error);
        recycleFailed = true;
      }
    });
  }
  // 3: the system may sleep again; the run's duration.
  platform::PowerActions().ReleaseSleep();
  // The tag is cleared along with the timer, so that no resume callback starts the polling again
  // for a run that has ended.
  PollTimer.stop();
  fPollTimerTag = false;
  fProgress->StopEstimate();
  // Milliseconds cut to whole seconds: 93500 gives 93, while 850 gives 0 and falls to the clock
  // since FollowRun, which also counts time spent paused.
  int64_t seconds = fProgress->Estimate().CompletionTime() / 1000;
  if (seconds <= 0)
    seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - fRunStart).count();
  // Going back to the start skips the summary, the clipboard, the mail and the automatic closing.
  // FreeWorker is queued first, so StartEndedEarly meets a window without a worker.
  if (sender.BackToStart) {
    Stage("Error in OnFinished (1): ", [&] {
      fProgress->ShowBackToMain();
      AddLog(foundation::LK_DECORATION, std::string(20, '*'));
    });
    QTimer::singleShot(0, this, [this] { FreeWorker(); });
    QTimer::singleShot(0, this, [this] { StartEndedEarly(); });
    return;
  }
  const bool cancelled = sender.Cancelled();
  // 4: only a run that was not cancelled has a summary.
  if (!cancelled) {
    common::TrackStatsEvent("ProcessedImages", std::to_string(sender.ProcessCount()), sender.ProcessCount());
    common::TrackStatsEvent("Profile", sender.Profile ? sender.Profile->DisplayName() : std::string(), 0);
    common::FlushStatsEvents();
    // Declared outside the stages because the next one shows its text. If summarising throws, the
    // form still gets a result, built from this default object.
    TRunSummary summary;
    Stage("Error in OnFinished (2): ", [&] {
      // The summary says where the collage went.
      std::string collage;
      if (sender.Profile && sender.Profile->Action == foundation::AC_Collage) {
        // The list of outputs is shared with the worker and is read under its lock. This has to
        // happen before the clipboard stage, which empties the list.
        std::lock_guard lock(sender.FCsFilesOut);
        if (!sender.FilesOut.empty()) collage = sender.FilesOut.front();
      }
      summary = SummariseRun({sender.ProcessCount(), sender.ErrorCount(), seconds, sender.Errors(),
                              sender.Warnings() || recycleFailed, sender.SpaceBefore(), sender.SpaceAfter(), sender.SkipCount(), collage});
      for (const foundation::TLogText& line : summary.LogLines) AddLog(foundation::LK_INFO, line);
      // The exit code of a completed run comes from the summary; the cancelled branch below sets
      // its own.
      fExitCode = summary.ExitCode;
      const std::string text = summary.Text();
      // Written by length, so a percent sign in the text is not taken as a format. The flush hands
      // the text on even when the output is redirected and the window stays open.
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    });
    Stage("Error setting progress status: ", [&] {
      const bool errors = sender.ErrorCount() > 0 || sender.Errors();
      fProgress->ShowResult(Q(summary.Text()), errors, sender.Warnings() || recycleFailed);
    });
    Stage("Error copying filenames to clipboard: ", [&] {
      {
        // The names move into the window because they must outlive the worker: the later stages
        // and StartOver read them from fTargetFiles without a lock. The clear gives the moved-from
        // vector a definite empty state.
        std::lock_guard lock(sender.FCsFilesOut);
        fTargetFiles = std::move(sender.FilesOut);
        sender.FilesOut.clear();
      }
      if (fSettings->CopyFilenames && !fTargetFiles.empty()) {
        QStringList names;
        for (const std::string& name : fTargetFiles) names << Q(name);
        QGuiApplication::clipboard()->setText(names.join("\n"));
      }
    });
    Stage("Error in OnFinished (3): ", [&] {
      namespace fs = std::filesystem;
      std::error_code ec;
      // One output is opened itself; several lead to the output folder if it exists, else to the
      // folder of the first file. With /a/b/x.jpg and /a/c/y.jpg and no output folder, the target
      // is /a/b. The error code keeps is_directory from throwing on an unreadable path.
      if (fTargetFiles.size() == 1)
        fProgress->OpenTarget = fTargetFiles.front();
      else if (!sender.OutputPath.empty() && fs::is_directory(sender.OutputPath, ec))
        fProgress->OpenTarget = sender.OutputPath;
      else if (!fTargetFiles.empty())
        fProgress->OpenTarget = fs::path(fTargetFiles.front()).parent_path().string();
    });
    Stage("Error sending email: ", [&] {
      if (sender.Profile && sender.Profile->SendByEmail && !fTargetFiles.empty()) SendByEmail(fTargetFiles, fProgress);
    });
  } else {
    // A cancelled run did not complete: the process reports it.
    fExitCode = kExitRunFailed;
  }
  // 5: the worker is still calling this handler; it is freed once the handler returned.
  QTimer::singleShot(0, this, [this] { FreeWorker(); });
  // 6: closing or the countdown.
  const bool autoClose = fSettings->AutoClose || fCommandLine.Has("autoclose") ||
                         foundation::TPrompter::Instance().NonInteractive();
  // Queued after FreeWorker, so the worker is gone when close runs. A cancelled run closes the
  // window whatever the settings say; a completed one without automatic closing or finish action
  // leaves the progress form open.
  if (cancelled || autoClose)
    QTimer::singleShot(0, this, [this] { close(); });
  else if (fProgress->FinishAction() != foundation::faNone)
    fProgress->StartCountdown(kFinishCountdownSeconds);
  // 7
  if (!fProgress->isActiveWindow()) QApplication::alert(fProgress, 1);
}

// Can be called with no worker: the sleep lock is then left alone and the reset does nothing. Must
// not be called directly from a worker callback, as it destroys the object that is calling.
void TfrmMain::FreeWorker() {
  PollTimer.stop();
  if (fPicVorpex) platform::PowerActions().ReleaseSleep();
  fPicVorpex.reset();
  if (cddProfile) cddProfile->setEnabled(true);
}

// With soSameImages the file list stays as it is. The other types empty it, and soTargetImages
// then fills it with the outputs of the last run, making them the sources of the next.
void TfrmMain::StartOver(E_StartOverType type) {
  fPicVorpexFinished = false;
  if (type != soSameImages) {
    FOriginalRoot.clear();
    fFileList->Clear();
    // The exchange leaves fTargetFiles empty, so the same outputs cannot be loaded a second time.
    if (type == soTargetImages) AddPaths(std::exchange(fTargetFiles, {}));
    UpdateFileCount();
  }
  ShowPage(pgImages);
  cddProfile->setEnabled(true);
  if (fProgress) fProgress->Reset();
}

// Goes on after a failure, so one locked file does not keep the others out of the trash. The error
// text holds the last failure alone; it is not touched on success, and an empty list counts as
// success.
bool TfrmMain::RecycleFiles(const std::vector<std::string>& files, std::string& error) {
  bool all = true;
  for (const std::string& file : files) {
    std::string reason;
    if (!platform::MoveToTrash(file, &reason)) {
      all = false;
      error = file + ": " + reason;
    }
  }
  return all;
}

// True means the mail was handed to the mail client, not that it was sent. False covers both the
// user's refusal at the size warning and a failed start. The call blocks the window for up to the
// wait limit.
bool TfrmMain::SendByEmail(const std::vector<std::string>& files, QWidget* owner) {
  int64_t bytes = 0;
  for (const std::string& file : files) {
    std::error_code ec;
    // A file whose size cannot be read adds nothing to the sum, so the warning may stay away but
    // the mail is still tried.
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec) bytes += int64_t(size);
  }
  // Rounded up, so that a single byte over the limit warns. With a limit of 10, exactly 10 MiB
  // gives 10 and passes, while one byte more gives 11 and asks.
  const int64_t megabytes = (bytes + kMebibyte - 1) / kMebibyte;
  if (fSettings->AttachmentWarning && megabytes > fSettings->AttachmentWarningLimit) {
    foundation::TPrompt prompt;
    prompt.Kind = foundation::TPrompt::TKind::TaskDialog;
    prompt.Caption = Q(TranslateText("Send by email"));
    prompt.Flags = foundation::MB_ICONWARNING;
    prompt.Content = Q(foundation::FormatTranslated(
        "The attachment size is larger than %d MB and might be too big to send. Do you want to continue anyway?",
        fSettings->AttachmentWarningLimit));
    prompt.Buttons = {{Q(TranslateText("Yes")), {}, 100}, {Q(TranslateText("No")), {}, 101}};
    prompt.Verification = Q(TranslateText("Do not ask again"));
    if (owner) owner->activateWindow();
    const foundation::TPromptAnswer answer = foundation::TPrompter::Instance().TaskDialog(prompt);
    // 100 is the Yes button. Any other answer leaves before the check box is looked at, so "Do not
    // ask again" takes effect only together with Yes.
    if (answer.Id != 100) return false;
    if (answer.Verified) fSettings->AttachmentWarning = false;
  }
  std::vector<std::string> command{"xdg-email"};
  // One option per file, with the path as an argument of its own.
  for (const std::string& file : files) {
    command.push_back("--attach");
    command.push_back(file);
  }
  const platform::TSpawnResult result = platform::RunProgram(command, kMailClientWaitMs);
  // A mail client still open after the wait has taken the mail.
  if (result.Started && (!result.Exited || result.ExitCode == 0)) return true;
  AddLog(foundation::LK_ERROR, "Email could not be sent.");
  foundation::ActiveMonitorMessageBox(Q(TranslateText("Email could not be sent.")), kProductName,
                                      foundation::MB_ICONWARNING);
  return false;
}

}  // namespace app
