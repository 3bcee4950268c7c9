// The command-line run host: a locked queue for owner-thread work, answers from the command
// line, the freedesktop trash, log lines kept and printed.
#include "engine/CommandLineRunHost.h"

#include <charconv>
#include <ostream>

#include "platform/Trash.h"

namespace engine {

namespace {

std::optional<int> ParseAnswerNumber(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be the number: from_chars reads 12 from "12x" without an error, and only
  // the end test refuses it. Empty text and numbers too large for an int come back as errors.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Reads items such as "overwrite:1,quality:90". One bad item refuses the whole text, while an
// empty text is valid and sets nothing. When a key is repeated, the last value counts. Ranges are
// not checked here.
std::optional<TRunAnswers> ParseRunAnswers(std::string_view text) {
  TRunAnswers answers;
  // Has to be tested up front: after "quality:90," the rest is empty, so the loop would end
  // without noticing the comma. An empty item elsewhere fails in the loop for want of a colon.
  if (!text.empty() && text.back() == ',') return std::nullopt;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<int> value = ParseAnswerNumber(item.substr(colon + 1));
    if (!value) return std::nullopt;
    const std::string_view key = item.substr(0, colon);
    if (key == "overwrite")
      answers.Overwrite = value;
    else if (key == "quality")
      answers.Quality = value;
    else
      return std::nullopt;
  }
  return answers;
}

// The stream may be null; lines, messages and questions are then kept but not printed. It is not
// owned, so it has to outlive the host.
TCommandLineRunHost::TCommandLineRunHost(TRunAnswers answers, std::ostream* out)
    : fAnswers(answers), fOut(out) {}

void TCommandLineRunHost::PostToOwner(std::function<void()> fn) {
  {
    std::lock_guard lock(fLock);
    fQueue.push_back(std::move(fn));
  }
  // Notified after the lock is released, so the woken thread does not run straight into a held
  // lock.
  fPosted.notify_all();
}

void TCommandLineRunHost::AskOverwrite(const std::string& existingPath, const std::string&,
                                       std::promise<int> answer) {
  // The answer is settled on the calling thread, from the command line or the default, so the
  // asker does not depend on the owner thread running its queue.
  const int given = fAnswers.Overwrite.value_or(kDefaultOverwriteAnswer);
  {
    std::lock_guard lock(fLock);
    fQuestions.push_back("overwrite " + existingPath);
    if (fOut) *fOut << "QUESTION\toverwrite \"" << existingPath << "\": " << given << '\n' << std::flush;
  }
  // Set outside the lock, so whoever waits on the promise can call the host again at once.
  answer.set_value(given);
}

void TCommandLineRunHost::AskQuality(const std::string& fileName, std::promise<int> answer) {
  const int given = fAnswers.Quality.value_or(kDefaultQualityAnswer);
  {
    std::lock_guard lock(fLock);
    fQuestions.push_back("quality " + fileName);
    if (fOut) *fOut << "QUESTION\tquality \"" << fileName << "\": " << given << '\n' << std::flush;
  }
  answer.set_value(given);
}

void TCommandLineRunHost::ReportProgress(int, int, const std::string&) { ++fProgressReports; }

bool TCommandLineRunHost::MoveToTrash(const std::string& path, std::string& error) {
  return platform::MoveToTrash(path, &error);
}

void TCommandLineRunHost::ShowLogLine(foundation::TLog_Kind kind, const std::string& text) {
  std::lock_guard lock(fLock);
  fLines.emplace_back(kind, text);
  if (fOut) *fOut << foundation::LogKindName(kind) << '\t' << text << '\n' << std::flush;
}

void TCommandLineRunHost::WriteLine(std::string_view line) {
  std::lock_guard lock(fLock);
  // Printed only; unlike ShowLogLine, nothing is kept for LogLines.
  if (fOut) *fOut << line << '\n' << std::flush;
}

void TCommandLineRunHost::ShowMessage(const std::string& text) {
  std::lock_guard lock(fLock);
  fMessages.push_back(text);
  if (fOut) *fOut << "MESSAGE\t" << text << '\n' << std::flush;
}

int TCommandLineRunHost::ProcessPosted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(fLock);
    // Taking the whole queue lets the functions run without the lock, so they may call PostToOwner
    // themselves; what they post waits for the next call.
    batch.swap(fQueue);
  }
  for (auto& fn : batch) fn();
  return int(batch.size());
}

// The queue runs before done() is asked, so work that completes the condition is noticed in the
// same pass, and both happen once even with a zero timeout. The functions run on the calling
// thread, and a long one can overrun the timeout.
bool TCommandLineRunHost::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ProcessPosted();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Short waits: done() may also turn true without anything being posted.
    std::unique_lock lock(fLock);
    // The lock is released at the end of each pass, which ProcessPosted needs in order to take it
    // again.
    fPosted.wait_for(lock, std::chrono::milliseconds(20), [this] { return !fQueue.empty(); });
  }
}

std::vector<std::pair<foundation::TLog_Kind, std::string>> TCommandLineRunHost::LogLines() const {
  // The lines are copied under the lock, so the caller's list stays unchanged while other threads
  // add more.
  std::lock_guard lock(fLock);
  return fLines;
}

std::vector<std::string> TCommandLineRunHost::Messages() const {
  std::lock_guard lock(fLock);
  return fMessages;
}

std::vector<std::string> TCommandLineRunHost::Questions() const {
  std::lock_guard lock(fLock);
  return fQuestions;
}

}  // namespace engine
