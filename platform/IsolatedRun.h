// Runs third-party decoding we cannot fix in a child process: the work writes its answer into
// a shared memory file; a crash, a hang or a refusal in the child fails only that call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The bounds of one child. The wall-clock limit ends it with SIGKILL. The processor-time share
// (all its threads together, rounded up to whole seconds) lies well under it: a child that
// spins is ended by the system (SIGXCPU) long before the wall clock would end it, however
// loaded the machine; a decoder at work needs a small part of it. The address space may grow by
// AddressSpaceBudget bytes beyond what the child had mapped when it started (0: no limit).
// ReadableFolders: files beneath these may be opened for reading (a drawing library loading its
// fonts); the kernel's Landlock enforces it, and where the kernel lacks it no file opens at all.
struct TIsolationLimits {
  int32_t TimeLimitMs = 20000;
  int32_t CpuTimeLimitMs = 10000;
  int64_t AddressSpaceBudget = int64_t(4) << 30;
  std::vector<std::string> ReadableFolders;
};

// The child's side: its answer, appended piece by piece.
class TIsolatedOutput {
 public:
  explicit TIsolatedOutput(int Fd) : fFd(Fd) {}
  // False when the answer could not be written (the child then fails).
  bool Write(const void* Data, size_t Size);
  bool Write(std::span<const uint8_t> Data) { return Write(Data.data(), Data.size()); }

 private:
  int fFd;
};

// The work a child runs after it dropped its rights: it may compute and write its answer, but
// open no file, create no process and reach no network. True when the answer is complete.
using TIsolatedWork = std::function<bool(TIsolatedOutput& Output)>;

enum class TIsolatedEnd {
  ieAnswered,   // the work returned true and the child exited normally
  ieRefused,    // the work returned false (or threw)
  ieCrashed,    // the child died by a signal (Signal)
  ieTimedOut,   // the wall-clock limit passed and the child was killed
  ieOverCpu,    // the child used up its processor-time share and was ended
  ieCancelled,  // the caller's cancel test answered true and the child was killed
  ieNotStarted  // no child could be made
};

// The child's answer, mapped read-only while this object lives, and the shared blocks the
// child's large allocations lived in (see IsolatedChildBlock).
class TIsolatedResult {
 public:
  TIsolatedEnd End = TIsolatedEnd::ieNotStarted;
  int Signal = 0;  // ieCrashed: the signal that ended the child
  std::span<const uint8_t> Output() const { return fData; }
  // Copies Bytes of the shared blocks from Offset; false when they do not lie wholly within
  // them. The blocks are read, not mapped: the system copies them without touching a page
  // table of this process.
  bool ReadBlocks(int64_t Offset, void* Into, size_t Bytes) const;
  int64_t BlocksSize() const { return fBlocksSize; }

  TIsolatedResult() = default;
  TIsolatedResult(TIsolatedResult&& Other) noexcept;
  TIsolatedResult& operator=(TIsolatedResult&& Other) noexcept;
  ~TIsolatedResult();
  void MapOutput(int Fd);
  // Takes the blocks file over (given back when this result ends); with Readable its bytes
  // may be read.
  void AdoptBlocks(int Fd, bool Readable);

 private:
  void Unmap();
  std::span<const uint8_t> fData;
  void* fMap = nullptr;
  size_t fMapSize = 0;
  int fBlocksFd = -1;          // the blocks file, given back for the next child when this result ends
  int64_t fBlocksSize = 0;     // its readable bytes
};

// Forks a child that runs Work under Limits (address space, CPU time, a seccomp filter, every
// descriptor but its answer closed) and waits for it. Cancelled, when given, is asked every few
// milliseconds; answering true kills the child. No child outlives the call.
TIsolatedResult RunIsolated(const TIsolatedWork& Work, const TIsolationLimits& Limits = {},
                            const std::function<bool()>& Cancelled = {});

// While it lives, every child this thread makes through RunIsolated is also killed at once when
// Cancelled answers true (asked every few milliseconds, beside the caller's own test), so that
// a run that is cancelled never waits for a decoder that was called without a test of its own.
// A child of this thread that CancelIsolatedChildren ends calls CancelledAll (on this thread,
// before RunIsolated returns), so that the work it was part of stops too before it counts a
// decode the signal cut short. Scopes nest; the innermost one is asked.
class TIsolatedCancelScope {
 public:
  explicit TIsolatedCancelScope(std::function<bool()> Cancelled, std::function<void()> CancelledAll = {});
  ~TIsolatedCancelScope();
  TIsolatedCancelScope(const TIsolatedCancelScope&) = delete;
  TIsolatedCancelScope& operator=(const TIsolatedCancelScope&) = delete;

 private:
  std::function<bool()> fCancelled;
  std::function<void()> fCancelledAll;
  const std::function<bool()>* fOuter;
  const std::function<void()>* fOuterAll;
};

// Ends every child of RunIsolated that runs now, on every thread, with all it started (its
// process group): each of those calls ends as cancelled within a few milliseconds. Safe in a
// signal handler (SIGTERM: the program ends without waiting for a decoder).
void CancelIsolatedChildren();

// Why an isolated decode failed, for messages: "the camera-raw decoder crashed (signal 6)",
// "the camera-raw decoder did not finish within 20 s", "the camera-raw decoder used more than
// 10 s of processor time", ... ("" for ieAnswered).
std::string IsolatedFailureText(const TIsolatedResult& Result, std::string_view DecoderName,
                                const TIsolationLimits& Limits = {});

// Whether decoders of third-party libraries run in a child (the default). Fuzz harnesses turn
// it off so that the fuzzer sees the library code; the choice is process-wide.
// In a child isolation is off (what it decodes runs in it) and InIsolatedChild answers true: a
// lock another thread of the parent held when the child was made stays held there for good.
bool DecoderIsolation();
void SetDecoderIsolation(bool On);
bool InIsolatedChild();
// Tests: a function every child runs before it drops its rights (nullptr for none).
void SetIsolatedChildStartHook(void (*Hook)());

// In a child, large allocations (a decoded raster) take their memory from a shared file that
// the parent keeps from child to child: its pages stay in memory, so a child writes a picture
// into pages that are already there instead of faulting in fresh ones, and the parent reads
// the picture from that file instead of a copy in the answer.
// A block of at least Bytes on a 2 MiB boundary, Mapped its length; Fresh when its pages were
// never written (all zero), else it holds what an earlier child left. nullptr outside a child
// or when the file cannot grow.
void* IsolatedChildBlock(size_t Bytes, size_t& Mapped, bool& Fresh);
// Gives such a block back for the child's next allocation; false when Base is not one.
bool IsolatedChildRelease(void* Base);
// Where [Address, Address + Bytes) lies in the shared file (the offset the parent reads it at
// with TIsolatedResult::ReadBlocks), or -1 when it is not within one block of it.
int64_t IsolatedChildBlockOffset(const void* Address, size_t Bytes);
// Closes the shared files kept for later children (when a run ends).
void TrimIsolatedBlocks();
// Bytes held by those kept files.
int64_t IsolatedBlocksKeptBytes();

}  // namespace platform
