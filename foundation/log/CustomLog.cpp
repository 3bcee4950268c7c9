// The application log: adding lines from any thread, the session frame, saving the files
// (on the adding thread or the save thread), queued notification of the window.
#include "foundation/log/CustomLog.h"

#include <unistd.h>

#include "foundation/product/ServiceHooks.h"
#include "foundation/strings/TextUtils.h"
#include "platform/CrashHandler.h"

namespace foundation {
namespace {

// The process's log. Users count themselves in before they look at the pointer, so the
// log's destructor, which clears the pointer first, can wait until none uses it.
std::atomic<TCustomLog*> gLog{nullptr};
// Turns added lines into numbered records, keeps them in memory, gets them written to the files
// and passes them to a handler. An add operation filters by kind, makes both texts and calls
// AddRecord, which stores the record, then saves it or wakes the save thread, then notifies. Lines
// from other threads wait in fPending until the main thread delivers them. Records, saving,
// translation, handlers and the save signal each have their own mutex. The add operations that
// filter by kind take lines only between Start and Stop.
std::atomic<int> gLogUsers{0};

class TGlobalLogUse {
 public:
  TGlobalLogUse() {
    ++gLogUsers;
    fLog = gLog.load();
  }
  ~TGlobalLogUse() { --gLogUsers; }
  TGlobalLogUse(const TGlobalLogUse&) = delete;
  TGlobalLogUse& operator=(const TGlobalLogUse&) = delete;
  TCustomLog* Log() const { return fLog; }

 private:
  TCustomLog* fLog;
};

constexpr std::string_view kStars = "********************";
constexpr std::string_view kNotificationFailed = "Exception raised during log notification. Message \"%s\"";

}  // namespace

TCustomLog::TCustomLog() : fMainThread(std::this_thread::get_id()) {
  TCustomLog* none = nullptr;
  // Claims the slot only when it is empty. After a throw here the destructor does not run, so the
  // first log stays registered.
  if (!gLog.compare_exchange_strong(none, this)) throw std::runtime_error(std::string(kLogCreatedTwiceMessage));
  TLogFile& main = fFiles.Add();
  main.name = "main";
  main.max_line = 5000;
  TLogFile& crash = fFiles.Add();
  crash.name = "crash";
  crash.storage_style = LSS_OVERWRITE;
  crash.trigger = LST_CRASH_LOG_FILE;
}

// The save thread and the handler go before Stop, so the stop line is saved on this thread and
// notifies nobody.
TCustomLog::~TCustomLog() {
  TCustomLog* self = this;
  gLog.compare_exchange_strong(self, nullptr);
  while (gLogUsers.load() != 0) std::this_thread::yield();
  SetThreadSave(false);
  SetOnLogAdded(nullptr);
  OnCrashFilePresent = nullptr;
  Stop();
  // Stop returns early for a log that is not running, so the files are closed here as well.
  CloseFiles();
}

// ---- properties

void TCustomLog::SetThreadSave(bool on) {
  if (on == fThreadSaveOn) return;
  if (on) {
    fSaveSignalled = false;
    fSaveThreadStop = false;
    fSaveThread = std::thread(&TCustomLog::SaveThreadLoop, this);
    fThreadSaveOn = true;
    return;
  }
  // From here on new lines are saved by the thread that adds them, while the save thread makes its
  // last pass.
  fThreadSaveOn = false;
  {
    std::lock_guard lock(fSaveEventLock);
    fSaveThreadStop = true;
    // The loop waits for fSaveSignalled alone; the stop flag without it would not wake the thread,
    // and join would hang.
    fSaveSignalled = true;
  }
  fSaveEvent.notify_one();
  fSaveThread.join();
}

void TCustomLog::SaveThreadLoop() {
  platform::KeepThreadCrashStack();
  for (;;) {
    bool stop;
    {
      std::unique_lock lock(fSaveEventLock);
      fSaveEvent.wait(lock, [this] { return fSaveSignalled; });
      // Reset before saving, so a line added during SaveLog sets it again and gets another pass.
      // Several signals before the thread wakes merge into one pass.
      fSaveSignalled = false;
      stop = fSaveThreadStop;
    }
    SaveLog();
    // Tested after SaveLog, so lines that were waiting when the stop came still get a save.
    if (stop) return;
  }
}

std::string TCustomLog::LastLogEntry() const {
  std::lock_guard lock(fListLock);
  return fLastLogEntry;
}

std::vector<TLogRecord> TCustomLog::LogEvents() const {
  std::lock_guard lock(fListLock);
  return fEvents;
}

size_t TCustomLog::LogEventCount() const {
  std::lock_guard lock(fListLock);
  return fEvents.size();
}

std::vector<TLogRecord> TCustomLog::RecordsOfKinds(TLog_Kinds kinds, uint32_t& lastId) const {
  std::lock_guard lock(fListLock);
  // Read under the same lock as the copy, so a record with a higher Id is certain not to be in the
  // answer. It also counts lines of the kinds left out.
  lastId = fLastId;
  std::vector<TLogRecord> records;
  records.reserve(fEvents.size());
  for (const TLogRecord& record : fEvents)
    if (kinds.Contains(record.Kind)) records.push_back(record);
  return records;
}

void TCustomLog::SetOnLogAdded(TLogAdded handler) {
  std::lock_guard lock(fNotifyLock);
  fQueueNotifications = bool(handler);
  fOnLogAdded = std::move(handler);
  if (!fOnLogAdded) {
    // fListLock is taken inside fNotifyLock here. Code that holds fListLock must not take
    // fNotifyLock, or two threads could block each other.
    std::lock_guard listLock(fListLock);
    fPending.clear();
  }
}

void TCustomLog::SetPostToMainThread(TPostToMainThread poster) {
  std::lock_guard lock(fNotifyLock);
  fPostToMainThread = std::move(poster);
}

// ---- adding lines

bool TCustomLog::EnglishTextNeeded() const {
  for (int i = 0; i < fFiles.Count(); ++i)
    if (!fFiles[i].save_localised) return true;
  return false;
}

std::string TCustomLog::Translate(TLog_Kind kind, std::string_view text) {
  if (!OnTranslationRequest) return TranslateViaHook(text);
  // The handler edits this copy in place; if it changes nothing, the text stays as passed in.
  std::string result(text);
  if (!Thread_Translation_Requests && !IsMainThread()) {
    // The handler need not be thread-safe: calls from other threads take turns.
    std::lock_guard lock(fTranslateLock);
    OnTranslationRequest(*this, kind, result);
  } else {
    OnTranslationRequest(*this, kind, result);
  }
  return result;
}

void TCustomLog::AddLog(const void* sender, TLog_Kind kind, std::string_view text) {
  // The filter comes first, so a refused line costs no translation.
  if (!Accepts(kind)) return;
  AddRecord(sender, kind, std::string(text), Translate(kind, text));
}

void TCustomLog::AddLog(const void* sender, TLog_Kind kind, std::string_view format,
                        std::span<const TFormatArg> args) {
  if (!Accepts(kind)) return;
  std::string english = fEnglishText ? SafeFormatArgs(format, args) : std::string();
  // The format is translated before the arguments go in, so the lookup is for a text such as "OS :
  // %s" and not for each finished line.
  AddRecord(sender, kind, std::move(english), SafeFormatArgs(Translate(kind, format), args));
}

void TCustomLog::AddLog(const void* sender, TLog_Kind kind, const TLogText& text) {
  if (!Accepts(kind)) return;
  AddRecord(sender, kind, text.English, text.Localised);
}

void TCustomLog::AddLogComposed(const void* sender, TLog_Kind kind, std::string_view text,
                                const std::vector<std::string>& values) {
  if (!Accepts(kind)) return;
  std::string english = fEnglishText ? FormatNamedParams(text, values) : std::string();
  AddRecord(sender, kind, std::move(english), FormatNamedParams(Translate(kind, text), values));
}

void TCustomLog::AddBoolean(const void* sender, std::string_view text, TLog_Kind kind, bool value) {
  const std::string_view pattern = value ? "[x] %s" : "[ ] %s";
  // The mark and the text are translated separately; true with "Verify" gives the English text
  // "[x] Verify". Before Start the line stays in memory, as SaveLog then does nothing.
  AddRecord(sender, kind, SafeFormat(pattern, text), SafeFormat(Translate(kind, pattern), Translate(kind, text)));
}

// Does its work in three steps: store under fListLock, save, notify. Times are taken before the
// lock, so lines from two threads can have Ids and times in different orders.
void TCustomLog::AddRecord(const void* sender, TLog_Kind kind, std::string english, std::string localised) {
  TLogRecord record;
  record.Ticks = LogTicks();
  record.Source = sender;
  record.When = TLogClock::now();
  record.Unlocalised = std::move(english);
  record.localised = std::move(localised);
  record.Kind = kind;
  bool queued = false;
  bool wake = false;
  {
    std::lock_guard lock(fListLock);
    // Numbering and storing share one lock, which keeps fEvents and fPending in Id order.
    record.Id = ++fLastId;
    fSessionKinds |= TLog_Kinds::Bit(kind);
    fLastLogEntry = record.localised;
    // The crash reporter keeps the last lines: a report tells what the run did last.
    if (kind != LK_DECORATION) platform::NoteCrashLogLine(record.GetLine(true));
    fEvents.push_back(record);
    if (fQueueNotifications && !DisableSynchronize) {
      // Only the line that finds the queue empty asks for delivery, because delivery runs until
      // the queue is empty. Three quick lines from a worker thread need one request.
      wake = fPending.empty();
      fPending.push_back(record);
      queued = true;
    }
  }
  if (fThreadSaveOn) {
    {
      // Setting the flag under the lock keeps the save thread from missing it between its test and
      // its sleep.
      std::lock_guard lock(fSaveEventLock);
      fSaveSignalled = true;
    }
    fSaveEvent.notify_one();
  } else {
    SaveLog();
  }
  // No lock is held from here on except briefly to copy the poster, so a handler may add lines
  // itself.
  if (queued) {
    if (IsMainThread()) {
      DeliverQueuedNotifications();
    } else if (wake) {
      TPostToMainThread poster;
      {
        std::lock_guard lock(fNotifyLock);
        poster = fPostToMainThread;
      }
      if (poster) poster();
    }
  } else if (DisableSynchronize) {
    // With DisableSynchronize the handler runs at once on the adding thread, outside the queue.
    Notify(record);
  }
}

void TCustomLog::Notify(const TLogRecord& record) {
  TLogAdded handler;
  {
    std::lock_guard lock(fNotifyLock);
    // The copy lets the handler run unlocked; calling SetOnLogAdded from inside it would otherwise
    // block on this mutex.
    handler = fOnLogAdded;
  }
  if (handler) CallLogAdded(handler, record);
}

void TCustomLog::CallLogAdded(const TLogAdded& handler, const TLogRecord& record) {
  std::string failure;
  try {
    handler(*this, record);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  // Removed before the failure is logged, or that line would call the failing handler again,
  // without end. Lines still queued are dropped with it.
  SetOnLogAdded(nullptr);
  AddLog(LK_CRITICAL, kNotificationFailed, {failure});
}

void TCustomLog::DeliverQueuedNotifications() {
  if (!IsMainThread()) return;
  for (;;) {
    TLogRecord record;
    {
      std::lock_guard lock(fListLock);
      if (fPending.empty()) return;
      // One record is taken per lock, so threads can add lines while the handler runs, and this
      // loop delivers those too.
      record = std::move(fPending.front());
      fPending.pop_front();
    }
    Notify(record);
  }
}

// ---- lifecycle

void TCustomLog::AddSessionLine(std::string_view caption, std::string_view gap) {
  const auto now = TLogClock::now();
  const std::string pid = " PID " + std::to_string(::getpid());
  const auto line = [&](std::string_view text, std::string_view timePattern) {
    return std::string(kStars) + " " + std::string(text) + std::string(gap) + FormatLogDateTime(timePattern, now) +
           pid + std::string(kStars);
  };
  // Goes straight to AddRecord, so the session frame appears whatever kinds are accepted. The
  // localised line translates the date pattern as well as the caption.
  AddRecord(this, LK_DECORATION, line(caption, "yyyy-mm-dd hh:nn:ss.zzz"),
            line(Translate(LK_DECORATION, caption), Translate(LK_DECORATION, "dd-mmm hh:nn:ss.zzz")));
}

void TCustomLog::Start() {
  if (fStarted) return;
  // Settled once per session. When every file is localised, formatted lines are stored without
  // English text, so a file kept in English must be configured before Start.
  fEnglishText = EnglishTextNeeded();
  if (OnCrashFilePresent) {
    for (int i = 0; i < fFiles.Count(); ++i) {
      const std::string crashFile = fFiles[i].crashfile_exists();
      if (!crashFile.empty()) OnCrashFilePresent(*this, crashFile, fFiles[i]);
    }
  }
  // Set before the start line is added, because SaveLog writes nothing until then. Lines that
  // OnCrashFilePresent sends through AddLog come too early and are refused.
  fStarted = true;
  AddSessionLine("Log session start", " ");
}

void TCustomLog::Stop() {
  if (!fStarted) return;
  // Added while fStarted is still set, so that SaveLog can write it.
  AddSessionLine("Log session stop", "  ");
  CloseFiles();
  fStarted = false;
}

void TCustomLog::CloseFiles() {
  std::lock_guard lock(fSaveLock);
  for (int i = 0; i < fFiles.Count(); ++i) fFiles[i].Close();
}

int TCustomLog::SaveLog() {
  if (!fStarted) return 0;
  // Lets one thread at a time work on the files. RecordsOfKinds, which serves them, locks
  // fListLock, so saving must begin with that lock released, as AddRecord does.
  std::lock_guard lock(fSaveLock);
  int written = 0;
  for (int i = 0; i < fFiles.Count(); ++i)
    if (fFiles[i].SaveRequired(false) && fFiles[i].DoSave()) ++written;
  return written;
}

std::string TCustomLog::SaveAndRemoveFile(int index) {
  std::lock_guard lock(fSaveLock);
  if (index < 0 || index >= fFiles.Count()) return {};
  // Taken before Delete, which removes the file it comes from. A log that is not started drops the
  // file unwritten.
  const std::string name = fFiles[index].FqFileName();
  if (fStarted) fFiles[index].DoSave();
  fFiles.Delete(index);
  return name;
}

bool TCustomLog::SaveFile(int index) {
  std::lock_guard lock(fSaveLock);
  return fStarted && index >= 0 && index < fFiles.Count() && fFiles[index].DoSave();
}

void TCustomLog::Clear() {
  std::lock_guard lock(fListLock);
  // Ids, session kinds and the last entry stay, so numbering goes on where it was.
  fEvents.clear();
  fPending.clear();
}

// ---- the process's entry points

TLogText TranslatedLogText(std::string_view english) { return {std::string(english), TranslateViaHook(english)}; }

TLogText FormatLogText(const TLogText& format, std::span<const TFormatArg> args) {
  return {SafeFormatArgs(format.English, args), SafeFormatArgs(format.Localised, args)};
}

TLogText FormatLogTextWith(const TLogText& format, const TLogText& value) {
  return {SafeFormat(format.English, value.English), SafeFormat(format.Localised, value.Localised)};
}

TLogText ExceptionLogText(const std::exception& e) {
  if (const auto* line = dynamic_cast<const ELogTextError*>(&e)) return line->Text();
  return UntranslatedLogText(e.what());
}

void AddLog(TLog_Kind kind, std::string_view text) {
  // Counts as a user until the call returns, so the log's destructor waits for a line in progress.
  TGlobalLogUse use;
  if (use.Log()) use.Log()->AddLog(kind, text);
}

void AddLogFmt(TLog_Kind kind, std::string_view format, std::span<const TFormatArg> args) {
  TGlobalLogUse use;
  if (use.Log()) use.Log()->AddLog(nullptr, kind, format, args);
}

void AddLog(TLog_Kind kind, const TLogText& text) {
  TGlobalLogUse use;
  if (use.Log()) use.Log()->AddLog(nullptr, kind, text);
}

}  // namespace foundation
