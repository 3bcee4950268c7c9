// The application log: the session frame, filters, every way of adding lines, the main and
// crash files over sessions and processes, write failures, and many threads adding lines.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <cctype>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/ini/IniDocument.h"
#include "foundation/product/ServiceHooks.h"
#include "foundation/system/UnicodeUtils.h"
#include "foundation/log/ApplicationLog.h"
#include "foundation/log/CustomLog.h"
#include "foundation/log/LogFileContent.h"
#include "platform/NamedMutex.h"
#include "tests/foundation/ScopedEnv.h"

namespace foundation {
namespace {

using testsupport::ScopedEnv;

// Runs the application log through whole sessions and checks both the records it keeps in memory
// and the files it leaves. A session is configured, begun with Loaded, given lines and ended by
// Stop or by the log's destructor; the files are then read back as lines and compared by position.
// A process can hold one log at a time, so tests that need several sessions let each log go out of
// scope first. Forked children stand for programs that get killed, and worker threads for parallel
// use. The environment variables and the translation hook are shared by the whole process and must
// be set back.
std::vector<std::string> FileLines(const std::string& path) {
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  return SplitLogText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string FileText(const std::string& path) {
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Every folder the log may touch lies in a scratch folder.
class LogTest : public ::testing::Test {
 protected:
  std::string MainLog() const { return fDir.File("data") + "/Pemberlake/Tarnowell.log"; }
  // The process number in the name keeps programs that run side by side from writing to the same
  // crash log.
  std::string CrashLog(pid_t pid) const {
    return fDir.File("data") + "/Pemberlake/Tarnowell_crash_PID" + std::to_string(pid) + ".log";
  }
  std::string File(const std::string& name) const { return fDir.File(name); }

  // Must stay the first member: the variables below take their values from it while they are
  // constructed, and it is destroyed after them.
  testsupport::ScratchDir fDir;
  ScopedEnv fData{"XDG_DATA_HOME", fDir.File("data")};
  ScopedEnv fConfig{"XDG_CONFIG_HOME", fDir.File("config")};
  ScopedEnv fRuntime{"XDG_RUNTIME_DIR", fDir.Path().string()};
};

// One session of the program's log: configured, started, the lines added, stopped.
void RunSession(const std::vector<std::string>& lines) {
  // Local on purpose: the next session's log could not be constructed while this one still exists.
  TCustomLog log;
  ConfigureApplicationLog(log, "");
  log.Loaded();
  // The free function finds the process's current log by itself, so the log is not passed along.
  for (const std::string& line : lines) AddLog(LK_INFO, line);
  log.Stop();
}

// Whether text follows the shape, where '9' stands for any digit and '*' for the rest.
bool Fits(std::string_view text, std::string_view shape) {
  // The shape leads the loop. A star accepts whatever is left, even nothing, while a text that
  // ends before the shape does not fit.
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '*') return true;
    if (i >= text.size()) return false;
    // isdigit is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
  }
  // Reached only without a star, where a longer text must fail: "100%" does not fit "99%", nor
  // does "99%x".
  return text.size() == shape.size();
}

bool IsFileLine(const std::string& line) {
  // The time takes 19 characters, a tab follows at 19, the kind fills 20 to 31 and the second tab
  // stands at 32, so a line has at least 33 characters.
  return Fits(line, "9999-99-99 99:99:99\t*") && line.size() >= 33 && line[32] == '\t';
}

std::string Stars() { return std::string(20, '*'); }

// "**** Log session start 2024-01-02 03:04:05.678 PID 12****" (stop: two blanks after "stop").
bool IsSessionLine(std::string_view text, std::string_view caption) {
  const std::string head = Stars() + " " + std::string(caption);
  if (!text.starts_with(head) || !text.ends_with(Stars())) return false;
  // The head ends in a blank, so the 20 closing stars cannot overlap it and both cuts stay inside
  // the text.
  text.remove_prefix(head.size());
  text.remove_suffix(20);
  // The time takes 23 characters and " PID " another 5, so the process number starts at 28 and
  // must have at least one digit.
  return Fits(text, "9999-99-99 99:99:99.999 PID *") && text.size() > 28 &&
         std::all_of(text.begin() + 28, text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}
bool IsStartLine(std::string_view text) { return IsSessionLine(text, "Log session start "); }
bool IsStopLine(std::string_view text) { return IsSessionLine(text, "Log session stop  "); }
// Takes what follows the last tab, so it gives the whole text only for texts that hold no tab
// themselves.
std::string TextOf(const std::string& line) { return line.substr(line.rfind('\t') + 1); }

TEST_F(LogTest, TwoSessionsGiveTheMainLogNewestFirst) {
  RunSession({"first a", "first b", "first c"});
  RunSession({"second a", "second b"});
  const std::string text = FileText(MainLog());
  ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_TRUE(text.ends_with("\r\n"));
  EXPECT_EQ(text.find('\n') - 1, text.find('\r'));
  const std::vector<std::string> lines = FileLines(MainLog());
  // The second session gives a stop line, two lines, a start line and two blanks, 6 in all; the
  // first gives 7 in the same way. The blanks are written even when no older lines follow.
  ASSERT_EQ(lines.size(), 13u);
  // An empty entry stands for a session line, whose time and process number vary; such lines are
  // tested by shape below.
  const char* texts[] = {"", "second b", "second a", "", " ", " ", "", "first c", "first b", "first a", "", " ", " "};
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == " ") {
      EXPECT_STREQ(texts[i], " ") << i;
      continue;
    }
    ASSERT_TRUE(IsFileLine(lines[i])) << lines[i];
    if (*texts[i]) {
      EXPECT_EQ(TextOf(lines[i]), texts[i]);
    }
  }
  EXPECT_TRUE(IsStopLine(TextOf(lines[0]))) << lines[0];
  EXPECT_TRUE(IsStartLine(TextOf(lines[3]))) << lines[3];
  EXPECT_TRUE(IsStopLine(TextOf(lines[6]))) << lines[6];
  EXPECT_EQ(lines[1].substr(20, 12), "Info        ");
  EXPECT_EQ(lines[0].substr(20, 12), "----        ");
}

TEST_F(LogTest, TheMainLogKeepsAtMost5000Lines) {
  std::vector<std::string> old(4990, "2020-01-01 00:00:00\tInfo        \told");
  // create_directories returns true only when it made something, so this also shows that no
  // earlier step has created the folder.
  ASSERT_TRUE(std::filesystem::create_directories(File("data") + "/Pemberlake"));
  const std::string text = JoinLogLines(old);
  testsupport::WriteFileBytes(MainLog(), std::vector<uint8_t>(text.begin(), text.end()));
  RunSession(std::vector<std::string>(10, "new"));
  const std::vector<std::string> lines = FileLines(MainLog());
  // 4990 old lines, 10 new ones, the start and stop lines and two blanks would make 5004, so the
  // four lines at the bottom are dropped and 4986 old ones stay.
  ASSERT_EQ(lines.size(), 5000u);
  // The stop line, 10 lines, the start line, two blanks, then the old lines.
  EXPECT_TRUE(lines[10].ends_with("new"));
  EXPECT_TRUE(IsStartLine(TextOf(lines[11])));
  EXPECT_EQ(lines[13], " ");
  EXPECT_TRUE(lines[14].ends_with("old"));
}

TEST_F(LogTest, EarlierLinesAreKeptBelowTheSession) {
  ASSERT_TRUE(std::filesystem::create_directories(File("data") + "/Pemberlake"));
  const std::string text = JoinLogLines({"e1", "e2", "e3"});
  testsupport::WriteFileBytes(MainLog(), std::vector<uint8_t>(text.begin(), text.end()));
  RunSession(std::vector<std::string>(8, "line"));  // with start and stop: 10 lines
  const std::vector<std::string> lines = FileLines(MainLog());
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.end()),
            (std::vector<std::string>{" ", " ", "e1", "e2", "e3"}));
}

TEST_F(LogTest, TheFirstLineIsTheStartLineAndKindsAreFiltered) {
  TCustomLog log;
  std::vector<TLogRecord> notified;
  log.SetOnLogAdded([&](TCustomLog&, const TLogRecord& r) { notified.push_back(r); });
  TLogFile& file = log.Files()[0];
  file.trigger = LST_ON_EVERY_CHANGE;
  file.SetFqFileName(File("kinds.log"));
  log.AddLog(LK_INFO, "before start");  // dropped
  // Unlike AddLog, this is accepted before Loaded, so the start line comes second and gets Id 2.
  log.AddBoolean("early", true, LK_INFO);
  log.Loaded();
  // With the kinds accepted by default, level 5 is refused while level 1 gets into the list.
  log.AddLog(LK_DBG_5, "dropped");
  log.AddLog(LK_DBG_1, "shown only");
  // The set is replaced, not added to: from here on the info line is refused as well.
  log.SetAccept_kinds(TLog_Kinds(TLog_Kinds::Bit(LK_ERROR)));
  log.AddLog(LK_INFO, "filtered");
  log.AddLog(LK_ERROR, "kept");
  const std::vector<TLogRecord> events = log.LogEvents();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].localised, "[x] early");
  EXPECT_EQ(events[1].Id, 2u);
  EXPECT_EQ(events[1].Kind, LK_DECORATION);
  EXPECT_TRUE(IsStartLine(events[1].Unlocalised)) << events[1].Unlocalised;
  EXPECT_EQ(events[2].localised, "shown only");
  EXPECT_EQ(events[3].localised, "kept");
  // On the main thread the handler runs during the call that adds the line, so nothing has to be
  // delivered first.
  EXPECT_EQ(notified.size(), 4u);
  EXPECT_EQ(log.LastLogEntry(), "kept");
  const std::string text = FileText(File("kinds.log"));
  EXPECT_NE(text.find("kept"), std::string::npos);
  EXPECT_EQ(text.find("shown only"), std::string::npos);  // debug kinds reach no file
  // The stop line gets in although only errors are accepted by now; the session's frame does not
  // pass through the filter.
  log.Stop();
  log.AddLog(LK_ERROR, "after stop");
  EXPECT_EQ(log.LogEventCount(), 5u);  // the stop line, nothing after it
}

TEST_F(LogTest, WritingTwiceInOneSessionReplacesTheFirstSave) {
  ASSERT_TRUE(std::filesystem::create_directories(File("data") + "/Pemberlake"));
  const std::string old = JoinLogLines({"older session"});
  testsupport::WriteFileBytes(MainLog(), std::vector<uint8_t>(old.begin(), old.end()));
  TCustomLog log;
  ConfigureApplicationLog(log, "");
  // Every line now saves the whole session, so the file is written three times: for the start
  // line, "one" and "two". Each save has to take out what the one before it wrote, or the start
  // line would appear several times above the older session.
  log.Files()[0].trigger = LST_ON_EVERY_CHANGE;
  log.Loaded();
  log.AddLog(LK_INFO, "one");
  log.AddLog(LK_INFO, "two");
  const std::vector<std::string> lines = FileLines(MainLog());
  ASSERT_EQ(lines.size(), 6u);  // two, one, start, two blanks, the older session
  EXPECT_TRUE(lines[0].ends_with("two"));
  EXPECT_TRUE(lines[1].ends_with("one"));
  EXPECT_EQ(lines[5], "older session");
}

TEST_F(LogTest, MoreLinesThanTheLimitKeepTheNewest) {
  TCustomLog log;
  TLogFile& file = log.Files()[0];
  file.SetFqFileName(File("limited.log"));
  file.max_line = 5;
  log.Loaded();
  for (int i = 1; i <= 10; ++i) log.AddLog(LK_INFO, "line " + std::to_string(i));
  log.Stop();
  const std::vector<std::string> lines = FileLines(File("limited.log"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(TextOf(lines[0]).find(" Log session stop  "), std::string::npos);  // translated form
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(lines[size_t(i)].ends_with("line " + std::to_string(11 - i))) << lines[size_t(i)];
}

// Writes beyond the file-size limit fail as on a full disk.
class TFileSizeLimit {
 public:
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns an error that the log can handle.
  explicit TFileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &fSaved);
    rlimit limit = fSaved;
    // Only the soft limit is lowered. A process may raise that again up to the hard limit without
    // special rights, which the destructor depends on.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit holds for the whole process, so it has to be lifted before a later step or test
  // writes a file.
  ~TFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &fSaved); }

 private:
  rlimit fSaved{};
};

TEST_F(LogTest, AFailedWriteIsNotCountedAsSaved) {
  ASSERT_TRUE(std::filesystem::create_directories(File("data") + "/Pemberlake"));
  const std::string old = JoinLogLines({"earlier 1", "earlier 2", "earlier 3"});
  testsupport::WriteFileBytes(MainLog(), std::vector<uint8_t>(old.begin(), old.end()));
  TCustomLog log;
  ConfigureApplicationLog(log, "");
  log.Files()[0].trigger = LST_ON_EVERY_CHANGE;
  log.Loaded();
  {
    // A single log line with its time, kind and this text is already longer than 40 bytes, so no
    // save can succeed inside this block.
    TFileSizeLimit full(40);
    log.AddLog(LK_INFO, "while the disk is full");
    // SaveLog also returns 0 when there is nothing to save, so the next check is needed to tell a
    // failed save from an idle one.
    EXPECT_EQ(log.SaveLog(), 0);
    EXPECT_TRUE(log.Files()[0].SaveRequired(false));  // still due
  }
  std::vector<std::string> lines = FileLines(MainLog());  // as the start line left it
  // The start line, two blanks and the three earlier lines: the failed save has not shortened or
  // emptied the file.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(IsStartLine(TextOf(lines[0])));
  log.AddLog(LK_INFO, "disk freed");
  lines = FileLines(MainLog());
  // This save replaces the 3 lines of the last good one, the start line and two blanks. Had the
  // failed save been counted, 4 lines would be taken off the top and "earlier 1" would be lost.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_TRUE(lines[0].ends_with("disk freed"));
  EXPECT_TRUE(lines[1].ends_with("while the disk is full"));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
            (std::vector<std::string>{"earlier 1", "earlier 2", "earlier 3"}));
  EXPECT_EQ(log.SaveLog(), 0);  // nothing new
}

// The log files hold every path and the command line: only the user may read them, a main log
// left readable by an older version included.
std::filesystem::perms Permissions(const std::string& file) {
  return std::filesystem::status(file).permissions() & std::filesystem::perms::mask;
}

TEST_F(LogTest, TheCrashLogLivesWhileRunningAndGoesAtAnOrderlyStop) {
  ASSERT_TRUE(std::filesystem::create_directories(File("data") + "/Pemberlake"));
  testsupport::WriteFileBytes(MainLog(), {});
  // The mode is set explicitly because the one a new file gets depends on the umask. The save at
  // the end has to narrow it.
  std::filesystem::permissions(MainLog(), std::filesystem::perms(0644));
  {
    TCustomLog log;
    ConfigureApplicationLog(log, "");
    log.Loaded();
    AddLog(LK_WARNING, "something");
    AddLogFmt(LK_ERROR, "%d files", 3);
    EXPECT_EQ(Permissions(CrashLog(::getpid())), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::vector<std::string> lines = FileLines(CrashLog(::getpid()));
    // The two lines and the start line. The crash log has no separating blanks, as it holds this
    // session alone.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with("\t3 files"));  // newest first, English text
    EXPECT_TRUE(lines[1].ends_with("\tsomething"));
    EXPECT_EQ(lines[1].substr(20, 12), "Warning     ");
    // The main log is due at program close only, so the file made above is still empty here.
    EXPECT_EQ(FileLines(MainLog()).size(), 0u);
  }
  // Nothing called Stop; leaving the block was enough, so the destructor ends the session in the
  // same orderly way.
  EXPECT_FALSE(std::filesystem::exists(CrashLog(::getpid())));
  EXPECT_EQ(FileLines(MainLog()).size(), 6u);
  EXPECT_EQ(Permissions(MainLog()), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Runs Work in a forked process, which tells it is ready by TellReadyAndWait; kills it then.
// The child's number, or -1 (with the failure reported) when it did not get there.
int gReadyPipe = -1;
// Takes no arguments so that it can serve directly as a hook, which is why the pipe is passed
// through a global. A child that cannot report leaves with _exit, which skips the exit handlers
// copied from the parent.
void TellReadyAndWait() {
  char byte = 1;
  if (::write(gReadyPipe, &byte, 1) != 1) ::_exit(2);
  // pause returns after a handled signal, so the loop keeps the child in place until it is killed.
  for (;;) ::pause();
}

pid_t KilledWhenReady(const std::function<void()>& work) {
  int ready[2];
  if (::pipe(ready) != 0) {
    ADD_FAILURE() << "pipe";
    return -1;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    gReadyPipe = ready[1];
    // Work should never come back. If it does, the child exits without sending its byte and the
    // parent reports a failure.
    work();
    ::_exit(3);
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own write end, so a child that dies early makes this read return 0
  // instead of blocking for good.
  const bool got = child > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  // The check matters: after a failed fork child is -1, and kill(-1) would signal every process
  // this user may reach.
  if (child > 0) ::kill(child, SIGKILL);
  int status = 0;
  // Waiting makes sure the child is gone before its files are looked at, and leaves no zombie. A
  // status of 0 does not count as killed, so a failed wait ends in the failure below.
  if (child > 0 && ::waitpid(child, &status, 0) != child) status = 0;
  if (got && WIFSIGNALED(status)) return child;
  ADD_FAILURE() << "the child did not get ready";
  return -1;
}

// A process that ends while it saves its crash log (a crash lands while the save thread is in
// the middle of it) leaves the crash log it had and nothing beside it: the bytes wait in a file
// without a name until they take the log's place.
TEST_F(LogTest, AProcessEndingWhileItSavesItsCrashLogLeavesNothingBesideIt) {
  const std::string folder = File("crashes");
  std::filesystem::create_directories(folder);
  const std::string crashLog = folder + "/Tarnowell_crash_PID7.log";
  ASSERT_TRUE(ReplaceFileAtomically(crashLog, "earlier lines\n"));
  ASSERT_GT(KilledWhenReady([&] {
              // Set in the child only, after the fork, so the parent's own calls of
              // ReplaceFileAtomically never stop there.
              SetReplaceFileSyncedHookForTests(TellReadyAndWait);
              ReplaceFileAtomically(crashLog, "earlier lines\nthe last line\n");
            }),
            0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // The folder must list the old log alone: a temporary file with a name would show up here.
  EXPECT_EQ(names, std::vector<std::string>{"Tarnowell_crash_PID7.log"});
  EXPECT_EQ(FileText(crashLog), "earlier lines\n");
}

TEST_F(LogTest, AKilledProcessLeavesItsCrashLogAndTheNextStartReportsIt) {
  // The parent has no log at the time of the fork, so the child may create one. SIGKILL runs no
  // destructor, which is why the crash log stays behind.
  const pid_t child = KilledWhenReady([] {
    TCustomLog log;
    ConfigureApplicationLog(log, "");
    log.Loaded();
    AddLog(LK_INFO, "working");
    AddLog(LK_ERROR, "about to be killed");
    TellReadyAndWait();
  });
  ASSERT_GT(child, 0);

  const std::vector<std::string> lines = FileLines(CrashLog(child));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with("about to be killed"));
  EXPECT_TRUE(IsStartLine(TextOf(lines[2])));

  std::vector<std::string> reported;
  {
    TCustomLog log;
    ConfigureApplicationLog(log, "");
    // Has to be set before Loaded, which looks for crash logs of earlier runs and calls this for
    // what it finds.
    log.OnCrashFilePresent = [&](TCustomLog&, const std::string& name, TLogFile& file) {
      EXPECT_EQ(file.name, "crash");
      reported.push_back(name);
    };
    log.Loaded();
  }
  // Exactly one report, with the full path; the log's own crash file is not among them.
  EXPECT_EQ(reported, std::vector<std::string>{CrashLog(child)});
  // Reporting leaves the file where it is.
  EXPECT_TRUE(std::filesystem::exists(CrashLog(child)));
}

TEST_F(LogTest, ACrashLogOfARunningProgramIsNotReported) {
  ASSERT_TRUE(std::filesystem::create_directories(File("data") + "/Pemberlake"));
  testsupport::WriteFileBytes(CrashLog(1), {'x'});
  // Rebuilds the name the log uses to see whether a program is running: the crash log's path
  // without the process number, with each slash turned into an underscore, so "/a/b.log" becomes
  // "_a_b.log". It has to match the log's own name for it exactly, or the first session below
  // would report the file.
  std::string base = File("data") + "/Pemberlake/Tarnowell_crash.log";
  std::replace(base.begin(), base.end(), '/', '_');
  platform::TNamedMutex running;
  ASSERT_EQ(running.Create(base), platform::TNamedMutex::TOutcome::Created);
  int reports = 0;
  {
    TCustomLog log;
    ConfigureApplicationLog(log, "");
    log.OnCrashFilePresent = [&](TCustomLog&, const std::string&, TLogFile&) { ++reports; };
    log.Loaded();
  }
  EXPECT_EQ(reports, 0);
  // The crash log stays untouched between the two sessions, so the report that now comes can only
  // be due to the released mutex.
  running.Release();
  {
    TCustomLog log;
    ConfigureApplicationLog(log, "");
    log.OnCrashFilePresent = [&](TCustomLog&, const std::string& name, TLogFile&) {
      ++reports;
      EXPECT_EQ(name, CrashLog(1));
    };
    log.Loaded();
  }
  EXPECT_EQ(reports, 1);
}

// Workers add lines while the main thread reads the list and takes the queued
// notifications, or waits for the workers without taking any.
void RunWorkers(TCustomLog& log, int threads, int perThread, bool mainThreadWaits) {
  // Guards posted, which the workers set through the callback and the main thread clears.
  std::mutex wakeLock;
  std::condition_variable wake;
  bool posted = false;
  // Runs on the worker that added the line, so it only leaves a mark and wakes the main thread;
  // the handler itself is called during delivery.
  log.SetPostToMainThread([&] {
    std::lock_guard lock(wakeLock);
    posted = true;
    wake.notify_one();
  });
  std::atomic<int> running{threads};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) AddLogFmt(LK_INFO, "worker %d line %d", t, i);
      --running;
    });
  if (!mainThreadWaits) {
    while (running > 0) {
      std::unique_lock lock(wakeLock);
      // The time limit makes the loop look at running again, as no further wake-up may come once
      // the last worker has finished.
      wake.wait_for(lock, std::chrono::milliseconds(5), [&] { return posted; });
      // Cleared before the delivery, not after it, so a line queued in the meantime sets the flag
      // again and is not overlooked.
      posted = false;
      // Workers take this lock in the callback, so holding it during delivery would stall them.
      lock.unlock();
      log.DeliverQueuedNotifications();
      (void)log.LogEvents().size();
    }
  }
  // When the main thread only waits, this would hang for good if a worker needed it in order to
  // add a line.
  for (auto& worker : workers) worker.join();
  // Takes what was queued after the loop's last round, or every notification when the main thread
  // only waited.
  log.DeliverQueuedNotifications();
  // The callback refers to locals of this function, so it must be gone before they are.
  log.SetPostToMainThread(nullptr);
}

// next[t] is the line number expected from thread t, so a lost, doubled or swapped line of one
// thread shows at once, while lines of different threads may mix freely. Ids have to grow strictly
// over the whole list. Lines that are not a worker's, such as the start line, are skipped.
void ExpectEveryLineOnce(const std::vector<TLogRecord>& lines, int threads, int perThread) {
  std::vector<int> next(size_t(threads), 0);
  uint32_t lastId = 0;
  for (const TLogRecord& r : lines) {
    EXPECT_GT(r.Id, lastId);
    lastId = r.Id;
    int t = -1, i = -1;
    if (std::sscanf(r.localised.c_str(), "worker %d line %d", &t, &i) != 2) continue;
    ASSERT_TRUE(t >= 0 && t < threads);
    EXPECT_EQ(i, next[size_t(t)]++);
  }
  for (int n : next) EXPECT_EQ(n, perThread);
}

TEST_F(LogTest, ManyThreadsAddLinesWithoutLossOrWaitingForTheMainThread) {
  constexpr int kThreads = 8, kLines = 100;
  // Saving on the adding threads while the main thread takes notifications; saving on the
  // save thread while the main thread waits for the workers without taking any.
  for (bool threadSave : {false, true}) {
    TCustomLog log;
    ConfigureApplicationLog(log, "");
    std::vector<TLogRecord> shown;
    log.SetOnLogAdded([&](TCustomLog& sender, const TLogRecord& r) {
      // Because the handler runs on the main thread alone, shown needs no lock.
      EXPECT_TRUE(sender.IsMainThread());
      shown.push_back(r);
    });
    log.SetThreadSave(threadSave);
    log.Loaded();
    RunWorkers(log, kThreads, kLines, threadSave);
    ExpectEveryLineOnce(shown, kThreads, kLines);
    ExpectEveryLineOnce(log.LogEvents(), kThreads, kLines);
    log.SetThreadSave(false);
    // With the save thread switched off, the file has to be complete: 8 times 100 lines and the
    // start line, 801.
    EXPECT_EQ(FileLines(CrashLog(::getpid())).size(), size_t(kThreads * kLines + 1));
    log.Stop();
    EXPECT_FALSE(std::filesystem::exists(CrashLog(::getpid())));
  }
  // Each round adds its 800 lines, the start and stop lines and two blanks, so two rounds make
  // 1608.
  EXPECT_EQ(FileLines(MainLog()).size(), size_t(2 * (kThreads * kLines + 4)));
}

TEST_F(LogTest, WithSynchronizeDisabledTheAddingThreadIsNotified) {
  TCustomLog log;
  log.Files().Clear();
  log.DisableSynchronize = true;
  std::atomic<int> onWorker{0};
  log.SetOnLogAdded([&](TCustomLog& sender, const TLogRecord&) {
    if (!sender.IsMainThread()) ++onWorker;
  });
  log.Loaded();
  // No notification is delivered here, so the count can only come from a call on the worker
  // itself. The start line was notified on the main thread and is not counted.
  std::thread([&] { log.AddLog(LK_INFO, "from a worker"); }).join();
  EXPECT_EQ(onWorker, 1);
}

TEST_F(LogTest, AHandlerThatRaisesIsDetachedAndTheFailureLoggedOnce) {
  TCustomLog log;
  log.Files().Clear();
  int calls = 0;
  log.SetOnLogAdded([&](TCustomLog&, const TLogRecord&) {
    ++calls;
    throw std::runtime_error("view gone");
  });
  log.Loaded();
  log.AddLog(LK_INFO, "later");
  // The start line triggers the one call. The handler is detached before its failure is logged, so
  // neither that line nor "later" calls it again.
  EXPECT_EQ(calls, 1);
  const std::vector<TLogRecord> events = log.LogEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].Kind, LK_CRITICAL);
  EXPECT_EQ(events[1].localised, "Exception raised during log notification. Message \"view gone\"");
  EXPECT_EQ(events[2].localised, "later");
}

TEST_F(LogTest, ThereIsOneLogPerProcessAndTheEntryPointsFollowIt) {
  AddLog(LK_ERROR, "no log yet");  // does nothing
  {
    TCustomLog log;
    log.Files().Clear();
    try {
      // The constructor throws, so no destructor runs for this object and the first log stays
      // registered, as the calls below show.
      TCustomLog second;
      FAIL() << "a second log was created";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), kLogCreatedTwiceMessage);
    }
    log.Loaded();
    AddLog(LK_INFO, "plain");
    AddLogFmt(LK_INFO, "%s has %d", "x", 2);
    LogMessage(LK_INFO, "message");
    LogMessageFmt(LK_INFO, "bad %d", "pattern");
    const std::vector<TLogRecord> events = log.LogEvents();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[1].localised, "plain");
    EXPECT_EQ(events[2].localised, "x has 2");
    EXPECT_EQ(events[3].localised, "message");
    EXPECT_EQ(events[4].localised, "bad %d");  // a pattern that does not fit stays as written
  }
  AddLog(LK_ERROR, "log gone");
  TCustomLog again;  // the first one unregistered
}

TEST_F(LogTest, TextsAreTranslatedAndEnglishKeptOnlyWhenAFileWantsIt) {
  // The visible wrapper shows which text was translated and how often.
  SetTranslateTextHook([](std::string_view text) { return "T(" + std::string(text) + ")"; });
  {
    TCustomLog log;
    log.Files().Clear();
    log.Loaded();
    log.AddLog(LK_INFO, "Loaded %s", {"a.jpg"});
    log.AddLog(LK_INFO, "plain");
    log.AddLogComposed(LK_INFO, "{file,count}{file}: {count}", {"b.png", "3"});
    log.AddBoolean("Resize", false, LK_INFO);
    const std::vector<TLogRecord> events = log.LogEvents();
    ASSERT_EQ(events.size(), 5u);
    // The 20 stars and the blank stay outside the translation, so "T(" ends at character 23.
    EXPECT_EQ(events[0].localised.substr(0, 23), "******************** T(");
    EXPECT_EQ(events[1].localised, "T(Loaded a.jpg)");
    EXPECT_EQ(events[1].Unlocalised, "");             // no file writes English text
    // A plain text keeps its English copy even when no file asks for it; the text filled from a
    // pattern above does not.
    EXPECT_EQ(events[2].Unlocalised, "plain");
    EXPECT_EQ(events[2].localised, "T(plain)");
    EXPECT_EQ(events[4].Unlocalised, "[ ] Resize");
    // The caption is translated by itself first, then the finished line once more.
    EXPECT_EQ(events[4].localised, "T([ ] T(Resize))");
  }
  // The hook is global and would otherwise change the texts of the log below and of later tests.
  SetTranslateTextHook(nullptr);
  TCustomLog log;
  log.Files()[0].save_localised = false;
  log.Files()[0].SetFqFileName(File("english.log"));
  log.Files()[1].SetFqFileName(File("crash.log"));
  log.OnTranslationRequest = [](TCustomLog&, TLog_Kind, std::string& text) {
    // The handler is given the pattern before the values go in, so one entry serves every file
    // name.
    if (text == "Loaded %s") text = "Geladen %s";
  };
  log.Loaded();
  log.AddLog(LK_INFO, "Loaded %s", {"a.jpg"});
  // The first braces name the values in order and the rest is the text: with file set to "c.gif",
  // "Got {file}" becomes "Got c.gif".
  log.AddLogComposed(LK_INFO, "{file}Got {file}", {"c.gif"});
  const std::vector<TLogRecord> events = log.LogEvents();
  EXPECT_EQ(events[1].Unlocalised, "Loaded a.jpg");
  EXPECT_EQ(events[1].localised, "Geladen a.jpg");
  EXPECT_EQ(events[2].Unlocalised, "Got c.gif");
}

TEST_F(LogTest, SystemLines) {
  TCustomLog log;
  log.Files().Clear();
  log.Loaded();
  const std::string args[] = {"/opt/tw/tarnowell", "-run", "--licence-KEY=123", "photo.jpg"};
  // The argument with the key is left out, but its number stays taken, so photo.jpg is still #03.
  log.AddCommandLine(args, true, LK_INFO);
  log.AddMemory(LK_INFO);
  log.AddBasicInfo(LK_INFO);
  log.AddException(std::out_of_range("index 7"));
  TExceptionRecord inner{0xC0000094, 0, 0x1234, {}, nullptr};
  // The outer record points to the inner one, and a single AddException has to write both, each
  // with its own code, address and kind of continuation.
  TExceptionRecord outer{0xC0000005, kExceptionNonContinuable, 0xDEAD0000, {1, 0x40}, &inner};
  log.AddException(EExternalException(outer));
  // AddWinError reads errno, so it is set right before the call, where nothing else can change it.
  errno = ENOENT;
  log.AddWinError();
  // An errno of 0 means no error and adds no line, which is why only one such line is counted
  // below.
  errno = 0;
  log.AddWinError();
  std::vector<std::string> texts;
  for (const TLogRecord& r : log.LogEvents()) texts.push_back(r.localised);
  auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
  // Gives the number of matches, so comparing with 1 catches a line written twice as well as a
  // missing one.
  auto startsWith = [&](const std::string& prefix) {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(prefix); });
  };
  EXPECT_TRUE(has("Paramstr #00 : \"/opt/tw/tarnowell\""));
  EXPECT_TRUE(has("Paramstr #01 : \"-run\""));
  EXPECT_FALSE(has("Paramstr #02 : \"--licence-KEY=123\""));
  EXPECT_TRUE(has("Paramstr #03 : \"photo.jpg\""));
  for (const char* prefix : {"Total Physical Memory : ", "Available Physical Memory : ", "Memory Load  : ",
                             "Total Virtual Memory : ", "Available Virtual Memory : ",
                             "Available extended Virtual Memory : ", "Total Memory : ", "Available Memory : "})
    EXPECT_EQ(startsWith(prefix), 1) << prefix;
  EXPECT_EQ(startsWith("Memory Load  : "), 1);
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return Fits(t, "Memory Load  : 9%") || Fits(t, "Memory Load  : 99%") || Fits(t, "Memory Load  : 100%");
  }));
  for (const char* prefix : {"OS : ", "ExeName : /", "Version : ", "User default language   : ", "System default language : "})
    EXPECT_EQ(startsWith(prefix), 1) << prefix;
  EXPECT_TRUE(has("Exception \"std::out_of_range\" : \"index 7\""));
  EXPECT_TRUE(has("Non continuable external exception 0xC0000005 [ACCESS VIOLATION] raised at address 0xDEAD0000"));
  EXPECT_TRUE(has("Number of parameters 2"));
  // Parameters are numbered from 0, so this is the second of the two.
  EXPECT_TRUE(has(" 1 - 0x00000040"));
  EXPECT_EQ(startsWith("Linked to exception record 0x"), 1);
  EXPECT_TRUE(has("Continuable external exception 0xC0000094 [INTEGER DIVIDE BY ZERO] raised at address 0x00001234"));
  EXPECT_TRUE(has("Windows Error 0x00000002 - \"No such file or directory\""));
  EXPECT_EQ(startsWith("Windows Error"), 1);
  // A code without a known name gives a question mark, not an empty text.
  EXPECT_EQ(ExceptionCodeName(0x12345678), "?");
}

TEST_F(LogTest, LogFileNamesAndSettings) {
  TCustomLog log;
  // A new log already has two files, so the added one is named as the third.
  TLogFile& file = log.Files().Add();
  EXPECT_EQ(file.name, "logfile3");
  EXPECT_EQ(file.filename(), "logfile3.log");
  file.set_filename("logfile3");  // equal to the name: stays unset
  EXPECT_FALSE(file.FileNameStored());
  file.path = "sub";
  // A relative path is taken below the data folder, and the file name is the name with ".log"
  // added.
  EXPECT_EQ(file.FqFileName(), File("data") + "/sub/logfile3.log");
  file.trigger = LST_CRASH_LOG_FILE;
  // The trigger alone puts the process number into the name, ahead of the extension.
  EXPECT_EQ(file.FqFileName(), File("data") + "/sub/logfile3_PID" + std::to_string(::getpid()) + ".log");
  file.trigger = LST_AT_PROGRAM_CLOSE;
  file.storage_style = LSS_TIMED_LOGFILENAME;
  const std::string timed = UnicodeExtractFileName(file.FqFileName());
  EXPECT_TRUE(timed.starts_with("logfile3_")) << timed;
  EXPECT_EQ(timed.find('/'), std::string::npos);
  // One full path sets three settings: the location becomes absolute, and folder and file name are
  // stored apart.
  file.SetFqFileName("/var/tmp/x/y.txt");
  EXPECT_EQ(file.location, SP_ABSOLUTE);
  EXPECT_EQ(file.path, "/var/tmp/x");
  EXPECT_EQ(file.filename(), "y.txt");
  file.sort_style = LS_ID;
  // The two sets get different values so that a copy that mixes them up is noticed.
  file.save_if_contains = TLog_Kinds(3);
  file.save_in_logfile = TLog_Kinds(5);
  file.max_line = 12;
  file.save_localised = false;
  TLogFiles copy(&log);
  copy.Assign(log.Files());
  ASSERT_EQ(copy.Count(), 3);
  const TLogFile& c = copy[2];
  EXPECT_EQ(c.name, "logfile3");
  EXPECT_EQ(c.FqFileName(), file.FqFileName());
  EXPECT_EQ(c.sort_style, LS_ID);
  EXPECT_EQ(c.storage_style, LSS_TIMED_LOGFILENAME);
  EXPECT_EQ(c.save_if_contains, TLog_Kinds(3));
  EXPECT_EQ(c.save_in_logfile, TLog_Kinds(5));
  EXPECT_EQ(c.max_line, 12);
  EXPECT_FALSE(c.save_localised);
  // The two files every log starts with: one saved at program close, one kept as the crash log.
  EXPECT_EQ(copy[0].trigger, LST_AT_PROGRAM_CLOSE);
  EXPECT_EQ(copy[1].trigger, LST_CRASH_LOG_FILE);
}

TEST_F(LogTest, TheCustomLogFolderReceivesBothFilesWhenWritable) {
  TCustomLog log;
  ScopedEnv custom("TW_LOG_TEST_FOLDER", File("custom"));
  // A variable name between percent signs is replaced by its value, and an empty result means the
  // folder was accepted.
  EXPECT_EQ(ConfigureApplicationLog(log, "%TW_LOG_TEST_FOLDER%/logs"), "");
  EXPECT_EQ(log.Files()[0].FqFileName(), File("custom") + "/logs/Tarnowell.log");
  EXPECT_TRUE(log.Files()[1].FqFileName().starts_with(File("custom") + "/logs/Tarnowell_crash_PID"));
  // A plain file where a folder is needed makes creating "logs" below it fail, even for a user
  // with all rights.
  testsupport::WriteFileBytes(File("plain"), {'x'});
  const std::string message = ConfigureApplicationLog(log, File("plain") + "/logs");
  EXPECT_EQ(message, "Unable to write log file in \"" + File("plain") + "/logs\".");
  // After the failure both the message is returned and the file goes back to its default place,
  // not to the custom folder set before.
  EXPECT_EQ(log.Files()[0].FqFileName(), MainLog());
}

TEST_F(LogTest, WhatIsReadBackFromAHugeLogIsCapped) {
  ASSERT_TRUE(std::filesystem::create_directories(File("data") + "/Pemberlake"));
  // With CR and LF a line takes 1025 bytes, the divisor used in the count below.
  const std::string line(1023, 'o');
  std::string text;
  text.reserve(kLogReadBackLimit + (2 << 20));
  while (text.size() < kLogReadBackLimit + (1 << 20)) text += line + "\r\n";
  testsupport::WriteFileBytes(MainLog(), std::vector<uint8_t>(text.begin(), text.end()));
  TCustomLog log;
  ConfigureApplicationLog(log, "");
  // Lifts the limit on lines, so only the cap on bytes can shorten the old text.
  log.Files()[0].max_line = 0;
  log.Loaded();
  log.Stop();
  const std::vector<std::string> lines = FileLines(MainLog());
  // The start and stop lines, two blanks and as many whole old lines as fit: a cap of 1 MiB, for
  // example, would hold 1023 of them. The line cut by the cap is dropped, so the last one is
  // complete.
  EXPECT_EQ(lines.size(), 2 + 2 + kLogReadBackLimit / 1025);
  EXPECT_EQ(lines.back(), line);
  // The extra 1024 bytes leave room for the byte order mark, the session's two lines and the
  // blanks.
  EXPECT_LE(std::filesystem::file_size(MainLog()), kLogReadBackLimit + 1024);
}

}  // namespace
}  // namespace foundation
