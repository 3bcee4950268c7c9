// The run host of command-line tools and tests: the owner thread drains a queue of posted
// work, questions are answered from given answers or as a run without a user would answer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/RunHost.h"

namespace engine {

// Answers given in advance; without one a question gets the answer of a dialog that was
// cancelled: 2 for the overwrite question, 100 (check settings) for the quality question.
struct TRunAnswers {
  std::optional<int> Overwrite;
  std::optional<int> Quality;
};
inline constexpr int kDefaultOverwriteAnswer = kOverwriteCancelled;
inline constexpr int kDefaultQualityAnswer = kQualityCheckSettings;

// "overwrite:102,quality:101" (either part may be missing); nullopt for any other text.
std::optional<TRunAnswers> ParseRunAnswers(std::string_view text);

class TCommandLineRunHost : public TRunHost {
 public:
  // Lines are written to out (when given) as "KIND<tab>text"; each question as
  // "QUESTION<tab>overwrite \"path\": answer" or "QUESTION<tab>quality \"name\": answer".
  explicit TCommandLineRunHost(TRunAnswers answers = {}, std::ostream* out = nullptr);

  void PostToOwner(std::function<void()> fn) override;
  void AskOverwrite(const std::string& existingPath, const std::string& newName, std::promise<int> answer) override;
  void AskQuality(const std::string& fileName, std::promise<int> answer) override;
  void ReportProgress(int current, int max, const std::string& fileName) override;
  bool MoveToTrash(const std::string& path, std::string& error) override;
  void ShowLogLine(foundation::TLog_Kind kind, const std::string& text) override;
  void ShowMessage(const std::string& text) override;

  // Any thread: one whole line to out (when given), never mixed with a log line.
  void WriteLine(std::string_view line);

  // Owner thread: runs what was posted until done() holds (tested after each batch) or
  // the time runs out; true when done() held.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::hours(24));
  // Owner thread: runs everything posted so far; the number run.
  int ProcessPosted();

  // What the run showed, for tools and tests.
  std::vector<std::pair<foundation::TLog_Kind, std::string>> LogLines() const;
  std::vector<std::string> Messages() const;
  std::vector<std::string> Questions() const;  // "overwrite <path>" / "quality <name>"
  int ProgressReports() const { return fProgressReports.load(); }

 private:
  TRunAnswers fAnswers;
  std::ostream* fOut;
  mutable std::mutex fLock;
  std::condition_variable fPosted;
  std::deque<std::function<void()>> fQueue;
  std::vector<std::pair<foundation::TLog_Kind, std::string>> fLines;
  std::vector<std::string> fMessages;
  std::vector<std::string> fQuestions;
  std::atomic<int> fProgressReports{0};
};

}  // namespace engine
