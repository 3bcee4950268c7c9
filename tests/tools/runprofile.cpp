// runprofile: runs one profile of a profiles file over files and folders (with their
// sub-folders) through the batch worker, prints the run log and the counters (the peak
// resident memory among them).
//
//   runprofile --profiles FILE --profile NAME [--threads N] [--dest DIR] [--action NAME]
//              [--backup] [--mirror] [--no-system-decoders] [--no-gdip-text]
//              [--answers overwrite:102,quality:101] PATH...
//
// --no-system-decoders turns the run's system decoders (GlobalUseWIC) off, so that
// every source goes through the program's own readers. Text watermarks are drawn as the
// setting GdiPTextRendering says (on by default); --no-gdip-text draws them through the
// 32-bit bitmap path instead.
//
// Exit code: 0 without problems, 1 after errors, 2 after warnings only, 3 for a bad
// command line or a profile that cannot be found.
//
// While the run goes on, SIGINT or SIGTERM cancels it (it still ends with its counters),
// SIGUSR1 pauses it and SIGUSR2 lets it go on. The driver's own lines start with "RUN":
// "RUN<tab>paused at N" and "RUN<tab>resumed at N" (N files counted so far), "RUN<tab>cancelled",
// "RUN<tab>finished" once the run's OnFinished came.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CommandLineRunHost.h"
#include "engine/PicVorpex.h"
#include "foundation/profiles/ProfileEnums.h"
#include "foundation/profiles/VorpexProfileList.h"
#include "foundation/profiles/VorpexSettings.h"
#include "imageio/formats/PxFileFormats.h"
#include "platform/SystemInfo.h"
#include "tests/engine/ImageLibraries.h"

namespace {

namespace fs = std::filesystem;
using namespace foundation;

constexpr int kExitUsage = 3;

// Set by the signal handlers, acted on by the owner thread between its batches of work.
std::atomic<bool> gCancelAsked{false};
std::atomic<int> gPauseAsked{0};  // 1 pause, 2 go on, 0 nothing new

extern "C" void OnCancelSignal(int) { gCancelAsked.store(true); }
extern "C" void OnPauseSignal(int signal) { gPauseAsked.store(signal == SIGUSR1 ? 1 : 2); }

void InstallSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnCancelSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = OnPauseSignal;
  sigaction(SIGUSR1, &action, nullptr);
  sigaction(SIGUSR2, &action, nullptr);
}

// The owner thread's answer to the signals that came since its last look.
void ActOnSignals(engine::TPicVorpex& worker, engine::TCommandLineRunHost& host, bool& cancelled) {
  const int counted = worker.ProcessCount() + worker.ErrorCount() + worker.SkipCount();
  if (const int pause = gPauseAsked.exchange(0); pause != 0 && (pause == 1) != worker.Pause()) {
    worker.SetPause(pause == 1);
    host.WriteLine(std::string("RUN\t") + (pause == 1 ? "paused" : "resumed") + " at " + std::to_string(counted));
  }
  if (gCancelAsked.load() && !cancelled) {
    cancelled = true;
    worker.Cancel();
    host.WriteLine("RUN\tcancelled");
  }
}
constexpr std::string_view kSameFolder = "<original>";

struct TOptions {
  std::string ProfilesFile, ProfileName, Dest, Action;
  std::optional<int> Threads;
  bool Backup = false;
  bool Mirror = false;  // outputs keep the sources' sub-folders below their common root
  bool SystemDecoders = true;
  bool GdipText = true;
  engine::TRunAnswers Answers;
  std::vector<std::string> Paths;
};

int Usage(const std::string& why) {
  std::cerr << "runprofile: " << why << "\n"
            << "usage: runprofile --profiles FILE --profile NAME [--threads N] [--dest DIR] [--action NAME]\n"
            << "                  [--backup] [--mirror] [--no-system-decoders] [--no-gdip-text]\n"
            << "                  [--answers overwrite:102,quality:101] PATH...\n";
  return kExitUsage;
}

std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The options; an empty text on success, else why the command line is wrong.
std::string ParseOptions(int argc, char** argv, TOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--backup") {
      o.Backup = true;
    } else if (arg == "--mirror") {
      o.Mirror = true;
    } else if (arg == "--no-system-decoders") {
      o.SystemDecoders = false;
    } else if (arg == "--no-gdip-text") {
      o.GdipText = false;
    } else if (!arg.starts_with("--")) {
      o.Paths.emplace_back(arg);
    } else if (!hasValue) {
      return std::string(arg) + " needs a value";
    } else if (arg == "--profiles") {
      o.ProfilesFile = argv[++i];
    } else if (arg == "--profile") {
      o.ProfileName = argv[++i];
    } else if (arg == "--dest") {
      o.Dest = argv[++i];
    } else if (arg == "--action") {
      o.Action = argv[++i];
    } else if (arg == "--threads") {
      o.Threads = ParseInt(argv[++i]);
      if (!o.Threads || *o.Threads < 0) return "--threads needs a number of 0 or more";
    } else if (arg == "--answers") {
      const auto answers = engine::ParseRunAnswers(argv[++i]);
      if (!answers) return "--answers needs overwrite:N,quality:N";
      o.Answers = *answers;
    } else {
      return "unknown option " + std::string(arg);
    }
  }
  if (o.ProfilesFile.empty() || o.ProfileName.empty()) return "--profiles and --profile are needed";
  if (o.Paths.empty()) return "no file or folder given";
  return {};
}

std::optional<E_Action> ParseAction(const std::string& name) {
  if (auto action = NameToEnum<E_Action>(name)) return action;
  return NameToEnum<E_Action>("AC_" + name);
}

// Files as given; folders with every readable image below them, in name order.
std::vector<std::string> CollectFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      files.push_back(fs::absolute(path, ec).string());
      continue;
    }
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(path, ec))
      if (entry.is_regular_file(ec) && imageio::IsReadableExtension(entry.path().string()))
        found.push_back(fs::absolute(entry.path(), ec).string());
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

void ConfigureWorker(engine::TPicVorpex& worker, TVorpexProfile& profile, const TOptions& o) {
  const TSettingsFields defaults;
  worker.Files = CollectFiles(o.Paths);
  worker.Profile = &profile;
  worker.BackupOnOverwrite = o.Backup;
  worker.RecreateFolderStruct = o.Mirror;
  worker.Multithread = defaults.Multithread;
  worker.Threads = o.Threads.value_or(defaults.Threads);
  worker.ReplacementColor = defaults.ReplacementColor;
  worker.GlobalUseWIC = defaults.UseWIC && o.SystemDecoders;
  worker.UseGdiPTextRenderer = defaults.GdiPTextRendering && o.GdipText;
  worker.Action = profile.Action;
  if (!o.Dest.empty()) profile.Destination = o.Dest;
  worker.SamePath = profile.Destination.empty() || profile.Destination == kSameFolder;
  if (worker.SamePath && !worker.Files.empty())
    worker.OutputPath = fs::path(worker.Files.front()).parent_path().string();
  else
    worker.OutputPath = profile.Destination;
}

int ExitCode(const engine::TPicVorpex& worker) {
  if (worker.ErrorCount() > 0 || worker.Errors()) return 1;
  return worker.Warnings() ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  if (const std::string why = ParseOptions(argc, argv, o); !why.empty()) return Usage(why);

  // A profile without a renaming mask gets the one the main window gives new profiles.
  SetProfileDefaultMask("%F (Copy)");
  TVorpexProfileList profiles;
  profiles.Filename = o.ProfilesFile;
  profiles.Load();
  TVorpexProfile* found = profiles.GetProfileByName(o.ProfileName);
  if (found == nullptr) return Usage("no profile named \"" + o.ProfileName + "\" in " + o.ProfilesFile);
  TVorpexProfile profile;
  profile.Assign(found);
  if (!o.Action.empty()) {
    const auto action = ParseAction(o.Action);
    if (!action) return Usage("unknown action " + o.Action);
    profile.Action = *action;
  }

  enginetest::StartImageLibraries();
  InstallSignalHandlers();
  engine::TCommandLineRunHost host(o.Answers, &std::cout);
  bool finished = false, cancelled = false;
  {
    engine::TPicVorpex worker(host);
    ConfigureWorker(worker, profile, o);
    worker.OnFinished = [&finished, &host](engine::TPicVorpex&) {
      finished = true;
      host.WriteLine("RUN\tfinished");
    };
    worker.Resume();
    host.RunUntil([&] {
      if (!finished) ActOnSignals(worker, host, cancelled);
      return finished;
    });
    std::cout << "processed: " << worker.ProcessCount() << "\n"
              << "errors: " << worker.ErrorCount() << "\n"
              << "skipped: " << worker.SkipCount() << "\n"
              << "warnings: " << (worker.Warnings() ? "yes" : "no") << "\n"
              << "space before: " << worker.SpaceBefore() << "\n"
              << "space after: " << worker.SpaceAfter() << "\n"
              << "peak resident: " << platform::ProcessMemoryValue("VmHWM") << "\n";
    return ExitCode(worker);
  }
}
