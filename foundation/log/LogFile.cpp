// Log files: their names, when they are due, writing them through a locked, atomically
// replaced file, and the search for crash logs that earlier sessions left behind.
#include "foundation/log/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "foundation/ini/IniDocument.h"
#include "foundation/strings/TextUtils.h"
#include "foundation/system/UnicodeUtils.h"
#include "foundation/log/LogFileContent.h"

namespace foundation {
namespace {

// Decides when a log file is due, names it and writes it as a whole. SaveRequired answers only
// whether a save is due; DoSave takes the session's records from the TLogSource, orders them,
// locks the target, merges them with the lines already there and replaces the file. fLastSavedId,
// fLinesInFile and fLastSave carry the result of one save into the next, and after construction
// they change only on a successful replacement or in ForgetSession. Close ends the session, and
// crashfile_exists looks for crash logs that were not removed that way.
constexpr int kLockAttempts = 16;
// Log files hold every path and the command line: only the user may read them.
constexpr unsigned kLogFileMode = 0600;

// An exclusive flock on the file that the path names at the moment the lock is held:
// when another program replaced the file while this one waited, the new file is locked.
class TLockedLogFile {
 public:
  explicit TLockedLogFile(const std::string& path) {
    // A failed check means the path names another file by now, so the path is opened anew; after
    // 16 such rounds Fd() stays -1 and DoSave gives up.
    for (int attempt = 0; attempt < kLockAttempts && fFd < 0; ++attempt) {
      // O_CREAT gives the first save an empty file to lock; O_NOFOLLOW makes the open fail when
      // the last part of the path is a symbolic link.
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLogFileMode);
      if (fd < 0) return;
      if (LockAndCheck(fd, path))
        fFd = fd;
      else
        ::close(fd);
    }
  }
  ~TLockedLogFile() {
    if (fFd >= 0) ::close(fFd);
  }
  // A copy would close the same descriptor a second time, and closing is also what releases the
  // lock.
  TLockedLogFile(const TLockedLogFile&) = delete;
  TLockedLogFile& operator=(const TLockedLogFile&) = delete;
  int Fd() const { return fFd; }

 private:
  static bool LockAndCheck(int fd, const std::string& path) {
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    struct stat held {}, named {};
    // flock belongs to the opened file, not to its name. Device and inode must match what the path
    // names now, or the lock would guard a file that has already been replaced.
    return rc == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
  }

  int fFd = -1;
};

// The start time in the user's locale format, with the characters a file name cannot hold changed.
std::string FileNameTime(TLogClock::time_point when) {
  std::time_t t = TLogClock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[96];
  std::string stamp(text, std::strftime(text, sizeof text, "%x %X", &tm));
  // A slash would be taken for a folder; 14:07:09 becomes 14-07-09.
  std::replace_if(stamp.begin(), stamp.end(), [](char c) { return c == '/' || c == ':'; }, '-');
  return stamp;
}

bool IsAppending(TLog_Storage_Style style) { return style == LSS_APPEND_TOP || style == LSS_APPEND_BOTTOM; }

bool EnsureFolderOf(const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return true;
  std::filesystem::create_directories(folder, ec);
  // Asked again because create_directories also returns false when another program made the folder
  // in the meantime.
  return std::filesystem::is_directory(folder, ec);
}

// The first file of the folder (by name) whose name is prefix + anything + suffix.
std::string FindFileLike(const std::string& folder, std::string_view prefix, std::string_view suffix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // The length test keeps prefix and suffix from matching the same characters of a short name.
    if (file.size() >= prefix.size() + suffix.size() && file.starts_with(prefix) && file.ends_with(suffix) &&
        it->is_regular_file(ec))
      found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.front();
}

}  // namespace

// fLastSave starts at fStart, so a timed trigger first falls due one full interval after
// construction. fStart must stay declared before fLastSave for this.
TLogFile::TLogFile(TLogSource* log, int index)
    : name("logfile" + std::to_string(index)), fLog(log), fStart(TLogClock::now()), fLastSave(fStart) {}

std::string TLogFile::filename() const { return fFileName.empty() ? name + ".log" : fFileName; }

void TLogFile::set_filename(std::string_view value) {
  // An unset name lets filename() follow later changes of name; storing the same text would freeze
  // it.
  if (fFileName.empty() && value == name) return;
  fFileName = std::string(value);
}

std::string TLogFile::CrashFileBaseName() const { return ResolveSpecialPath(location, path, filename()); }

std::string TLogFile::FqFileName() const {
  std::string full = CrashFileBaseName();
  if (full.empty()) return full;
  if (trigger == LST_CRASH_LOG_FILE) full = InsertBeforeExtension(full, "_PID" + std::to_string(::getpid()));
  // fStart is set once, so every save of this item goes to the same timed file.
  if (storage_style == LSS_TIMED_LOGFILENAME) full = InsertBeforeExtension(full, "_" + FileNameTime(fStart));
  return full;
}

void TLogFile::SetFqFileName(std::string_view fullName) {
  location = SP_ABSOLUTE;
  path = UnicodeExtractFilePath(fullName);
  fFileName = UnicodeExtractFileName(fullName);
}

// The log, the start time and the save state stay the target's own: nothing of the source's
// session counts as saved here.
void TLogFile::Assign(const TLogFile& source) {
  if (&source == this) return;
  name = source.name;
  location = source.location;
  path = source.path;
  fFileName = source.fFileName;
  sort_style = source.sort_style;
  storage_style = source.storage_style;
  trigger = source.trigger;
  save_if_contains = source.save_if_contains;
  save_in_logfile = source.save_in_logfile;
  max_line = source.max_line;
  save_localised = source.save_localised;
}

bool TLogFile::SaveRequired(bool closing) const {
  if (!fLog || fLog->LastLineNumber() <= fLastSavedId || !fLog->SessionKinds().Meets(save_if_contains)) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TLogClock::now() - fLastSave).count();
  switch (trigger) {
    case LST_AT_PROGRAM_CLOSE: return closing;
    case LST_ON_EVERY_CHANGE: return true;
    // A crash log is written while the program runs but not at the stop, where Close deletes it
    // instead.
    case LST_CRASH_LOG_FILE: return !closing;
    // At the stop the interval no longer counts, or the last lines would be lost.
    case LST_ONCE_PER_SECOND: return closing || elapsed >= 1000;
    case LST_ONCE_PER_TEN_SECOND: return closing || elapsed >= 10000;
    case LST_ONCE_PER_MINUTE: return closing || elapsed >= 60000;
  }
  return false;
}

std::vector<TLogRecord> TLogFile::RecordsToSave(uint32_t& lastId) const {
  // Takes all matching records of the session, not just the new ones, since each save rewrites the
  // session's whole part of the file.
  std::vector<TLogRecord> records = fLog->RecordsOfKinds(save_in_logfile, lastId);
  // More lines than the file may hold: the newest of them.
  if (IsAppending(storage_style) && max_line > 0 && records.size() > size_t(max_line))
    records.erase(records.begin(), records.end() - max_line);
  // Sorting must follow the cut above: until here the records lie in the order added, so the last
  // max_line of them are the newest. Overwriting styles are cut after sorting, in BuildLogContent.
  SortLogRecords(records, sort_style, save_localised);
  return records;
}

bool TLogFile::DoSave() {
  if (!fLog) return false;
  uint32_t lastId = 0;
  const std::vector<TLogRecord> records = RecordsToSave(lastId);
  if (records.empty()) return false;
  std::vector<std::string> session;
  session.reserve(records.size());
  for (const TLogRecord& record : records) session.push_back(LogFileLine(record, save_localised));

  const std::string file = FqFileName();
  if (file.empty() || !EnsureFolderOf(file)) return false;
  // Held until DoSave returns, so reading the old lines and replacing the file are one step for
  // other programs that take this lock.
  TLockedLogFile locked(file);
  if (locked.Fd() < 0) return false;
  std::vector<std::string> existing;
  if (IsAppending(storage_style)) {
    // The session's lines stand at the end for LSS_APPEND_BOTTOM and at the top otherwise; the
    // part read back must be the one that holds them.
    auto text = ReadLogTextCapped(locked.Fd(), kLogReadBackLimit, storage_style == LSS_APPEND_BOTTOM);
    if (!text) return false;
    existing = SplitLogText(*text);
  }
  TLogContent content = BuildLogContent(storage_style, std::move(existing), session, fLinesInFile, max_line);
  if (!ReplaceFileAtomically(file, JoinLogLines(content.Lines), kLogFileMode)) return false;
  // lastId was taken together with the records, so lines added during the save have higher numbers
  // and make the file due again.
  fLastSavedId = lastId;
  fLinesInFile = content.SessionLines;
  fLastSave = TLogClock::now();
  return true;
}

void TLogFile::ForgetSession(uint32_t lastId) {
  fLastSavedId = lastId;
  fLinesInFile = 0;
  fLastSave = TLogClock::now();
}

void TLogFile::Close() {
  if (SaveRequired(true)) {
    DoSave();
    return;
  }
  if (trigger != LST_CRASH_LOG_FILE || !fLog) return;
  // Marks the lines as handled, so the deleted file is not due again until the log gets new ones.
  ForgetSession(fLog->LastLineNumber());
  const std::string file = FqFileName();
  if (!file.empty()) ::unlink(file.c_str());
}

std::string TLogFile::crashfile_exists() {
  if (trigger != LST_CRASH_LOG_FILE || fCrashChecked) return {};
  fCrashChecked = true;
  const std::string base = CrashFileBaseName();
  if (base.empty()) return {};
  std::string mutexName = base;
  std::replace(mutexName.begin(), mutexName.end(), '/', '_');
  // Another running program writes crash logs of the same name: its file is no crash.
  if (fCrashMutex.Create(mutexName) == platform::TNamedMutex::TOutcome::AlreadyExists) return {};
  const std::string pattern = InsertBeforeExtension(UnicodeExtractFileName(base), "_PID");
  // For app.log the pattern is app_PID.log, cut into app_PID and .log, with any process number
  // between them. rfind is needed because the base name may itself contain _PID.
  const size_t cut = pattern.rfind("_PID") + 4;
  return FindFileLike(UnicodeExtractFilePath(base), std::string_view(pattern).substr(0, cut),
                      std::string_view(pattern).substr(cut));
}

TLogFile& TLogFiles::Add() {
  // Items are held by pointer, so a returned reference stays valid while the vector grows.
  fItems.push_back(std::make_unique<TLogFile>(fLog, Count() + 1));
  return *fItems.back();
}

void TLogFiles::Assign(const TLogFiles& source) {
  if (&source == this) return;
  fItems.clear();
  for (int i = 0; i < source.Count(); ++i) Add().Assign(source[i]);
}

}  // namespace foundation
