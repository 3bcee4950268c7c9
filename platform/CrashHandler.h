// The process's crash reporter: fatal signals (on an alternate stack), std::terminate and
// exceptions the program hands over write one report file with write(2) only. A report names
// the files the threads were working on and holds the last lines of the log.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file the report names when it exists at the time of the crash; with TodayOnly, only
// when its modification time lies on today's local calendar day.
struct TCrashAttachment {
  std::string Path;
  bool TodayOnly = false;
};

// What a report holds besides the exception. Everything is formatted here, ahead of any
// crash; the writer only copies bytes.
struct TCrashPage {
  std::string ReportFile;  // where the report goes (replaced by each report)
  std::string Title;       // the report's first line
  // The words to the reader, in the user's language, after the title, each followed by an
  // empty line: Heading (what happened), then Closing (what to do with the report). Each may
  // hold several lines.
  std::string Heading;
  std::string Closing;
  // "Name=value" lines, each ending with '\n'. The two live markers below are replaced
  // by the process's counts at the time of the crash.
  std::string CustomData;
  std::vector<TCrashAttachment> Attachments;
};

// Stand in a custom-data line for the number of open file descriptors and of threads.
inline constexpr char kLiveOpenFiles = '\x01';
inline constexpr char kLiveThreads = '\x02';

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an alternate
// signal stack of the calling thread, and the terminate handler. After a report the signal
// takes its default action, so the process still ends as it would have. A fatal signal also
// writes one line to standard error naming the file in work and the report.
void InstallCrashHandler();

// Gives the calling thread an alternate signal stack of its own, kept until the thread ends,
// so that a crash on it (a stack overflow included) is still reported. Every thread the
// program makes calls it first; calling it again does nothing.
void KeepThreadCrashStack();

// While the object lives, a report of a crash on any thread names this file as one the calling
// thread works on (and as the cause when the crash is on this thread).
class TCrashFileInWork {
 public:
  explicit TCrashFileInWork(std::string_view path);
  ~TCrashFileInWork();
  TCrashFileInWork(const TCrashFileInWork&) = delete;
  TCrashFileInWork& operator=(const TCrashFileInWork&) = delete;

 private:
  int fSlot = -1;  // -1: every place was taken, the file is not named
};

// Keeps a line of the log for the reports, which hold the last kCrashLogLines of them (each
// cut at kCrashLogLineMax bytes). Any thread.
inline constexpr size_t kCrashLogLines = 40;
inline constexpr size_t kCrashLogLineMax = 512;
void NoteCrashLogLine(std::string_view line);
// Restores what was there before InstallCrashHandler.
void UninstallCrashHandler();

// Publishes the page (texts longer than the fixed buffers are cut). One thread at a time;
// a crash on any thread meanwhile reads the page published before.
void SetCrashPage(const TCrashPage& page);

// Writes a report for an exception the program caught and goes on; false when the file
// could not be written.
bool ReportException(std::string_view message);

// "Unhandled exception", with ": " and the text of a standard exception.
std::string DescribeException(const std::exception_ptr& exception);

// Runs the call; an exception escaping it is reported (as DescribeException gives it) and
// answered with false, so an event handler's exception does not end the program.
bool ReportingExceptions(const std::function<bool()>& call);

// Whether the file's time lies on the same local day as now (the utcOffset in seconds east).
bool SameLocalDay(long long fileTime, long long now, long utcOffset);

}  // namespace platform
