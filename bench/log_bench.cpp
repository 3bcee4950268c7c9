// The application log: what adding one line costs the adding thread while the crash log is
// rewritten after every line, saved on that thread or on the save thread, as the session grows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/log/ApplicationLog.h"

using namespace foundation;

namespace {

// Lines already in the session, then the timed lines, each as a worker reports a file.
void BM_AddLineWithCrashLog(benchmark::State& state) {
  const int64_t earlier = state.range(0);
  const bool threadSave = state.range(1) != 0;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tw_log_bench";
  std::filesystem::remove_all(folder);
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  {
    TCustomLog log;
    ConfigureApplicationLog(log, "");
    log.SetThreadSave(true);  // the earlier lines quickly, then the mode measured
    log.Loaded();
    for (int64_t i = 0; i < earlier; ++i) AddLogFmt(LK_INFO, "Processed \"IMG_%d.jpg\" in %d ms", int(i), 42);
    log.SetThreadSave(threadSave);
    int n = 0;
    for (auto _ : state) AddLogFmt(LK_INFO, "Processed \"IMG_%d.jpg\" in %d ms", ++n, 42);
    log.SetThreadSave(false);
    log.Stop();
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AddLineWithCrashLog)
    ->ArgsProduct({{100, 2000, 8000}, {0, 1}})
    ->ArgNames({"lines", "threadsave"})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
