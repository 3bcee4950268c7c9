// One file of the application log (TLogFile): where it lies, which lines it takes, how
// they are ordered and stored, when it is written; and the crash check of earlier sessions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/system/FolderPaths.h"
#include "foundation/log/LogRecord.h"
#include "platform/NamedMutex.h"

namespace foundation {

// What a log file reads from its log: the line numbers, the kinds of the session's lines and
// the records to write. The application log (TCustomLog) gives it; the file asks nothing more.
class TLogSource {
 public:
  virtual uint32_t LastLineNumber() const = 0;
  virtual TLog_Kinds SessionKinds() const = 0;
  // The records of the kinds, in the order added, and the last line number at that moment.
  virtual std::vector<TLogRecord> RecordsOfKinds(TLog_Kinds kinds, uint32_t& lastId) const = 0;

 protected:
  ~TLogSource() = default;
};

// Change the settings only while the log is stopped: saving reads them on any thread.
class TLogFile {
 public:
  // Items are made by TLogFiles::Add; `index` is the item's position from 1.
  TLogFile(TLogSource* log, int index);
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  std::string name;
  Tspecial_Path location = SP_APPDATA;
  std::string path = "log";
  TLog_Sorting sort_style = LS_MOST_RECENT_FIRST;
  TLog_Storage_Style storage_style = LSS_APPEND_TOP;
  TLog_Save_Trigger trigger = LST_AT_PROGRAM_CLOSE;
  TLog_Kinds save_if_contains = kLogKindsNoDebug;
  TLog_Kinds save_in_logfile = kLogKindsNoDebug;
  int32_t max_line = 0;
  bool save_localised = true;

  // name + ".log" while no file name is set.
  std::string filename() const;
  // A text equal to name leaves an unset file name unset.
  void set_filename(std::string_view value);
  bool FileNameStored() const { return !fFileName.empty(); }

  // The full file name, with "_PID<n>" for a crash log and the start time for timed names.
  std::string FqFileName() const;
  // Sets location SP_ABSOLUTE, path the folder part and filename the name part.
  void SetFqFileName(std::string_view fullName);

  TLogSource* Log() const { return fLog; }
  // Copies the eleven settings, name to save_localised.
  void Assign(const TLogFile& source);

  // Whether the file is due: lines were added since its last save, the session holds a
  // kind of save_if_contains, and the trigger asks for it (closing: the log stops).
  bool SaveRequired(bool closing) const;
  // Writes the file; false when there is nothing to write or it could not be written, and
  // then nothing counts as saved. The caller holds the log's save lock.
  bool DoSave();
  // At the log's stop: writes the file when due, else forgets and deletes a crash log.
  void Close();
  // Once per item, for crash-log files: the name of a crash log another session left, or
  // empty. Holds the file's mutex from then on, unless another running program has it.
  std::string crashfile_exists();
  // The crash log's full name without the "_PID" part.
  std::string CrashFileBaseName() const;

 private:
  std::string NameWithStartTime(std::string full) const;
  std::vector<TLogRecord> RecordsToSave(uint32_t& lastId) const;
  void ForgetSession(uint32_t lastId);

  TLogSource* fLog;
  std::string fFileName;
  TLogClock::time_point fStart;
  TLogClock::time_point fLastSave;
  uint32_t fLastSavedId = 0;
  int fLinesInFile = 0;
  bool fCrashChecked = false;
  platform::TNamedMutex fCrashMutex;
};

// The log's files, in order.
class TLogFiles {
 public:
  explicit TLogFiles(TLogSource* log) : fLog(log) {}
  TLogFile& Add();
  int Count() const { return int(fItems.size()); }
  TLogFile& operator[](int index) { return *fItems.at(size_t(index)); }
  const TLogFile& operator[](int index) const { return *fItems.at(size_t(index)); }
  void Clear() { fItems.clear(); }
  void Delete(int index) { fItems.erase(fItems.begin() + index); }
  // Replaces the items by copies of the source's.
  void Assign(const TLogFiles& source);

 private:
  TLogSource* fLog;
  std::vector<std::unique_ptr<TLogFile>> fItems;
};

}  // namespace foundation
