// The crash reporter. Inside a signal handler only async-signal-safe calls are made: open,
// write, close, stat, read, getdents64, time and sigaction; the texts come from fixed
// buffers filled ahead by SetCrashPage, two of them so that a crash never reads a half-made one.
// The files in work and the log lines lie in fixed tables too, each entry guarded by an
// atomic mark, so the handler reads them without a lock.
#include "platform/CrashHandler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

namespace platform {
namespace {

// Turns a crash or a handed-over exception into one text report. SetCrashPage fills the page not
// in use and then publishes its index in gCurrent; OnFatalSignal, OnTerminate and ReportException
// all lead to WriteReport, which reads that page along with the gWork and gLogLines tables that
// TCrashFileInWork and NoteCrashLogLine fill. WriteReport gives false while no page is published,
// so SetCrashPage must come first. InstallCrashHandler sets the signal stack of its own calling
// thread only; other threads get theirs from KeepThreadCrashStack.
constexpr size_t kPathMax = 4096;
constexpr size_t kTitleMax = 256;
constexpr size_t kWordsMax = 2048;
constexpr size_t kDataMax = 16384;
constexpr size_t kAttachMax = 4;
// The report writer nests calls that each hold buffers of 4096 bytes on this stack, so new local
// buffers there must be weighed against this size.
constexpr size_t kAltStackSize = 128 * 1024;
constexpr size_t kWorkSlots = 64;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Runs parallel to kSignals: OnFatalSignal takes the name at the signal's index, so both lists
// must change together.
constexpr const char* kSignalNames[] = {"SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Flat arrays only, so the handler reads a page without allocating. Attach and TodayOnly share an
// index, and only their first AttachCount entries are valid.
struct TFixedPage {
  char Report[kPathMax];
  char Title[kTitleMax];
  char Heading[kWordsMax];
  char Closing[kWordsMax];
  char Data[kDataMax];
  char Attach[kAttachMax][kPathMax];
  bool TodayOnly[kAttachMax];
  size_t AttachCount;
  long UtcOffset;
};

TFixedPage gPages[2];
std::atomic<int> gCurrent{-1};            // the published page; -1 before the first
std::atomic<bool> gFatalReported{false};  // a fatal report was written: the process ends
alignas(16) char gAltStack[kAltStackSize];
bool gInstalled = false;
// What InstallCrashHandler replaced, by index of kSignals, for UninstallCrashHandler to put back.
struct sigaction gOldActions[kSignalCount];
stack_t gOldStack;
std::terminate_handler gOldTerminate = nullptr;

// A file in work: Tid 0 free, kClaimed while the path is copied in, else the thread's id.
constexpr long kClaimed = -1;
struct TWorkSlot {
  std::atomic<long> Tid{0};
  char Path[kPathMax];
};
TWorkSlot gWork[kWorkSlots];

// A log line: Seq is its number + 1 once written, 0 while it is being written.
struct TLogSlot {
  std::atomic<uint64_t> Seq{0};
  char Text[kCrashLogLineMax];
};
TLogSlot gLogLines[kCrashLogLines];
std::atomic<uint64_t> gLogNext{0};

// The kernel's thread ids are positive, which leaves 0 and kClaimed free as marks in
// TWorkSlot::Tid.
long ThreadId() { return long(::syscall(SYS_gettid)); }

// Cuts the text at size - 1 bytes and ends it with a zero byte; size must be at least 1. The text
// itself needs no terminator.
void CopyText(char* target, size_t size, std::string_view text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

// Output through a small buffer and write(2), retried on interruption and partial writes.
class TOut {
 public:
  explicit TOut(int fd) : fFd(fd) {}
  ~TOut() { Flush(); }
  void Put(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      if (fUsed == sizeof fBuffer) Flush();
      fBuffer[fUsed++] = text[i];
    }
  }
  void Str(const char* text) { Put(text, std::strlen(text)); }
  // Collects the digits from the lowest up and puts them out backwards, padded with zeros: Num(5,
  // 2) gives "05". The width must not exceed the 24 places of digits.
  void Num(unsigned long long value, int width = 0) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = char('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (; n < width; ++n) digits[n] = '0';
    while (n > 0) Put(&digits[--n], 1);
  }
  void Hex(uintptr_t value) {
    char digits[2 * sizeof value];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[value & 15];
      value >>= 4;
    } while (value != 0);
    Str("0x");
    while (n > 0) Put(&digits[--n], 1);
  }
  bool Ok() const { return fOk; }
  // After a failed write the rest of the buffer is dropped and fOk stays false for good, so
  // callers can go on writing and ask Ok once at the end.
  void Flush() {
    size_t done = 0;
    while (done < fUsed) {
      const ssize_t n = ::write(fFd, fBuffer + done, fUsed - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fOk = false;
        break;
      }
      done += size_t(n);
    }
    fUsed = 0;
  }

 private:
  int fFd;
  char fBuffer[512];
  size_t fUsed = 0;
  bool fOk = true;
};

// Rounds towards minus infinity, where plain division rounds towards zero: FloorDiv(-1, 86400) is
// -1, so a time just before 1970 falls on the day before.
long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// "yyyy-mm-dd hh:nn:ss" of a local time given as seconds (the civil-from-days algorithm).
void PutTime(TOut& out, long long local) {
  const long long days = FloorDiv(local, 86400);
  const long long seconds = local - days * 86400;
  // Counts days from 1 March of year 0, so a leap day ends its year. For local = 951782400: days
  // 11016, z 730484, era 4, doe 146096, yoe 399, doy 365, mp 11, which gives day 29, month 2 and
  // year 399 + 1600 + 1 = 2000.
  const long long z = days + 719468;
  const long long era = FloorDiv(z, 146097);
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2);
  out.Num((unsigned long long)std::max(0LL, year), 4);
  out.Str("-");
  out.Num((unsigned long long)month, 2);
  out.Str("-");
  out.Num((unsigned long long)day, 2);
  out.Str(" ");
  out.Num((unsigned long long)(seconds / 3600), 2);
  out.Str(":");
  out.Num((unsigned long long)(seconds / 60 % 60), 2);
  out.Str(":");
  out.Num((unsigned long long)(seconds % 60), 2);
}

// Entries of /proc/self/fd, less the descriptor that reads them; -1 when unknown.
long CountOpenFiles() {
  const int fd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  alignas(8) char buffer[4096];
  long count = 0;
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) break;
    // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
    for (long at = 0; at + 19 < got;) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      if (length == 0) break;
      // Leaves out the entries "." and "..".
      if (buffer[at + 19] != '.') ++count;
      at += length;
    }
  }
  ::close(fd);
  // If no entry could be read this is -1 as well, which PutCount shows as N/A.
  return count - 1;
}

// Field 20 (num_threads) of /proc/self/stat; -1 when unknown.
long CountThreads() {
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buffer[2048];
  ssize_t got = 0;
  for (;;) {
    got = ::read(fd, buffer, sizeof buffer - 1);
    if (got >= 0 || errno != EINTR) break;
  }
  ::close(fd);
  if (got <= 0) return -1;
  buffer[got] = '\0';
  // The command name may itself hold blanks and parentheses, so only the last ')' marks its end.
  const char* at = std::strrchr(buffer, ')');
  if (!at) return -1;
  // After the command's closing parenthesis field 3 begins; field 20 is 17 blanks on.
  for (int blanks = 0; *at && blanks < 18; ++at)
    if (*at == ' ') ++blanks;
  long value = 0;
  bool any = false;
  for (; *at >= '0' && *at <= '9'; ++at, any = true) value = value * 10 + (*at - '0');
  return any ? value : -1;
}

// A negative count is the "unknown" answer of CountOpenFiles and CountThreads.
void PutCount(TOut& out, long count) {
  if (count < 0)
    out.Str("N/A");
  else
    out.Num((unsigned long long)count);
}

// The two markers are counted here, at the time of the report; every other byte is copied as it
// stands.
void PutCustomData(TOut& out, const char* data) {
  for (const char* at = data; *at; ++at) {
    if (*at == kLiveOpenFiles)
      PutCount(out, CountOpenFiles());
    else if (*at == kLiveThreads)
      PutCount(out, CountThreads());
    else
      out.Put(at, 1);
  }
}

// Copies a file in work's path when the slot still belongs to tid afterwards.
bool ReadWorkSlot(const TWorkSlot& slot, long tid, char (&path)[kPathMax]) {
  std::memcpy(path, slot.Path, kPathMax);
  path[kPathMax - 1] = '\0';
  // Keeps the second read of Tid from moving ahead of the copy. If the mark has changed, the path
  // may be a mix of two files and the caller must not use it.
  std::atomic_thread_fence(std::memory_order_acquire);
  return slot.Tid.load(std::memory_order_relaxed) == tid;
}

// A file the thread tid works on; false when it named none.
bool FileInWorkOf(long tid, char (&path)[kPathMax]) {
  // Claims take the lowest free slot, so the search runs from the top: when a thread holds slots 0
  // and 1, it finds 1, the later claim unless a lower slot came free in between.
  for (size_t i = kWorkSlots; i-- > 0;)
    if (gWork[i].Tid.load(std::memory_order_acquire) == tid && ReadWorkSlot(gWork[i], tid, path)) return true;
  return false;
}

void PutFilesInWork(TOut& out) {
  bool any = false;
  char path[kPathMax];
  for (const TWorkSlot& slot : gWork) {
    const long tid = slot.Tid.load(std::memory_order_acquire);
    // Skips free slots (0) and those whose path is still being copied in (kClaimed).
    if (tid <= 0 || !ReadWorkSlot(slot, tid, path)) continue;
    if (!any) out.Str("\n[Files In Work]\n");
    any = true;
    out.Str("Thread ");
    out.Num((unsigned long long)tid);
    out.Str(": ");
    out.Str(path);
    out.Str("\n");
  }
}

void PutLogLines(TOut& out) {
  const uint64_t next = gLogNext.load(std::memory_order_acquire);
  const uint64_t first = next > kCrashLogLines ? next - kCrashLogLines : 0;
  bool any = false;
  char text[kCrashLogLineMax];
  for (uint64_t n = first; n < next; ++n) {
    const TLogSlot& slot = gLogLines[n % kCrashLogLines];
    if (slot.Seq.load(std::memory_order_acquire) != n + 1) continue;  // being written, or overtaken
    std::memcpy(text, slot.Text, sizeof text);
    text[sizeof text - 1] = '\0';
    std::atomic_thread_fence(std::memory_order_acquire);
    // Seq is checked again after the copy: if another line took the slot meanwhile, the copied
    // text is thrown away.
    if (slot.Seq.load(std::memory_order_relaxed) != n + 1) continue;
    if (!any) out.Str("\n[Log]\n");
    any = true;
    out.Str(text);
    out.Str("\n");
  }
}

void PutAttachments(TOut& out, const TFixedPage& page, long long now) {
  for (size_t i = 0; i < page.AttachCount && i < kAttachMax; ++i) {
    struct stat info;
    // Missing files and anything but regular files are left out; the report lists paths, not
    // contents.
    if (::stat(page.Attach[i], &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (page.TodayOnly[i] && !SameLocalDay(info.st_mtime, now, page.UtcOffset)) continue;
    out.Str(page.Attach[i]);
    out.Str("\n");
  }
}

// The whole report; signal is 0 for an exception with its text.
bool WriteReport(const char* exception, size_t length, int signal, const char* signalName, void* address) {
  const int current = gCurrent.load();
  if (current < 0) return false;
  const TFixedPage& page = gPages[current];
  const int fd = ::open(page.Report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = false;
  {
    // The inner block ends this object before the descriptor is closed, since its destructor still
    // flushes to it.
    TOut out(fd);
    const long long now = (long long)::time(nullptr);
    out.Str(page.Title);
    for (const char* words : {page.Heading, page.Closing}) {
      if (!words[0]) continue;
      out.Str("\n");
      out.Str(words);
      out.Str("\n");
    }
    out.Str("\nTime=");
    PutTime(out, now + page.UtcOffset);
    out.Str("\nProcess ID=");
    out.Num((unsigned long long)::getpid());
    out.Str("\nThread ID=");
    out.Num((unsigned long long)ThreadId());
    out.Str("\nException=");
    if (signal != 0) {
      out.Str("Signal ");
      out.Num((unsigned long long)signal);
      out.Str(" (");
      out.Str(signalName);
      out.Str(")");
      if (address) {
        out.Str("\nAddress=");
        out.Hex(reinterpret_cast<uintptr_t>(address));
      }
    } else {
      out.Put(exception, length);
    }
    char path[kPathMax];
    if (FileInWorkOf(ThreadId(), path)) {
      out.Str("\nFile in work=");
      out.Str(path);
    }
    out.Str("\n\n[Custom Data]\n");
    PutCustomData(out, page.Data);
    PutFilesInWork(out);
    PutLogLines(out);
    out.Str("\n[Attached Files]\n");
    PutAttachments(out, page, now);
    // The last bytes must be written before Ok is asked, or a failure in them would go unnoticed.
    out.Flush();
    ok = out.Ok();
  }
  // Some file systems report a failed write only at close, so its result counts too.
  return ::close(fd) == 0 && ok;
}

// One line on standard error: what ended the program, the file the thread worked on and where
// the report went.
void TellStandardError(const char* signalName, bool written) {
  TOut out(STDERR_FILENO);
  const int current = gCurrent.load();
  // Without a published page there is no title; written is then false too, so gPages is not
  // indexed with -1 below.
  out.Str(current >= 0 ? gPages[current].Title : "Crash");
  out.Str(": ");
  out.Str(signalName);
  char path[kPathMax];
  if (FileInWorkOf(ThreadId(), path)) {
    out.Str(" while working on \"");
    out.Str(path);
    out.Str("\"");
  }
  if (written) {
    out.Str("; report written to ");
    out.Str(gPages[current].Report);
  }
  out.Str("\n");
}

// Lets the signal take its default action as soon as the handler returns.
void TakeDefaultAction(int signal) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  // The exchange lets one fatal report through. After OnTerminate has written its own, the SIGABRT
  // from std::abort finds the flag set and goes straight to the default action.
  if (!gFatalReported.exchange(true)) {
    const char* name = "signal";
    for (size_t i = 0; i < kSignalCount; ++i)
      if (kSignals[i] == signal) name = kSignalNames[i];
    // A fault carries its address; a signal sent by a process (kill, raise) does not.
    void* address = info && info->si_code > 0 && signal != SIGABRT ? info->si_addr : nullptr;
    TellStandardError(name, WriteReport(nullptr, 0, signal, name, address));
  }
  TakeDefaultAction(signal);
  errno = saved;
}

[[noreturn]] void OnTerminate() {
  const std::string text = DescribeException(std::current_exception());
  if (!gFatalReported.exchange(true))
    TellStandardError("an exception nobody caught", WriteReport(text.data(), text.size(), 0, nullptr, nullptr));
  std::abort();
}

// Called when a page is made, because localtime_r is not async-signal-safe; the writer only adds
// the stored offset. Falls back to 0, which is UTC.
long LocalUtcOffset() {
  const std::time_t now = std::time(nullptr);
  struct tm local;
  if (!::localtime_r(&now, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace

std::string DescribeException(const std::exception_ptr& exception) {
  std::string text = "Unhandled exception";
  // std::terminate can also be called with no exception in flight.
  if (!exception) return text;
  try {
    // Rethrowing is how the type behind the pointer is found; one not derived from std::exception
    // keeps the plain text.
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    text += ": ";
    text += e.what();
  } catch (...) {
  }
  return text;
}

bool ReportingExceptions(const std::function<bool()>& call) {
  try {
    return call();
  } catch (...) {
    ReportException(DescribeException(std::current_exception()));
    return false;
  }
}

// Shifts both times to local time before comparing day numbers. With an offset of 7200, 79200 and
// 90000 both fall on day 1, although in UTC they are days 0 and 1.
bool SameLocalDay(long long fileTime, long long now, long utcOffset) {
  return FloorDiv(fileTime + utcOffset, 86400) == FloorDiv(now + utcOffset, 86400);
}

void InstallCrashHandler() {
  if (gInstalled) return;
  stack_t stack;
  stack.ss_sp = gAltStack;
  stack.ss_size = sizeof gAltStack;
  stack.ss_flags = 0;
  ::sigaltstack(&stack, &gOldStack);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFatalSignal;
  // SA_ONSTACK runs the handler on the alternate stack, without which a stack overflow would leave
  // it no room; SA_SIGINFO passes the fault address.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &gOldActions[i]);
  gOldTerminate = std::set_terminate(OnTerminate);
  gFatalReported = false;
  gInstalled = true;
}

// Call it on the thread that installed the handler, since a signal stack belongs to a single
// thread.
void UninstallCrashHandler() {
  if (!gInstalled) return;
  for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &gOldActions[i], nullptr);
  std::set_terminate(gOldTerminate);
  ::sigaltstack(&gOldStack, nullptr);
  gInstalled = false;
}

namespace {

// The thread's own alternate stack, with an inaccessible page below it, given back (and the
// stack that was there before put back) when the thread ends.
class TThreadCrashStack {
 public:
  TThreadCrashStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kAltStackSize)
      return;  // one large enough is there (the main thread's)
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // One page more than the stack needs. Stacks grow down, so an overrun hits the protected
    // lowest page instead of other memory.
    fSize = kAltStackSize + page;
    void* map = ::mmap(nullptr, fSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return;
    ::mprotect(map, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(map) + page;
    stack.ss_size = kAltStackSize;
    if (::sigaltstack(&stack, &fOld) != 0) {
      ::munmap(map, fSize);
      return;
    }
    // Set only once the stack is in use, so a null fMap tells the destructor there is nothing to
    // undo.
    fMap = map;
    fStack = stack.ss_sp;
  }
  ~TThreadCrashStack() {
    if (fMap == nullptr) return;
    stack_t current{};
    // The old stack is put back only if ours is still the current one, and before the memory is
    // unmapped, so the kernel keeps no pointer into it.
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == fStack) {
      stack_t old = fOld;
      // Of the saved flags only SS_DISABLE is kept; the others describe a state and are not for
      // setting.
      old.ss_flags &= SS_DISABLE;
      ::sigaltstack(&old, nullptr);
    }
    ::munmap(fMap, fSize);
  }
  TThreadCrashStack(const TThreadCrashStack&) = delete;
  TThreadCrashStack& operator=(const TThreadCrashStack&) = delete;

 private:
  void* fMap = nullptr;
  void* fStack = nullptr;
  size_t fSize = 0;
  stack_t fOld{};
};

}  // namespace

// The local object is built on a thread's first call and destroyed when that thread ends.
void KeepThreadCrashStack() { thread_local TThreadCrashStack stack; }

TCrashFileInWork::TCrashFileInWork(std::string_view path) {
  const long tid = ThreadId();
  for (size_t i = 0; i < kWorkSlots; ++i) {
    long expected = 0;
    // Claiming first keeps other threads and the report writer off the slot while the path is
    // copied; storing the thread id then publishes it.
    if (!gWork[i].Tid.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) continue;
    CopyText(gWork[i].Path, sizeof gWork[i].Path, path);
    gWork[i].Tid.store(tid, std::memory_order_release);
    fSlot = int(i);
    return;
  }
}

TCrashFileInWork::~TCrashFileInWork() {
  if (fSlot >= 0) gWork[fSlot].Tid.store(0, std::memory_order_release);
}

void NoteCrashLogLine(std::string_view line) {
  const uint64_t n = gLogNext.fetch_add(1, std::memory_order_relaxed);
  TLogSlot& slot = gLogLines[n % kCrashLogLines];
  // Marks the slot as unfinished before its text changes; the fence keeps that order visible to
  // PutLogLines.
  slot.Seq.store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  CopyText(slot.Text, sizeof slot.Text, line);
  // Line breaks become blanks, so one entry stays one line of the report.
  for (char* c = slot.Text; *c != '\0'; ++c)
    if (*c == '\n' || *c == '\r') *c = ' ';
  slot.Seq.store(n + 1, std::memory_order_release);
}

void SetCrashPage(const TCrashPage& page) {
  // From -1 or 1 this picks page 0, from 0 page 1, so the published page is never the one being
  // filled.
  const int next = gCurrent.load() == 0 ? 1 : 0;
  TFixedPage& target = gPages[next];
  CopyText(target.Report, sizeof target.Report, page.ReportFile);
  CopyText(target.Title, sizeof target.Title, page.Title);
  CopyText(target.Heading, sizeof target.Heading, page.Heading);
  CopyText(target.Closing, sizeof target.Closing, page.Closing);
  CopyText(target.Data, sizeof target.Data, page.CustomData);
  target.AttachCount = std::min(page.Attachments.size(), kAttachMax);
  for (size_t i = 0; i < target.AttachCount; ++i) {
    CopyText(target.Attach[i], sizeof target.Attach[i], page.Attachments[i].Path);
    target.TodayOnly[i] = page.Attachments[i].TodayOnly;
  }
  target.UtcOffset = LocalUtcOffset();
  // Must stay last: this store makes the finished page visible to the writer.
  gCurrent.store(next);
}

// Leaves gFatalReported alone, so a later crash can still write its report, which replaces this
// one.
bool ReportException(std::string_view message) {
  return WriteReport(message.data(), message.size(), 0, nullptr, nullptr);
}

}  // namespace platform
