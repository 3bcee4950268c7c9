// The cancel flag that reads of file streams on one thread check: work for a
// run names the run's flag for as long as it handles one source.
#pragma once

#include <atomic>

namespace raster {

// While the scope lives (scopes nest), every read of a file stream on this
// thread checks Flag, and once it is raised the read fails (EReadError), so
// that no long read of a source outlives a cancelled run.
class TPxReadCancelScope {
 public:
  explicit TPxReadCancelScope(const std::atomic<bool>* Flag);
  ~TPxReadCancelScope();
  TPxReadCancelScope(const TPxReadCancelScope&) = delete;
  TPxReadCancelScope& operator=(const TPxReadCancelScope&) = delete;

 private:
  const std::atomic<bool>* fPrevious;
};

}  // namespace raster
