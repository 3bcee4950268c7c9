// The program's entry: module start-up, the hand-over to a running instance, the single
// instance mutex, the memory check, the debug switch, the private mutex, the three windows,
// the message loop and the end with the exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app {

class TfrmMain;

inline constexpr int64_t kMinimumMemoryMB = 80;

struct TEntryServices {
  // Available physical memory in bytes; 0 when it cannot be read (counts as too little).
  std::function<int64_t()> AvailableMemory;
  // Called once the windows exist, before the message loop (tests drive the window here).
  std::function<void(TfrmMain&)> OnMainWindow;
};

// The services of the real program.
TEntryServices DefaultEntryServices();

// Runs the program with its parameters (without its own name) in the QApplication that
// exists; the exit code.
int TarnowellMain(const std::vector<std::string>& params, const TEntryServices& services);

}  // namespace app
