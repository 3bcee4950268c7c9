// A window manager for a screenshot program's virtual display: started before the windows,
// waited for until it announces itself, ended with the program.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>

#include "tests/app/screenshot/ScreenshotCheck.h"

namespace screenshot {

// How long a window manager may take to announce itself. A machine busy with the whole suite
// under the sanitizers can take far longer than an idle one; the suite's limit for one test
// (600 s) leaves the screenshots themselves room after it.
inline constexpr std::chrono::seconds kWindowManagerStartLimit{120};
// How often the display is asked in the meantime.
inline constexpr std::chrono::milliseconds kWindowManagerAskStep{100};

// Whether a window manager has announced itself on the display (the root window's
// _NET_SUPPORTING_WM_CHECK names its window).
inline bool WindowManagerAnnounced() {
  return Output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
}

class TWindowManager {
 public:
  // Starts Program (a name found on PATH, or a path) with Args and waits until Announced
  // answers true, for at most Limit. Purpose names it in the problem ("a window manager for
  // the virtual display").
  TWindowManager(const std::string& Program, const std::string& Purpose, const QStringList& Args,
                 std::chrono::milliseconds Limit = kWindowManagerStartLimit,
                 const std::function<bool()>& Announced = WindowManagerAnnounced) {
    const std::string named = Program + " (" + Purpose + ")";
    const QString path = QStandardPaths::findExecutable(QString::fromStdString(Program));
    if (path.isEmpty()) {
      fProblem = named + " missing";
      fMissing = true;
      return;
    }
    fProcess.start(path, Args);
    if (!fProcess.waitForStarted(int(Limit.count()))) {
      fProblem = named + " could not be started: " + fProcess.errorString().toStdString();
      return;
    }
    const auto until = std::chrono::steady_clock::now() + Limit;
    while (!Announced()) {
      // The wait between two questions also notices a window manager that gave up.
      if (fProcess.waitForFinished(int(kWindowManagerAskStep.count()))) {
        fProblem = named + " ended before it announced itself (exit code " + std::to_string(fProcess.exitCode()) + ")";
        return;
      }
      if (std::chrono::steady_clock::now() >= until) {
        fProblem = named + " did not start in " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Limit).count()) + " s";
        return;
      }
    }
    fRunning = true;
  }

  ~TWindowManager() {
    if (fProcess.state() == QProcess::NotRunning) return;
    fProcess.terminate();
    if (!fProcess.waitForFinished(5000)) fProcess.kill();
    fProcess.waitForFinished(5000);
  }
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;

  bool Running() const { return fRunning; }
  // Not installed: the program's name and purpose with "missing"; installed but not running:
  // why ("did not start in 120 s", ...). Empty while it runs.
  const std::string& Problem() const { return fProblem; }
  bool Missing() const { return fMissing; }
  qint64 ProcessId() const { return fProcess.processId(); }

 private:
  QProcess fProcess;
  bool fRunning = false;
  bool fMissing = false;
  std::string fProblem;
};

}  // namespace screenshot
