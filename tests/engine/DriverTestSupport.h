// Whole runs through the runprofile driver for the engine tests: a profile written into a
// profiles file, the driver started with its output read through a pipe as it comes, and
// the files a run left below a folder.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/profiles/VorpexProfileList.h"
#include "raster/colour/PxICC.h"
#include "tests/engine/EngineTestSupport.h"

extern char** environ;

namespace enginetest {

// What the driver says when a profile needs a step this build lacks.
inline constexpr std::string_view kMissingStep = "Processing step not available in this build";

// THE ONE LIST of the processing steps this build still lacks, as the program names them
// after kMissingStep. A test may skip only when the program says one of these is missing;
// any other such answer fails the test. Remove a step here when it lands.
inline constexpr std::array<std::string_view, 0> kStepsNotBuilt{};

inline bool StepNotBuilt(std::string_view step) {
  return std::find(kStepsNotBuilt.begin(), kStepsNotBuilt.end(), step) != kStepsNotBuilt.end();
}

// The first line of text saying a step is missing, when that step is on the list (the test
// may skip); empty otherwise. A missing step that is not on the list is a test failure.
inline std::string StepNotBuiltIn(std::string_view text) {
  const size_t at = text.find(kMissingStep);
  if (at == std::string_view::npos) return {};
  const size_t end = std::min(text.find('\n', at), text.size());
  const std::string line(text.substr(at, end - at));
  std::string step = line.substr(std::min(line.size(), kMissingStep.size() + 2));  // after ": "
  while (!step.empty() && (step.back() == '\r' || step.back() == '"' || step.back() == ' ')) step.pop_back();
  if (StepNotBuilt(step)) return line;
  ADD_FAILURE() << "the program says a step is missing that this build should have: " << line;
  return {};
}

// Why the driver cannot run here (a tool it or the checks need is missing); empty when it can.
inline std::string WhyDriverCannotRun() {
  if (!HaveTools()) return "ImageMagick or exiftool missing";
  if (!std::filesystem::exists(testsupport::ToolPath("runprofile"))) return "runprofile not built";
  return {};
}

using TProfileEdit = std::function<void(foundation::TVorpexProfile&)>;

// Adds a profile of that name to the profiles file, beside those already there: JPEG outputs
// at quality 85 into destination named by mask, an existing output replaced; then edit
// changes what the caller needs. False when the file could not be written.
inline bool WriteProfile(const std::string& profiles, const std::string& name, const std::string& destination,
                         const std::string& mask, const TProfileEdit& edit = {}) {
  foundation::TVorpexProfileList list(foundation::TProfileListServices{
      {}, {}, [] { return std::string("5.0.0.0"); }, [] { return false; }, {}});
  list.Filename = profiles;
  list.Load();
  foundation::TVorpexProfile& p = list.Add(true);
  p.SetDisplayName(name);
  p.Format = foundation::FM_Jpeg;
  p.Quality = 85;
  p.OverwriteBehavior = foundation::OW_Overwrite;
  p.Destination = destination;
  p.FilenameMask = mask;
  if (edit) edit(p);
  return list.Save(p);
}

// A small metafile whose very wide pen keeps the drawing library of the system decoder busy in
// its child for a long while: a decoder at work when a run is stopped.
inline const std::vector<uint8_t>& SpinningMetafile() {
  static const std::vector<uint8_t> widePen = {
      0xd7, 0xcd, 0xc6, 0x9a, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x01, 0x2c, 0x01, 0x60, 0x00, 0x00, 0x00,
      0x00, 0x00, 0xcd, 0x57, 0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x3c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x02,
      0x2c, 0x01, 0x90, 0x01, 0x08, 0x00, 0x00, 0x00, 0xfa, 0x02, 0xfc, 0xff, 0xe8, 0x03, 0xff, 0x00, 0x00, 0x01,
      0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x1b, 0x04, 0xc8, 0x00, 0xf0, 0x01, 0x01, 0x00, 0x00, 0x00};
  return widePen;
}

// What a finished run printed (standard output and error, as they came) and its exit code.
struct TDriverRun {
  int ExitCode = -1;
  std::string Output;
  bool Has(std::string_view part) const { return Output.find(part) != std::string::npos; }
  // The number after "name: " in the counters block; -1 when absent.
  int64_t Counter(const std::string& name) const {
    const size_t at = Output.rfind("\n" + name + ": ");
    if (at == std::string::npos) return -1;
    return std::strtoll(Output.c_str() + at + name.size() + 3, nullptr, 10);
  }
  // The line saying which step this build lacks, when it is one of kStepsNotBuilt; empty
  // when the run did not say so, and a test failure when it names a step that should exist.
  std::string MissingStep() const { return StepNotBuiltIn(Output); }
};

// One run of the driver with its output read through a pipe as it comes.
class TDriver {
 public:
  // How long a run may take before Finish ends it.
  static constexpr std::chrono::milliseconds kRunLimit{testsupport::kHangLimit};

  // env: "NAME=value" entries that replace the test's own for the driver. program: another
  // program to run the same way (the windowed program's tests), in folder when given.
  explicit TDriver(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& program = {}, const std::string& folder = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string tool = program.empty() ? testsupport::ToolPath("runprofile") : program;
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry = *e;
      const auto replaced = [&](const std::string& mine) {
        return entry.starts_with(std::string_view(mine).substr(0, mine.find('=') + 1));
      };
      if (std::none_of(env.begin(), env.end(), replaced)) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    if (posix_spawn(&fPid, tool.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) fPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    fRead = fds[0];
  }
  ~TDriver() {
    if (fPid > 0) {
      ::kill(fPid, SIGKILL);
      Finish();
    }
    if (fRead >= 0) ::close(fRead);
  }
  TDriver(const TDriver&) = delete;
  TDriver& operator=(const TDriver&) = delete;

  bool Started() const { return fPid > 0; }
  void Signal(int signal) const {
    if (fPid > 0) ::kill(fPid, signal);
  }
  // The processes the run has started and not yet reaped (its decoders at work apart).
  std::vector<pid_t> Children() const { return fPid > 0 ? ChildrenOf(fPid) : std::vector<pid_t>{}; }

  // The processes whose parent is parent, from /proc.
  static std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      const auto [state, ppid] = StateAndParent(pid_t(std::stol(name)));
      if (ppid == parent && state != 'Z') children.push_back(pid_t(std::stol(name)));
    }
    return children;
  }
  // True while the process exists and is not a zombie waiting for its parent.
  static bool Alive(pid_t pid) {
    const char state = StateAndParent(pid).first;
    return state != 0 && state != 'Z' && state != 'X';
  }
  const std::string& Output() const { return fOutput; }

  // Reads until the output holds text from position from on (true), the pipe closes or the
  // time runs out (false). The position after the text goes to end.
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = testsupport::kHangLimit, size_t from = 0,
               size_t* end = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const size_t at = fOutput.find(text, from);
      if (at != std::string::npos) {
        if (end) *end = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds(0) || !ReadSome(int(left.count()))) return false;
    }
  }

  // Reads to the end and waits for the exit; the exit code, or -1 when it did not exit by
  // itself within the limit (it is then killed).
  int Finish(std::chrono::milliseconds limit = kRunLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds(0) || !ReadSome(int(left.count()))) break;
    }
    const pid_t pid = std::exchange(fPid, -1);
    if (pid <= 0) return -1;
    if (!fClosed) ::kill(pid, SIGKILL);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  // The state letter and the parent of a process from /proc/PID/stat ({0, -1} when it is gone).
  static std::pair<char, pid_t> StateAndParent(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return {0, -1};
    // The command name in parentheses may hold spaces and parentheses: the fields follow the last ")".
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) return {0, -1};
    return {line[close + 2], pid_t(std::strtol(line.c_str() + close + 4, nullptr, 10))};
  }

  // Reads what is there within the time; false on none, or once the pipe is closed.
  bool ReadSome(int timeoutMs) {
    if (fRead < 0 || fClosed) return false;
    pollfd p{fRead, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fRead, buffer, sizeof buffer);
    if (n <= 0) {
      fClosed = true;
      return false;
    }
    fOutput.append(buffer, size_t(n));
    return true;
  }

  pid_t fPid = -1;
  int fRead = -1;
  bool fClosed = false;
  std::string fOutput;
};

// Runs the driver to its end.
inline TDriverRun RunDriver(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  TDriver driver(args, env);
  TDriverRun result;
  if (!driver.Started()) return result;
  result.ExitCode = driver.Finish();
  result.Output = driver.Output();
  return result;
}

// A test of whole runs in a scratch folder holding profiles.ini, the sources' folder in/
// (made here) and the outputs' folder out/. Skipped where the driver cannot run.
class TDriverTest : public ::testing::Test {
 protected:
  // mask: how the fixture's profiles name their outputs.
  explicit TDriverTest(std::string mask = "%F") : fMask(std::move(mask)) {}

  void SetUp() override {
    if (const std::string why = WhyDriverCannotRun(); !why.empty()) TW_SKIP_MISSING(why);
    std::filesystem::create_directories(dir.Path() / "in");
  }

  // Writes a profile of that name into the profiles file: JPEG outputs of at most 64 x 64
  // pixels into out/ named by the fixture's mask, unless edit says otherwise.
  void AddProfile(const std::string& name, const TProfileEdit& edit = {}) {
    ASSERT_TRUE(WriteProfile(Profiles(), name, Out(), fMask, [&](foundation::TVorpexProfile& p) {
      p.Width = 64;
      p.Height = 64;
      if (edit) edit(p);
    }));
  }

  std::string Profiles() const { return dir.File("profiles.ini"); }
  std::string In() const { return dir.File("in"); }
  std::string Out() const { return dir.File("out"); }

  testsupport::ScratchDir dir;

 private:
  std::string fMask;
};

// Regular files below a folder, by path relative to it, in name order.
inline std::vector<std::string> PathsBelow(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    if (entry.is_regular_file()) paths.push_back(std::filesystem::relative(entry.path(), folder).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Those files with their bytes.
inline std::map<std::string, std::vector<uint8_t>> FilesBelow(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const std::string& path : PathsBelow(folder)) files[path] = testsupport::ReadFileBytes((folder / path).string());
  return files;
}

// Their paths joined by ",".
inline std::string NamesBelow(const std::filesystem::path& folder) {
  std::string text;
  for (const std::string& path : PathsBelow(folder)) text += (text.empty() ? "" : ",") + path;
  return text;
}

// The program renders CMYK without a profile of its own through its built-in press profile into
// sRGB, with black-point compensation. ImageMagick does the same given these arguments after a
// CMYK picture: the press profile is written into the scratch folder the first time.
inline const char* kScreenProfile = "/usr/share/color/icc/sRGB.icc";

inline std::string PressProfile(const testsupport::ScratchDir& dir) {
  const std::string icc = dir.File("press.icc");
  if (!std::filesystem::exists(icc)) testsupport::WriteFileBytes(icc, raster::PxBuiltInCMYKProfile());
  return icc;
}

inline std::string ThroughPressProfile(const testsupport::ScratchDir& dir) {
  return " -black-point-compensation -profile " + Quote(PressProfile(dir)) + " -profile " + kScreenProfile;
}

}  // namespace enginetest
