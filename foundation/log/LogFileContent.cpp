// Sorting, merging and the byte form of log files.
#include "foundation/log/LogFileContent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace foundation {
namespace {

// Turns records into the lines of a log file and file bytes back into lines. A save sorts the
// records, makes one line of each with LogFileLine, reads the old text through ReadLogTextCapped
// and SplitLogText, merges both in BuildLogContent and gets the bytes from JoinLogLines. The merge
// finds the session's earlier lines by count alone, so a record must stay exactly one line through
// all these steps.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
const std::string kSeparatorLine = " ";

using TRecordLess = bool (*)(const TLogRecord&, const TLogRecord&);

// Like the other orders, this one falls back on Id for equal keys, because std::sort may swap
// equal elements.
bool RecentFirst(const TLogRecord& a, const TLogRecord& b) {
  return a.Ticks != b.Ticks ? a.Ticks > b.Ticks : a.Id > b.Id;
}
bool RecentLast(const TLogRecord& a, const TLogRecord& b) {
  return a.Ticks != b.Ticks ? a.Ticks < b.Ticks : a.Id < b.Id;
}
// Compares the numeric values of the kinds, so their order in the enumeration decides.
bool VerboseFirst(const TLogRecord& a, const TLogRecord& b) {
  return a.Kind != b.Kind ? a.Kind > b.Kind : a.Id > b.Id;
}
bool VerboseLast(const TLogRecord& a, const TLogRecord& b) {
  return a.Kind != b.Kind ? a.Kind < b.Kind : a.Id < b.Id;
}
bool ById(const TLogRecord& a, const TLogRecord& b) { return a.Id < b.Id; }

// Indexed by TLog_Sorting; LS_NONE and LS_ALPHABETICAL are handled apart.
constexpr TRecordLess kOrders[] = {nullptr, RecentFirst, RecentLast, VerboseFirst, VerboseLast, ById, nullptr};

int64_t FileSizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// False on a read error; a file that ended early leaves the buffer shorter.
bool ReadAt(int fd, std::string& buffer, int64_t offset) {
  size_t done = 0;
  while (done < buffer.size()) {
    // pread may deliver less than asked, so the loop continues at offset + done.
    ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, off_t(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += size_t(n);
  }
  buffer.resize(done);
  return true;
}

}  // namespace

void SortLogRecords(std::vector<TLogRecord>& records, TLog_Sorting sorting, bool useLocalised) {
  if (sorting == LS_ALPHABETICAL) {
    std::sort(records.begin(), records.end(), [useLocalised](const TLogRecord& a, const TLogRecord& b) {
      // Must pick the same text that LogFileLine writes, or the file would not look sorted.
      const std::string& ta = useLocalised ? a.localised : a.Unlocalised;
      const std::string& tb = useLocalised ? b.localised : b.Unlocalised;
      return ta != tb ? ta < tb : a.Id < b.Id;
    });
    return;
  }
  const size_t index = size_t(sorting);
  // LS_NONE, like a value beyond the table, leaves the records in the order added.
  if (index < std::size(kOrders) && kOrders[index]) std::sort(records.begin(), records.end(), kOrders[index]);
}

TLogContent BuildLogContent(TLog_Storage_Style style, std::vector<std::string> existing,
                            const std::vector<std::string>& session, int previousLines, int maxLine) {
  const size_t limit = maxLine > 0 ? size_t(maxLine) : SIZE_MAX;
  TLogContent content;
  if (style == LSS_OVERWRITE || style == LSS_TIMED_LOGFILENAME) {
    content.Lines.assign(session.begin(), session.begin() + std::min(session.size(), limit));
    content.SessionLines = int(content.Lines.size());
    return content;
  }
  // Clamped because the file may hold fewer lines than this session wrote, for instance when it
  // was emptied in between.
  const size_t drop = std::min(existing.size(), size_t(std::max(previousLines, 0)));
  // The two separator lines count as the session's own, or each save would leave another pair
  // behind.
  const size_t ownLines = session.size() + 2;
  std::vector<std::string>& lines = content.Lines;
  if (style == LSS_APPEND_TOP) {
    lines = session;
    lines.push_back(kSeparatorLine);
    lines.push_back(kSeparatorLine);
    lines.insert(lines.end(), std::make_move_iterator(existing.begin() + drop), std::make_move_iterator(existing.end()));
    // Cuts the oldest lines, which lie at the bottom here; in the other branch they lie at the
    // top.
    if (lines.size() > limit) lines.resize(limit);
  } else {
    existing.resize(existing.size() - drop);
    lines = std::move(existing);
    lines.push_back(kSeparatorLine);
    lines.push_back(kSeparatorLine);
    lines.insert(lines.end(), session.begin(), session.end());
    if (lines.size() > limit) lines.erase(lines.begin(), lines.end() - std::ptrdiff_t(limit));
  }
  // Three session lines above ten old ones give 15 lines, 5 of them the session's; the next save
  // drops those 5 first. With maxLine 4 only 4 lines remain and 4 is returned.
  content.SessionLines = int(std::min(ownLines, lines.size()));
  return content;
}

std::vector<std::string> SplitLogText(std::string_view text) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // CR LF counts as one break, so "a", CR LF, CR LF, "b" gives three lines with an empty one in
    // the middle.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

std::string JoinLogLines(const std::vector<std::string>& lines) {
  size_t total = kBom.size();
  for (const std::string& line : lines) total += line.size() + 2;
  std::string text;
  text.reserve(total);
  text += kBom;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string LogFileLine(const TLogRecord& record, bool useLocalised) {
  std::string line = record.GetLine(useLocalised);
  // A break left inside would come back from SplitLogText as an extra line, and the next save
  // would drop too few lines.
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return line;
}

std::optional<std::string> ReadLogTextCapped(int fd, size_t limit, bool keepTail) {
  const int64_t size = FileSizeOf(fd);
  if (size < 0) return std::nullopt;
  const bool whole = uint64_t(size) <= limit;
  std::string text(whole ? size_t(size) : limit, '\0');
  // For the tail of a 25-byte file with limit 10, reading starts at byte 15.
  if (!ReadAt(fd, text, whole || !keepTail ? 0 : size - int64_t(limit))) return std::nullopt;
  if (whole) return text;
  if (keepTail) {
    // The first line may have started before the part read: leave it out.
    size_t eol = text.find_first_of("\r\n");
    if (eol == std::string::npos) return std::string();
    // When the part read begins between CR and LF, only the LF is removed and the whole line after
    // it stays.
    return text.substr(eol + (text.compare(eol, 2, "\r\n") == 0 ? 2 : 1));
  }
  size_t eol = text.find_last_of("\r\n");
  // Without any line break no line is known to be complete, so nothing is kept.
  text.resize(eol == std::string::npos ? 0 : eol + 1);
  return text;
}

}  // namespace foundation
