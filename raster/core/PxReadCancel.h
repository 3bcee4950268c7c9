// The cancel flag that work on one thread checks (reads of file streams, the codecs'
// row loops): work for a run names the run's flag for as long as it handles one source.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace raster {

// While the scope lives (scopes nest), every read of a file stream on this
// thread checks Flag, and once it is raised the read fails (EReadError), so
// that no long read of a source outlives a cancelled run; the codecs stop
// decoding or encoding at their next row (PxWorkCancelled).
class TPxReadCancelScope {
 public:
  explicit TPxReadCancelScope(const std::atomic<bool>* Flag);
  ~TPxReadCancelScope();
  TPxReadCancelScope(const TPxReadCancelScope&) = delete;
  TPxReadCancelScope& operator=(const TPxReadCancelScope&) = delete;

 private:
  const std::atomic<bool>* fPrevious;
};

// True once the flag of this thread's innermost scope is raised (false without a scope).
bool PxWorkCancelled();
// That flag (nullptr without a scope), for work this thread hands to other threads.
const std::atomic<bool>* PxWorkCancelFlag();

class TPxStream;
// Appends Count bytes read from the stream's position to Bytes (ReadBuffer's errors), a piece
// at a time: the vector grows by what was read, so a large file is not zero-filled before its
// first byte, and work that was cancelled stops before the next piece.
void PxReadStreamInto(TPxStream& Stream, std::vector<uint8_t>& Bytes, int64_t Count);

}  // namespace raster
