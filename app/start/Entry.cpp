// The steps of the program's start and end, in their order.
#include "app/start/Entry.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "online/UsageStats.h"
#include "app/start/CommandLine.h"
#include "app/start/HandOver.h"
#include "app/start/InstanceLink.h"
#include "app/start/LocaliserRules.h"
#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/MainFormHelp.h"
#include "app/run/ProgressForm.h"
#include "app/run/RunSummary.h"
#include "app/start/SignalCancel.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/product/ProductModule.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/qt/LocalisableProps.h"
#include "foundation/qt/MessageBoxes.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/drivers/WebPBinding.h"
#include "platform/Beep.h"
#include "platform/NamedMutex.h"
#include "platform/SystemInfo.h"

namespace app {
namespace {

using foundation::kProductName;

// The path of a "-shell PATH" command line of exactly two parameters; empty otherwise.
std::string ShellHandOverPath(const TCommandLine& commandLine) {
  // The two parameters may come in either order: "-shell PATH" and "PATH -shell" both give PATH.
  // With more parameters this start does its own work and is not handed over.
  if (commandLine.Count() != 2 || !commandLine.Has("shell")) return {};
  const auto& params = commandLine.Params();
  return TCommandLine::IsSwitch(params[1]) ? params[0] : params[1];
}

// Step 2: true when the running instance took the path.
bool HandedOver(const std::string& path, const std::string& socketPath) {
  // A busy instance ends the attempts at once, and any other reply than taken is tried again after
  // a pause. False makes the caller go on and start its own windows.
  for (int attempt = 0; attempt < kHandOverTries; ++attempt) {
    const int32_t reply = SendStringToInstance(path, socketPath);
    if (reply == kHandOverTaken) return true;
    if (reply == kHandOverBusy) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kHandOverPauseMs));
  }
  return false;
}

// A missing service or an unreadable amount counts as zero and fails. Megabytes are rounded down,
// so 83886080 bytes (80 MB) pass and one byte less counts as 79 and does not.
bool EnoughMemory(const TEntryServices& services) {
  const int64_t bytes = services.AvailableMemory ? services.AvailableMemory() : 0;
  const int64_t megabytes = bytes <= 0 ? 0 : std::max<int64_t>(1, bytes / (1024 * 1024));
  return megabytes >= kMinimumMemoryMB;
}

// The lengths are passed along because a string_view need not end with a null.
void ShowWebPMessage(std::string_view text, std::string_view caption) {
  foundation::ActiveMonitorMessageBox(QString::fromUtf8(text.data(), qsizetype(text.size())),
                                      QString::fromUtf8(caption.data(), qsizetype(caption.size())),
                                      foundation::MB_ICONERROR);
}

void StartModules() {
  foundation::StartProductModule();
  imageio::ImageIOStartup();
  // The hook is set before the library is loaded, so a message raised while loading can already be
  // shown.
  imageio::SetWebPMessageHook(&ShowWebPMessage);
  imageio::LoadLibWebP();
}

// Undoes StartModules in reverse order and is called on each return path of TarnowellMain. An
// exception is printed and goes no further, so the exit code already chosen survives; the steps
// after the one that threw are skipped.
void StopModules(const TCommandLine& commandLine) {
  try {
    imageio::UnloadLibWebP();
    imageio::ImageIOShutdown();
    foundation::StopProductModule(commandLine.Count() > 0 ? commandLine.Params()[0] : std::string());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s in unit %s\n", "exception", e.what(), "F_Main");
  }
}

// Steps 7 and 8: the windows and the message loop; the exit code.
int RunWindows(const TCommandLine& commandLine, const TEntryServices& services, bool listen) {
  foundation::DebugTrace("* Tarnowell Entry *");
  QApplication::setApplicationName(kProductName);
  QApplication::setApplicationDisplayName(kProductName);
  // Closing the last window does not end the message loop by itself; it runs until the application
  // is told to quit.
  QApplication::setQuitOnLastWindowClosed(false);
  // The beep of code without windows (a metadata packet that does not parse), from any thread.
  platform::SetMessageBeep([] { QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection); });
  // Declared before the windows, so it is still there while they are destroyed.
  foundation::TLocaliser localiser;
  PrepareProgramLocaliser(localiser);
  auto main = std::make_unique<TfrmMain>(commandLine);
  auto progress = std::make_unique<TfrmProgress>();
  // The main window gets a plain pointer and does not own the progress window, which is why main
  // is destroyed first at the end.
  main->SetProgressWindow(progress.get());
  main->MainHelp().StartCrashReports();
  main->DeleteOldCrashLogs();
  if (!progress->LogFolderProblem().empty())
    foundation::ActiveMonitorMessageBox(QString::fromStdString(progress->LogFolderProblem()), kProductName,
                                        foundation::MB_ICONWARNING);
  // SIGINT and SIGTERM cancel as a confirmed Cancel would (before the instance can be reached).
  auto signalCancel = std::make_unique<TSignalCancel>([&main] { main->CancelBySignal(); });
  TInstanceServer server([&main](const std::string& path) { return main->WMCopyData(path); });
  if (listen) server.Listen(InstanceSocketPath(kInstanceMutexName));
  main->show();
  if (services.OnMainWindow) services.OnMainWindow(*main);
  // The window may already be closed by now, for instance by OnMainWindow; entering the loop then
  // could wait for a quit that has already happened.
  if (!main->Closed()) QApplication::exec();
  signalCancel.reset();
  // Read before the window that holds it is destroyed.
  const int exitCode = main->ExitCode();
  main.reset();
  progress.reset();
  platform::SetMessageBeep({});
  return exitCode;
}

}  // namespace

TEntryServices DefaultEntryServices() {
  TEntryServices services;
  services.AvailableMemory = platform::AvailablePhysicalMemory;
  return services;
}

int TarnowellMain(const std::vector<std::string>& params, const TEntryServices& services) {
  const TCommandLine commandLine(params);
  // Too little memory is a failure for a "run" command line, so the process that started it can
  // notice; an interactive start ends with the clean code after the message.
  const int refused = commandLine.Has("run") ? kExitRunFailed : kExitClean;
  StartModules();
  const std::string socketPath = InstanceSocketPath(kInstanceMutexName);
  // Lives until this function returns, so later starts find the name taken for as long as this
  // instance runs.
  platform::TNamedMutex instanceMutex;
  const auto instance = instanceMutex.Create(kInstanceMutexName);
  // A runtime folder another user made or opened: nothing in it is trusted, so no instance is
  // reached and none listens; this one starts by itself.
  if (std::string problem; socketPath.empty() && platform::PrivateRuntimeFolder(&problem).empty())
    std::fprintf(stderr, "%s: %s; the running instance cannot be reached.\n", kProductName,
                 problem.c_str());
  // Tried before the memory check, since handing over a path opens no windows here. If it fails,
  // this start continues as a separate instance.
  if (const std::string path = ShellHandOverPath(commandLine);
      !path.empty() && instance == platform::TNamedMutex::TOutcome::AlreadyExists && HandedOver(path, socketPath)) {
    StopModules(commandLine);
    return kExitClean;
  }
  if (!EnoughMemory(services)) {
    foundation::ActiveMonitorMessageBox(
        QString::fromStdString(foundation::FormatTranslated(
            "%s requires at least %d MB of memory. Try closing other applications to free memory.", kProductName,
            int(kMinimumMemoryMB))),
        kProductName, foundation::MB_ICONERROR);
    StopModules(commandLine);
    return refused;
  }
  foundation::LoadDebugInfoFlag();
  // Kept in this scope so that it is held while the windows run. A second start with the same
  // "mutex" value ends at once with the clean code and no message.
  platform::TNamedMutex privateMutex;
  if (const auto name = commandLine.Switch("mutex");
      name && privateMutex.Create(*name) == platform::TNamedMutex::TOutcome::AlreadyExists) {
    StopModules(commandLine);
    return kExitClean;
  }
  // Only the start that holds the instance mutex listens for paths; another one runs its windows
  // without listening.
  const int exitCode = RunWindows(commandLine, services, instanceMutex.Held());
  // Statistics still being sent get a moment; the process does not wait longer for them.
  common::StopStatsSenders(std::chrono::seconds(2));
  foundation::DebugTrace("* Tarnowell Exit *");
  StopModules(commandLine);
  return exitCode;
}

}  // namespace app
