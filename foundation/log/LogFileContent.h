// The text of a log file: ordering a session's records, merging them with the lines a
// file already holds by its storage style, and the file's bytes (UTF-8 with BOM, CR LF).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log/LogRecord.h"

namespace foundation {

// What is read back from an existing log file at most; the rest (the oldest lines) is left out.
inline constexpr size_t kLogReadBackLimit = size_t(16) << 20;

// Orders records by the file's sorting; LS_ALPHABETICAL compares the text the file writes.
void SortLogRecords(std::vector<TLogRecord>& records, TLog_Sorting sorting, bool useLocalised);

// The new content of a file and how many of its lines belong to this session.
struct TLogContent {
  std::vector<std::string> Lines;
  int SessionLines = 0;
};

// Overwriting styles: the session lines up to maxLine. Appending styles: existing lines
// less the previousLines this session put there before (top or bottom), two lines of one
// blank, the session lines, cut to maxLine from the far end (maxLine <= 0: no limit).
TLogContent BuildLogContent(TLog_Storage_Style style, std::vector<std::string> existing,
                            const std::vector<std::string>& session, int previousLines, int maxLine);

// Lines of a file text: a leading UTF-8 byte-order mark is skipped; lines end at CR LF,
// LF or CR; a final line break does not start another line.
std::vector<std::string> SplitLogText(std::string_view text);
// The byte-order mark, then every line followed by CR LF.
std::string JoinLogLines(const std::vector<std::string>& lines);
// A record's text as one file line: line breaks inside it become blanks.
std::string LogFileLine(const TLogRecord& record, bool useLocalised);

// Reads at most limit bytes of an open file: its head, cut after the last whole line, or
// (keepTail) its end, from the first line that starts inside it; none on a read error.
std::optional<std::string> ReadLogTextCapped(int fd, size_t limit, bool keepTail);

}  // namespace foundation
