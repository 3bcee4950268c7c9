// Runs helper programs (xdg-open, xdg-mime, systemctl, shutdown) without a shell:
// each argument reaches the program as it is, so no file name is ever interpreted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TSpawnResult {
  bool Started = false;  // the program could be started
  bool Exited = false;   // it ended within the wait
  int ExitCode = -1;     // its exit status when it ended normally
  std::string Output;    // its standard output, when asked for
};

// Starts argv[0] (searched on PATH) with standard input from /dev/null and waits at
// most waitMs for it to end. A program still running then is left to run and reaped
// in the background. With captureOutput its standard output is collected (at most 1 MB), with
// captureErrors its standard error as well, into the same text.
TSpawnResult RunProgram(const std::vector<std::string>& argv, int waitMs, bool captureOutput = false,
                        bool captureErrors = false);

// Whether the program can be started by its name: beside this program (when asked) or as an
// executable file in a folder of PATH.
bool ProgramAvailable(std::string_view name, bool besideProgram);

// A program that runs as long as its standard input stays open (a lock held by a helper):
// Start launches it with a pipe as its input, Stop closes the pipe and reaps it in the
// background. Main thread only.
class THeldProgram {
 public:
  THeldProgram() = default;
  ~THeldProgram() { Stop(); }
  THeldProgram(const THeldProgram&) = delete;
  THeldProgram& operator=(const THeldProgram&) = delete;

  // False when it could not be started (or already runs: then true).
  bool Start(const std::vector<std::string>& argv);
  void Stop();
  bool Running() const { return fInput >= 0; }

 private:
  int fInput = -1;
  int fPid = 0;
};

}  // namespace platform
