// A child per call: fork, limits, every descriptor but the answer closed, a seccomp filter,
// the work, _exit. The parent waits on a process descriptor with a wall-clock bound.
#include "platform/IsolatedRun.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/OutputFile.h"
#include "platform/SystemInfo.h"

namespace platform {

namespace {

std::atomic<bool> gIsolation{true};
bool gInChild = false;
// One fork at a time: forks from several threads at once leave the memory checkers of test
// builds with their own locks taken in the child.
std::mutex gForkLock;
void (*gStartHook)() = nullptr;
// Raised by CancelIsolatedChildren (also from a signal handler): every child made before ends.
std::atomic<uint64_t> gCancelAllEpoch{0};

// The innermost TIsolatedCancelScope's tests of this thread (nullptr: none).
thread_local const std::function<bool()>* tScopeCancelled = nullptr;
thread_local const std::function<void()>* tScopeCancelledAll = nullptr;
static_assert(std::atomic<uint64_t>::is_always_lock_free);

constexpr int kPollStepMs = 20;  // how often the cancel test is asked
// A child that has used no processor time for this long is waiting for a lock that another
// thread held when the child was made (a memory checker's allocator, whose locks a fork does
// not take) and will wait for ever: it is made again, at most kAttempts times in all. A decoder
// at work keeps a processor busy; a stuck one sleeps.
constexpr int kStallMs = 3000;
constexpr int kStallPollMs = 250;
constexpr int kAttempts = 3;
constexpr int kExitRefused = 3;
constexpr size_t kHugePage = size_t(2) << 20;
constexpr int64_t kMaxKept = int64_t(1) << 30;

// ---- the shared blocks file ---------------------------------------------------------------
// The parent keeps the blocks files of finished children for the next ones: their pages are in
// memory already. Taken and given back under gKeptLock, which no child ever takes.

std::mutex gKeptLock;
std::vector<int> gKept;  // the longest idle first
int64_t gKeptBytes = 0;

int64_t FileSize(int Fd) {
  struct stat st {};
  return fstat(Fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// The most kept bytes: an eighth of the physical memory, at most 1 GiB.
int64_t KeptCap() {
  static const int64_t cap = std::min(kMaxKept, TotalPhysicalMemory() / 8);
  return cap;
}

int TakeBlocksFile() {
  {
    std::lock_guard lock(gKeptLock);
    if (!gKept.empty()) {
      const int fd = gKept.back();
      gKept.pop_back();
      gKeptBytes -= std::max<int64_t>(FileSize(fd), 0);
      return fd;
    }
  }
  return memfd_create("tw-blocks", MFD_CLOEXEC);
}

void GiveBackBlocksFile(int Fd) {
  if (Fd < 0) return;
  const int64_t size = FileSize(Fd);
  if (size <= 0 || size > KeptCap()) {
    close(Fd);
    return;
  }
  std::vector<int> evicted;
  {
    std::lock_guard lock(gKeptLock);
    size_t drop = 0;
    while (gKeptBytes + size > KeptCap() && drop < gKept.size()) gKeptBytes -= std::max<int64_t>(FileSize(gKept[drop++]), 0);
    evicted.assign(gKept.begin(), gKept.begin() + ptrdiff_t(drop));
    gKept.erase(gKept.begin(), gKept.begin() + ptrdiff_t(drop));
    gKept.push_back(Fd);
    gKeptBytes += size;
  }
  for (int fd : evicted) close(fd);
}

// The child's side: blocks carved from the file in 2 MiB steps, kept mapped for the child's
// later allocations. Only a child touches these (its lock was never taken in the parent).
struct TChildBlock {
  int64_t Offset;
  size_t Length;
  uint8_t* Base;
  bool InUse;
  bool Written;
};
std::mutex gChildLock;
int gChildBlocksFd = -1;
int64_t gChildInherited = 0;  // the file's size when the child started: bytes below it are old
int64_t gChildEnd = 0;        // where the next new block starts
std::vector<TChildBlock> gChildBlocks;

// ---- the child ----------------------------------------------------------------------------

// The bytes the process has mapped now (first field of /proc/self/statm, in pages).
int64_t MappedBytes() {
  FILE* f = std::fopen("/proc/self/statm", "re");
  if (f == nullptr) return 0;
  long long pages = 0;
  const bool read = std::fscanf(f, "%lld", &pages) == 1;
  std::fclose(f);
  return read ? pages * int64_t(sysconf(_SC_PAGESIZE)) : 0;
}

void SetLimit(int Resource, rlim_t Soft, rlim_t Hard) {
  const rlimit limit{Soft, Hard};
  setrlimit(Resource, &limit);
}

// The processor-time share in whole seconds, at least one.
rlim_t CpuSeconds(const TIsolationLimits& Limits) { return rlim_t(std::max(Limits.CpuTimeLimitMs, 1) + 999) / 1000; }

void LimitResources(const TIsolationLimits& Limits) {
  SetLimit(RLIMIT_CORE, 0, 0);  // a crash leaves no core file
  // Past the soft limit SIGXCPU ends the child; the hard limit a second later kills it for good.
  const rlim_t seconds = CpuSeconds(Limits);
  SetLimit(RLIMIT_CPU, seconds, seconds + 1);
  if (Limits.AddressSpaceBudget > 0) {
    const rlim_t bytes = rlim_t(MappedBytes() + Limits.AddressSpaceBudget);
    SetLimit(RLIMIT_AS, bytes, bytes);
  }
}

// Default actions for the signals a crash raises: a crash handler of the parent must not report
// the child's crash as its own, and the parent learns the signal from the exit status.
void PlainSignals() {
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU, SIGPIPE})
    signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Closes every descriptor but the standard ones and those kept (-1 for none).
void CloseOthers(std::array<int, 2> Keep) {
  std::sort(Keep.begin(), Keep.end());
  unsigned from = 3;
  for (int keep : Keep) {
    if (keep < int(from)) continue;
    if (unsigned(keep) > from) syscall(SYS_close_range, from, unsigned(keep - 1), 0u);
    from = unsigned(keep) + 1;
  }
  syscall(SYS_close_range, from, ~0u, 0u);
}

// Landlock: reading beneath Folders only, no writing, creating or removing anywhere. False when
// the kernel cannot (the seccomp filter then lets no file be opened).
bool LimitReadsTo(const std::vector<std::string>& Folders) {
  constexpr uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = kRead | LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                           LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                           LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                           LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                           LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return false;
  for (const std::string& folder : Folders) {
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = kRead;
    beneath.parent_fd = open(folder.c_str(), O_PATH | O_CLOEXEC);
    if (beneath.parent_fd < 0) continue;
    syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    close(beneath.parent_fd);
  }
  const bool limited = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return limited;
}

// The filter: memory, reads and writes on open descriptors, time, threads of its own (a decoder
// may parallelise), signals to itself, pipes within itself (checkers of memory use them), exit,
// and with ReadFiles opening files for reading. Everything else, opening files otherwise and
// sockets included, fails with EPERM.
bool DropRights(bool ReadFiles) {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (ctx == nullptr) return false;
  // The filter guards the system, not secrets inside the child: the store-bypass mitigation some
  // kernels switch on with a filter would only slow the decoder down.
  // Where the kernel lacks the choice the filter loads as it is.
  (void)seccomp_attr_set(ctx, SCMP_FLTATR_CTL_SSB, 1);
  bool ok = true;
  auto allow = [&](int call) { ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0; };
  for (int call : {SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(pread64),
                   SCMP_SYS(pwrite64), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(close), SCMP_SYS(ftruncate),
                   SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(brk),
                   SCMP_SYS(madvise), SCMP_SYS(futex), SCMP_SYS(exit), SCMP_SYS(exit_group),
                   SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
                   SCMP_SYS(sigaltstack), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
                   SCMP_SYS(gettimeofday), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(getpid),
                   SCMP_SYS(gettid), SCMP_SYS(getrandom), SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity),
                   SCMP_SYS(getrlimit), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(pipe2)})
    allow(call);
  const scmp_datum_t self = scmp_datum_t(getpid());
  const scmp_datum_t emptyPath = AT_EMPTY_PATH, thread = CLONE_THREAD;
  // fstat of an open descriptor only, signals only to this process, limits only read, new
  // threads only (no processes).
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1,
                              SCMP_A3(SCMP_CMP_MASKED_EQ, emptyPath, emptyPath)) == 0;
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self)) == 0;
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_EQ, self)) == 0;
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0),
                              SCMP_A2(SCMP_CMP_EQ, 0)) == 0;
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                              SCMP_A0(SCMP_CMP_MASKED_EQ, thread, thread)) == 0;
  if (ReadFiles) {
    // Opening for reading only; Landlock decides where.
    const scmp_datum_t mode = O_ACCMODE | O_CREAT | O_TRUNC, readOnly = O_RDONLY;
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                                SCMP_A2(SCMP_CMP_MASKED_EQ, mode, readOnly)) == 0;
    allow(SCMP_SYS(newfstatat));
    allow(SCMP_SYS(getdents64));
  }
  // clone3's flags lie behind a pointer: answering "not there" makes the C library use clone.
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
  ok = ok && seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  return ok;
}

[[noreturn]] void ChildMain(int Fd, int BlocksFd, const TIsolatedWork& Work, const TIsolationLimits& Limits) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A group of its own: whatever it starts ends with it.
  setpgid(0, 0);
  gInChild = true;
  SetDecoderIsolation(false);
  PlainSignals();
  CloseOthers({Fd, BlocksFd});
  gChildBlocksFd = BlocksFd;
  gChildInherited = BlocksFd >= 0 ? std::max<int64_t>(FileSize(BlocksFd), 0) : 0;
  LimitResources(Limits);
  if (gStartHook != nullptr) gStartHook();
  bool answered = false;
  const bool readFiles = !Limits.ReadableFolders.empty() && LimitReadsTo(Limits.ReadableFolders);
  if (DropRights(readFiles)) {
    try {
      TIsolatedOutput output(Fd);
      answered = Work(output);
    } catch (...) {
      answered = false;
    }
  }
  _exit(answered ? 0 : kExitRefused);
}

// ---- the parent ---------------------------------------------------------------------------

// A read-only mapping of a child's file, populated at once (it is read whole, and one call maps
// its pages far faster than a fault per page), which children made by other threads never
// inherit: mapped and marked while no fork can happen.
void* MapUnforked(size_t Size, int Flags, int Fd) {
  std::lock_guard lock(gForkLock);
  void* map = mmap(nullptr, Size, PROT_READ, Flags | MAP_POPULATE, Fd, 0);
  if (map == MAP_FAILED) return nullptr;
  madvise(map, Size, MADV_DONTFORK);
  return map;
}

int OpenProcess(pid_t Pid) { return int(syscall(SYS_pidfd_open, Pid, 0)); }

// The processor time a child has used, in clock ticks (all its threads); -1 when unknown.
int64_t ProcessorTicks(pid_t Pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(Pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  // After the name in parentheses: state, then ten fields, then user and system time.
  const char* at = std::strrchr(text, ')');
  long long user = 0, system = 0;
  if (at == nullptr ||
      std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &user, &system) != 2)
    return -1;
  return user + system;
}

// Waits until the child ends, the time is up or the caller cancels. The child is reaped in
// every case; Status and Usage hold its wait status and its resource use when it ended by
// itself. With Retry, a child that used no processor time for kStallMs is killed and Stalled set.
TIsolatedEnd AwaitChild(pid_t Pid, bool Retry, const TIsolationLimits& Limits, const std::function<bool()>& Cancelled,
                        int& Status, rusage& Usage, bool& Stalled) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(Limits.TimeLimitMs, 0));
  const int pidfd = OpenProcess(Pid);
  const uint64_t epoch = gCancelAllEpoch.load();
  TIsolatedEnd end = TIsolatedEnd::ieAnswered;
  int64_t ticks = -1;
  Clock::time_point lastProgress = Clock::now();
  Stalled = false;
  for (;;) {
    if (wait4(Pid, &Status, WNOHANG, &Usage) == Pid) break;
    const Clock::time_point now = Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    if (Retry) {
      const int64_t used = ProcessorTicks(Pid);
      if (used != ticks || used < 0) lastProgress = now;
      ticks = used;
      Stalled = now - lastProgress >= std::chrono::milliseconds(kStallMs);
    }
    if (left <= 0) {
      end = TIsolatedEnd::ieTimedOut;
    } else if (gCancelAllEpoch.load() != epoch) {
      end = TIsolatedEnd::ieCancelled;
      if (tScopeCancelledAll != nullptr && *tScopeCancelledAll) (*tScopeCancelledAll)();
    } else if (Cancelled && Cancelled()) {
      end = TIsolatedEnd::ieCancelled;
    }
    if (end != TIsolatedEnd::ieAnswered || Stalled) {
      Stalled = Stalled && end == TIsolatedEnd::ieAnswered;
      kill(-Pid, SIGKILL);
      kill(Pid, SIGKILL);
      while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    long long step = std::min<long long>(left, kPollStepMs);
    if (Retry) step = std::min<long long>(step, kStallPollMs);
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, int(step));
    } else {
      usleep(useconds_t(std::min<long long>(step, 2) * 1000));
    }
  }
  if (pidfd >= 0) close(pidfd);
  return end;
}

}  // namespace

bool TIsolatedOutput::Write(const void* Data, size_t Size) {
  return WriteFully(fFd, {static_cast<const uint8_t*>(Data), Size});
}

TIsolatedResult::TIsolatedResult(TIsolatedResult&& Other) noexcept { *this = std::move(Other); }

TIsolatedResult& TIsolatedResult::operator=(TIsolatedResult&& Other) noexcept {
  if (this == &Other) return *this;
  Unmap();
  End = Other.End;
  Signal = Other.Signal;
  fData = std::exchange(Other.fData, {});
  fMap = std::exchange(Other.fMap, nullptr);
  fMapSize = std::exchange(Other.fMapSize, 0);
  fBlocksFd = std::exchange(Other.fBlocksFd, -1);
  fBlocksSize = std::exchange(Other.fBlocksSize, 0);
  return *this;
}

TIsolatedResult::~TIsolatedResult() { Unmap(); }

void TIsolatedResult::Unmap() {
  if (fMap != nullptr) munmap(fMap, fMapSize);
  fMap = nullptr;
  fMapSize = 0;
  fData = {};
  fBlocksSize = 0;
  GiveBackBlocksFile(std::exchange(fBlocksFd, -1));
}

void TIsolatedResult::MapOutput(int Fd) {
  Unmap();
  struct stat st {};
  if (fstat(Fd, &st) != 0 || st.st_size <= 0) return;
  void* map = MapUnforked(size_t(st.st_size), MAP_PRIVATE, Fd);
  if (map == nullptr) return;
  fMap = map;
  fMapSize = size_t(st.st_size);
  fData = {static_cast<const uint8_t*>(map), fMapSize};
}

void TIsolatedResult::AdoptBlocks(int Fd, bool Readable) {
  GiveBackBlocksFile(std::exchange(fBlocksFd, Fd));
  fBlocksSize = Readable && Fd >= 0 ? std::max<int64_t>(FileSize(Fd), 0) : 0;
}

bool TIsolatedResult::ReadBlocks(int64_t Offset, void* Into, size_t Bytes) const {
  if (Offset < 0 || Offset > fBlocksSize || Bytes > uint64_t(fBlocksSize - Offset)) return false;
  auto* p = static_cast<uint8_t*>(Into);
  while (Bytes > 0) {
    const ssize_t n = pread(fBlocksFd, p, Bytes, Offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    Offset += n;
    Bytes -= size_t(n);
  }
  return true;
}

TIsolatedCancelScope::TIsolatedCancelScope(std::function<bool()> Cancelled, std::function<void()> CancelledAll)
    : fCancelled(std::move(Cancelled)),
      fCancelledAll(std::move(CancelledAll)),
      fOuter(tScopeCancelled),
      fOuterAll(tScopeCancelledAll) {
  tScopeCancelled = &fCancelled;
  tScopeCancelledAll = &fCancelledAll;
}

TIsolatedCancelScope::~TIsolatedCancelScope() {
  tScopeCancelled = fOuter;
  tScopeCancelledAll = fOuterAll;
}

TIsolatedResult RunIsolated(const TIsolatedWork& Work, const TIsolationLimits& Limits,
                            const std::function<bool()>& CallerCancelled) {
  const std::function<bool()>* scope = tScopeCancelled;
  std::function<bool()> Cancelled = CallerCancelled;
  if (scope != nullptr && *scope)
    Cancelled = [&CallerCancelled, scope] { return (CallerCancelled && CallerCancelled()) || (*scope)(); };
  TIsolatedResult result;
  const int fd = memfd_create("tw-isolated", MFD_CLOEXEC);
  if (fd < 0) return result;
  const int blocksFd = TakeBlocksFile();
  int status = 0;
  rusage usage{};
  for (int attempt = 1;; ++attempt) {
    pid_t pid = -1;
    {
      std::lock_guard lock(gForkLock);
      pid = fork();
    }
    if (pid == 0) ChildMain(fd, blocksFd, Work, Limits);
    if (pid > 0) setpgid(pid, pid);  // also here, so that the group is there before any kill
    if (pid < 0) {
      close(fd);
      GiveBackBlocksFile(blocksFd);
      return result;
    }
    bool stalled = false;
    result.End = AwaitChild(pid, attempt < kAttempts, Limits, Cancelled, status, usage, stalled);
    if (!stalled) break;
    // Whatever the stuck child wrote goes with it.
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) break;
  }
  if (result.End == TIsolatedEnd::ieAnswered) {
    if (WIFSIGNALED(status)) {
      result.Signal = WTERMSIG(status);
      // SIGXCPU at the soft limit, SIGKILL at the hard one when the child held SIGXCPU off.
      const int64_t usedMs = int64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
      const bool overCpu = result.Signal == SIGXCPU ||
                           (result.Signal == SIGKILL && usedMs >= int64_t(CpuSeconds(Limits)) * 1000);
      result.End = overCpu ? TIsolatedEnd::ieOverCpu : TIsolatedEnd::ieCrashed;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      result.End = TIsolatedEnd::ieRefused;
    } else {
      result.MapOutput(fd);
    }
  }
  result.AdoptBlocks(blocksFd, result.End == TIsolatedEnd::ieAnswered);
  close(fd);
  return result;
}

std::string IsolatedFailureText(const TIsolatedResult& Result, std::string_view DecoderName,
                                const TIsolationLimits& Limits) {
  const std::string name = "the " + std::string(DecoderName) + " decoder";
  switch (Result.End) {
    case TIsolatedEnd::ieAnswered: return {};
    case TIsolatedEnd::ieRefused: return name + " could not read the file";
    case TIsolatedEnd::ieCrashed: return name + " crashed (signal " + std::to_string(Result.Signal) + ")";
    case TIsolatedEnd::ieTimedOut:
      return name + " did not finish within " + std::to_string((Limits.TimeLimitMs + 999) / 1000) + " s";
    case TIsolatedEnd::ieOverCpu:
      return name + " used more than " + std::to_string(CpuSeconds(Limits)) + " s of processor time";
    case TIsolatedEnd::ieCancelled: return name + " was cancelled";
    case TIsolatedEnd::ieNotStarted: break;
  }
  return name + " could not be started";
}

bool DecoderIsolation() { return gIsolation.load(std::memory_order_relaxed); }
void SetDecoderIsolation(bool On) { gIsolation.store(On, std::memory_order_relaxed); }
bool InIsolatedChild() { return gInChild; }
void SetIsolatedChildStartHook(void (*Hook)()) { gStartHook = Hook; }

void CancelIsolatedChildren() { gCancelAllEpoch.fetch_add(1); }

void* IsolatedChildBlock(size_t Bytes, size_t& Mapped, bool& Fresh) {
  if (!gInChild || gChildBlocksFd < 0 || Bytes == 0 || Bytes > size_t(INT64_MAX / 2)) return nullptr;
  const size_t length = (Bytes + kHugePage - 1) & ~(kHugePage - 1);
  std::lock_guard lock(gChildLock);
  TChildBlock* best = nullptr;
  for (TChildBlock& b : gChildBlocks)
    if (!b.InUse && b.Length >= length && (best == nullptr || b.Length < best->Length)) best = &b;
  if (best == nullptr) {
    const int64_t offset = gChildEnd;
    const int64_t end = offset + int64_t(length);
    if (end > FileSize(gChildBlocksFd) && ftruncate(gChildBlocksFd, end) != 0) return nullptr;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, gChildBlocksFd, offset);
    if (base == MAP_FAILED) return nullptr;
    gChildEnd = end;
    gChildBlocks.push_back({offset, length, static_cast<uint8_t*>(base), false, offset < gChildInherited});
    best = &gChildBlocks.back();
  }
  best->InUse = true;
  Mapped = best->Length;
  Fresh = !best->Written;
  best->Written = true;
  return best->Base;
}

bool IsolatedChildRelease(void* Base) {
  if (!gInChild) return false;
  std::lock_guard lock(gChildLock);
  for (TChildBlock& b : gChildBlocks)
    if (b.Base == Base) {
      b.InUse = false;
      return true;
    }
  return false;
}

int64_t IsolatedChildBlockOffset(const void* Address, size_t Bytes) {
  if (!gInChild) return -1;
  const auto* p = static_cast<const uint8_t*>(Address);
  std::lock_guard lock(gChildLock);
  for (const TChildBlock& b : gChildBlocks)
    if (p >= b.Base && p <= b.Base + b.Length && Bytes <= size_t(b.Base + b.Length - p)) return b.Offset + (p - b.Base);
  return -1;
}

void TrimIsolatedBlocks() {
  std::vector<int> kept;
  {
    std::lock_guard lock(gKeptLock);
    kept.swap(gKept);
    gKeptBytes = 0;
  }
  for (int fd : kept) close(fd);
}

int64_t IsolatedBlocksKeptBytes() {
  std::lock_guard lock(gKeptLock);
  return gKeptBytes;
}

}  // namespace platform
