// posix_spawn with a bounded wait and optional capture of standard output and error.
#include "platform/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <thread>

#include "platform/UserFolders.h"

// Starts helper programs with posix_spawnp in this process's environment. RunProgram makes an
// optional pipe and passes its read end to WaitForProgram, which drains it to its end and then
// polls for the exit until the deadline. THeldProgram instead keeps the write end of a pipe on the
// program's input, and Stop closes it. Both hand a child that is still running to a detached
// thread, because an ended child that nobody waits for stays a zombie.
extern char** environ;

namespace platform {
namespace {

constexpr size_t kMaxOutput = 1 << 20;

// With WNOHANG, waitpid returns 0 while the child runs, so false covers both that and an error.
// True means the status has been consumed: the pid must not be waited for again.
bool ReapIfExited(pid_t pid, TSpawnResult& result) {
  int status = 0;
  pid_t done = ::waitpid(pid, &status, WNOHANG);
  if (done != pid) return false;
  result.Exited = true;
  // A program killed by a signal keeps ExitCode at -1 although Exited is true.
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  return true;
}

// Reads what the pipe has within the time left; false once it is at its end.
bool DrainPipe(int fd, int timeoutMs, std::string& output) {
  pollfd p{fd, POLLIN, 0};
  int ready = ::poll(&p, 1, timeoutMs);
  if (ready <= 0) return true;
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  // Output past the cap is still read but dropped: left in a full pipe, it would block the
  // program's next write.
  if (output.size() < kMaxOutput) output.append(buffer, std::min(size_t(n), kMaxOutput - output.size()));
  return true;
}

void WaitForProgram(pid_t pid, int readFd, int waitMs, TSpawnResult& result) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(waitMs);
  bool pipeOpen = readFd >= 0;
  for (;;) {
    // While the pipe is open the exit is not checked, so output written just before the program
    // ends is still collected.
    if (!pipeOpen && ReapIfExited(pid, result)) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) break;
    if (pipeOpen)
      pipeOpen = DrainPipe(readFd, int(std::min<long long>(left, 20)), result.Output);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
  }
  if (!ReapIfExited(pid, result)) std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

bool ProgramAvailable(std::string_view name, bool besideProgram) {
  std::error_code ec;
  if (besideProgram && std::filesystem::exists(ProgramFolder() + std::string(name), ec)) return true;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    // An empty entry is skipped: "/usr/bin::/bin" tries /usr/bin, then /bin.
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (!dir.empty() && ::access((std::string(dir) + "/" + std::string(name)).c_str(), X_OK) == 0) return true;
  }
  return false;
}

TSpawnResult RunProgram(const std::vector<std::string>& argv, int waitMs, bool captureOutput, bool captureErrors) {
  TSpawnResult result;
  // Errors share the output's pipe, so asking for them alone captures standard output too.
  captureOutput = captureOutput || captureErrors;
  if (argv.empty()) return result;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (captureOutput) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  if (captureErrors) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go before the wait, or the pipe would never report its
  // end.
  if (captureOutput) ::close(pipeFds[1]);
  if (rc == 0) {
    result.Started = true;
    WaitForProgram(pid, pipeFds[0], waitMs, result);
  }
  if (captureOutput) ::close(pipeFds[0]);
  return result;
}

bool THeldProgram::Start(const std::vector<std::string>& argv) {
  if (Running()) return true;
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on descriptor 0 loses close-on-exec, while both original ends keep it. Without
  // that flag the program would inherit the write end of its own input and never see it close.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (rc != 0) {
    ::close(pipeFds[1]);
    return false;
  }
  fInput = pipeFds[1];
  fPid = pid;
  return true;
}

void THeldProgram::Stop() {
  if (!Running()) return;
  ::close(fInput);
  // Running tests this value, so a second Stop, such as the destructor's, does nothing.
  fInput = -1;
  const pid_t pid = fPid;
  TSpawnResult ignored;
  if (!ReapIfExited(pid, ignored)) std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace platform
