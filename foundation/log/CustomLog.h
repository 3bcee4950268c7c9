// The application log (TCustomLog): one per process, fed from any thread through its add
// operations or the global AddLog, kept in memory, written to its files, shown by the window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/strings/SafeFormat.h"
#include "foundation/log/LogFile.h"
#include "foundation/log/LogRecord.h"

namespace foundation {

// A line in both its texts: the English one that log files kept in English hold, and the one
// in the user's language that windows and localised files show. A line made of a translated
// text and values (file names, numbers, system messages) carries the values in both.
struct TLogText {
  std::string English;
  std::string Localised;
};
// The English text and its translation.
TLogText TranslatedLogText(std::string_view english);
// Both texts as formats, each filled with the same arguments by SafeFormat (a translation
// whose specifiers do not fit the arguments is shown as written).
TLogText FormatLogText(const TLogText& format, std::span<const TFormatArg> args);
template <class... TArgs>
TLogText FormatLogText(const TLogText& format, const TArgs&... args) {
  const TFormatArg list[] = {TFormatArg(args)..., TFormatArg(0)};
  return FormatLogText(format, std::span<const TFormatArg>(list, sizeof...(TArgs)));
}
// A format of one "%s" whose value has two texts of its own (a translated name, an error's
// line): each format filled with its own.
TLogText FormatLogTextWith(const TLogText& format, const TLogText& value);
// A value that is no program text (a file name, a system message): the same in both.
inline TLogText UntranslatedLogText(std::string_view value) { return {std::string(value), std::string(value)}; }
inline TLogText operator+(TLogText text, const TLogText& more) {
  text.English += more.English;
  text.Localised += more.Localised;
  return text;
}
// Text that is no program text (a value, a mark) put before or after both texts.
inline TLogText operator+(TLogText text, std::string_view value) {
  text.English += value;
  text.Localised += value;
  return text;
}
inline TLogText operator+(std::string_view value, const TLogText& text) {
  return {std::string(value) + text.English, std::string(value) + text.Localised};
}

// An error whose message is a line of the log: what() gives it in the user's language.
class ELogTextError : public std::runtime_error {
 public:
  explicit ELogTextError(TLogText text) : std::runtime_error(text.Localised), fText(std::move(text)) {}
  const TLogText& Text() const { return fText; }

 private:
  TLogText fText;
};
// An exception's message in both texts: an ELogTextError's own, any other message as it is.
TLogText ExceptionLogText(const std::exception& e);

// An operating-system exception as the crash handler records it.
struct TExceptionRecord {
  uint32_t ExceptionCode = 0;
  uint32_t ExceptionFlags = 0;  // kExceptionNonContinuable marks a non-continuable one
  uint64_t ExceptionAddress = 0;
  std::vector<uint64_t> ExceptionInformation;
  const TExceptionRecord* ExceptionRecord = nullptr;  // the chained record, or none
};
inline constexpr uint32_t kExceptionNonContinuable = 1;

// An exception that carries an operating-system exception record.
class EExternalException : public std::runtime_error {
 public:
  explicit EExternalException(TExceptionRecord record)
      : std::runtime_error("External exception"), fRecord(std::move(record)) {}
  const TExceptionRecord& Record() const { return fRecord; }

 private:
  TExceptionRecord fRecord;
};

// The name of an exception code, "?" for an unknown one.
std::string_view ExceptionCodeName(uint32_t code);

inline constexpr std::string_view kLogCreatedTwiceMessage = "Log component can be only added once per application";

class TCustomLog : public TLogSource {
 public:
  using TTranslationRequest = std::function<void(TCustomLog& sender, TLog_Kind kind, std::string& text)>;
  using TLogAdded = std::function<void(TCustomLog& sender, const TLogRecord& record)>;
  using TCrashFilePresent = std::function<void(TCustomLog& sender, const std::string& fileName, TLogFile& file)>;
  // Asks the main thread to call DeliverQueuedNotifications soon; it must only queue that
  // call (for Qt: QMetaObject::invokeMethod(window, ..., Qt::QueuedConnection)) and return.
  using TPostToMainThread = std::function<void()>;

  // Registers the log as the process's log (a second one raises kLogCreatedTwiceMessage);
  // the thread that creates it is the main thread. Files: "main" and "crash".
  TCustomLog();
  virtual ~TCustomLog();
  TCustomLog(const TCustomLog&) = delete;
  TCustomLog& operator=(const TCustomLog&) = delete;

  // After the files and handlers are configured: starts the log.
  void Loaded() { Start(); }

  // ---- properties (configure before Start, on the main thread)
  TLogFiles& Files() { return fFiles; }
  void SetFiles(const TLogFiles& files) { fFiles.Assign(files); }
  TLog_Kinds Accept_kinds() const { return TLog_Kinds(fAcceptKinds.load()); }
  void SetAccept_kinds(TLog_Kinds kinds) { fAcceptKinds = kinds.Bits; }
  std::atomic<bool> Thread_Translation_Requests{true};
  std::atomic<bool> DisableSynchronize{false};
  bool ThreadSave() const { return fThreadSaveOn; }
  void SetThreadSave(bool on);
  std::string LastLogEntry() const;
  // Every line of the session in the order added.
  std::vector<TLogRecord> LogEvents() const;
  size_t LogEventCount() const;

  TTranslationRequest OnTranslationRequest;
  TCrashFilePresent OnCrashFilePresent;
  void SetOnLogAdded(TLogAdded handler);
  void SetPostToMainThread(TPostToMainThread poster);

  // ---- adding lines
  void AddLog(const void* sender, TLog_Kind kind, std::string_view text);
  void AddLog(TLog_Kind kind, std::string_view text) { AddLog(nullptr, kind, text); }
  void AddLog(const void* sender, TLog_Kind kind, std::string_view format, std::span<const TFormatArg> args);
  // A line whose two texts the caller made: no translation here.
  void AddLog(const void* sender, TLog_Kind kind, const TLogText& text);
  void AddLog(TLog_Kind kind, std::string_view format, std::initializer_list<TFormatArg> args) {
    AddLog(nullptr, kind, format, std::span<const TFormatArg>(args.begin(), args.size()));
  }
  void AddLogComposed(const void* sender, TLog_Kind kind, std::string_view text, const std::vector<std::string>& values);
  void AddLogComposed(TLog_Kind kind, std::string_view text, const std::vector<std::string>& values) {
    AddLogComposed(nullptr, kind, text, values);
  }
  // "[x] text" or "[ ] text"; added whatever the kind and also before Start.
  void AddBoolean(const void* sender, std::string_view text, TLog_Kind kind, bool value);
  void AddBoolean(std::string_view text, bool value, TLog_Kind kind) { AddBoolean(nullptr, text, kind, value); }
  void AddBasicInfo(TLog_Kind kind);
  void AddCommandLine(bool HideKey, TLog_Kind kind);
  // The same for given arguments, the program's file first.
  void AddCommandLine(std::span<const std::string> arguments, bool HideKey, TLog_Kind kind);
  void AddMemory(TLog_Kind kind);
  void AddException(const std::exception& e);
  void AddExceptionRecord(const TExceptionRecord& record);
  // The calling thread's errno, when not 0, as an error line with the system's text.
  void AddWinError();

  // ---- lifecycle
  void Start();
  void Stop();
  bool Started() const { return fStarted; }
  // When started, writes every file that is due; the number written.
  int SaveLog();
  // Writes the file now and takes it out of the list, so that the stop does not write it
  // again; its full name (empty for no such file).
  std::string SaveAndRemoveFile(int index);
  // Writes the file now, whether due or not, and keeps it in the list; false when nothing
  // was written.
  bool SaveFile(int index);
  void Clear();
  // On the main thread: hands the lines queued by other threads to OnLogAdded, in order.
  void DeliverQueuedNotifications();

  // ---- for the files
  uint32_t LastLineNumber() const override { return fLastId; }
  TLog_Kinds SessionKinds() const override { return TLog_Kinds(fSessionKinds.load()); }
  // The records of the kinds, in the order added, and the last line number at that moment.
  std::vector<TLogRecord> RecordsOfKinds(TLog_Kinds kinds, uint32_t& lastId) const override;
  bool IsMainThread() const { return std::this_thread::get_id() == fMainThread; }

 private:
  bool Accepts(TLog_Kind kind) const { return fStarted && Accept_kinds().Contains(kind); }
  bool EnglishTextNeeded() const;
  std::string Translate(TLog_Kind kind, std::string_view text);
  void AddRecord(const void* sender, TLog_Kind kind, std::string english, std::string localised);
  void Notify(const TLogRecord& record);
  void CallLogAdded(const TLogAdded& handler, const TLogRecord& record);
  void AddSessionLine(std::string_view caption, std::string_view gap);
  void SaveThreadLoop();
  void CloseFiles();

  TLogFiles fFiles{this};
  std::atomic<uint16_t> fAcceptKinds{kLogKindsAllButDbg5.Bits};
  std::atomic<bool> fStarted{false};
  std::atomic<bool> fEnglishText{false};
  std::atomic<uint32_t> fLastId{0};
  std::atomic<uint16_t> fSessionKinds{0};
  const std::thread::id fMainThread;

  mutable std::mutex fListLock;
  std::vector<TLogRecord> fEvents;
  std::string fLastLogEntry;

  std::mutex fSaveLock;
  std::mutex fTranslateLock;

  std::mutex fNotifyLock;
  TLogAdded fOnLogAdded;
  TPostToMainThread fPostToMainThread;
  std::atomic<bool> fQueueNotifications{false};
  std::deque<TLogRecord> fPending;  // under fListLock

  std::mutex fSaveEventLock;
  std::condition_variable fSaveEvent;
  bool fSaveSignalled = false;
  bool fSaveThreadStop = false;
  std::thread fSaveThread;
  std::atomic<bool> fThreadSaveOn{false};
};

// The log as windows carry it: the same class, every property open to the settings.
using Tlog = TCustomLog;

// The process's log entry points, callable from any thread; they do nothing while no log exists.
void AddLog(TLog_Kind kind, std::string_view text);
void AddLogFmt(TLog_Kind kind, std::string_view format, std::span<const TFormatArg> args);
void AddLog(TLog_Kind kind, const TLogText& text);
template <class... TArgs>
void AddLogFmt(TLog_Kind kind, std::string_view format, const TArgs&... args) {
  const TFormatArg list[] = {TFormatArg(args)..., TFormatArg(0)};
  AddLogFmt(kind, format, std::span<const TFormatArg>(list, sizeof...(TArgs)));
}
inline void LogMessage(TLog_Kind kind, std::string_view text) { AddLog(kind, text); }
template <class... TArgs>
void LogMessageFmt(TLog_Kind kind, std::string_view format, const TArgs&... args) {
  AddLogFmt(kind, format, args...);
}

}  // namespace foundation
