// What a run needs of the program around it: work on the owner (main) thread, the overwrite
// and quality questions, progress, the trash, log lines and a message box. Windows and tools implement it.
#pragma once

#include <functional>
#include <future>
#include <string>

#include "foundation/log/LogRecord.h"

namespace engine {

// Answers of the overwrite question: 2 cancelled, 100 overwrite, 101 skip, 102 rename,
// 110, 111, 112 the same for every later conflict.
inline constexpr int kOverwriteCancelled = 2;
// Answers of the quality question: 100 check settings, 101 continue anyway.
inline constexpr int kQualityCheckSettings = 100;
inline constexpr int kQualityContinue = 101;

class TRunHost {
 public:
  virtual ~TRunHost() = default;

  // Any thread: queues fn to run later on the owner thread, in the order posted. Never runs
  // it inline and never waits for it.
  virtual void PostToOwner(std::function<void()> fn) = 0;

  // Owner thread: asks whether the existing file may be replaced; newName is the proposed
  // name without folder. The answer goes into the promise, at once or later (a window may
  // answer after its dialog closed). Only the task that asked waits for it.
  virtual void AskOverwrite(const std::string& existingPath, const std::string& newName,
                            std::promise<int> answer) = 0;
  // Owner thread: the poor-quality question about the file (name without folder).
  virtual void AskQuality(const std::string& fileName, std::promise<int> answer) = 0;

  // Any thread, possibly under an engine lock: must only record or queue, never wait.
  virtual void ReportProgress(int current, int max, const std::string& fileName) = 0;

  // Any thread: moves the file to the trash; false (the file kept) on failure, with the
  // reason in error.
  virtual bool MoveToTrash(const std::string& path, std::string& error) = 0;

  // Any thread: a line of the run log, after it went to the application log.
  virtual void ShowLogLine(foundation::TLog_Kind kind, const std::string& text) = 0;

  // Owner thread: a warning message box captioned with the product name.
  virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace engine
