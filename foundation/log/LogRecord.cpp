// Kind names, the line layouts of a log record and the date-time patterns of log texts.
#include "foundation/log/LogRecord.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <functional>

namespace foundation {
namespace {

// Gives log records their text: a fixed tab-separated line (GetLine), a line built from a template
// (GetFormatedLine) and a free date-time pattern (FormatLogDateTime). All three convert the time
// through ToLocal, so they show local time. This table is indexed by the value of TLog_Kind, so
// its order must follow that enumeration; LogKindName reads it one way and SetKind_AsText the
// other.
constexpr std::array<std::string_view, kLogKindCount> kKindNames = {
    "----        ", "Verbose     ", "Info        ", "Important   ", "Hint        ",
    "Warning     ", "Error       ", "Critical    ", "DEBUG LVL 1 ", "DEBUG LVL 2 ",
    "DEBUG LVL 3 ", "DEBUG LVL 4 ", "DEBUG LVL 5 "};

struct TLocalTime {
  std::tm Tm{};
  int Millis = 0;
};

TLocalTime ToLocal(TLogClock::time_point when) {
  TLocalTime local;
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(when.time_since_epoch()).count();
  // Rounds down for times before the epoch too, so that Millis stays within 0 to 999: for -1 ms,
  // (-1 - 999) / 1000 gives second -1 and 999 ms.
  std::time_t seconds = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  local.Millis = int(ms - int64_t(seconds) * 1000);
  localtime_r(&seconds, &local.Tm);
  return local;
}

std::string StrFTime(const char* format, const std::tm& tm) {
  char text[128];
  size_t n = std::strftime(text, sizeof text, format, &tm);
  // strftime returns 0 when the text does not fit, and the result is then empty.
  return std::string(text, n);
}

std::string Number(int value, int digits) {
  char text[16];
  // digits is a minimum width: 7 with 2 digits gives 07, while 123 with 1 digit stays 123.
  std::snprintf(text, sizeof text, "%0*d", digits, value);
  return text;
}

// One run of the same pattern letter, written for the time; hourBefore tells "m" to
// mean minutes.
std::string PatternField(char letter, size_t run, const TLocalTime& t, bool hourBefore) {
  const std::tm& tm = t.Tm;
  const int pad = run >= 2 ? 2 : 1;
  switch (letter) {
    case 'y': return run <= 2 ? Number((tm.tm_year + 1900) % 100, 2) : Number(tm.tm_year + 1900, 4);
    case 'm':
      if (run >= 4) return StrFTime("%B", tm);
      if (run == 3) return StrFTime("%b", tm);
      // In "yyyy-mm hh:mm" the first mm is the month and the second the minutes.
      return hourBefore ? Number(tm.tm_min, pad) : Number(tm.tm_mon + 1, pad);
    case 'd':
      if (run >= 4) return StrFTime("%A", tm);
      if (run == 3) return StrFTime("%a", tm);
      return Number(tm.tm_mday, pad);
    case 'h': return Number(tm.tm_hour, pad);
    case 'n': return Number(tm.tm_min, pad);
    case 's': return Number(tm.tm_sec, pad);
    // 7 ms gives 007 for zzz and 7 for a shorter run.
    case 'z': return Number(t.Millis, run >= 3 ? 3 : 1);
  }
  return {};
}

}  // namespace

std::string_view LogKindName(TLog_Kind kind) {
  const size_t index = size_t(kind);
  // A value outside the table gets the name of the first kind instead of reading past the end.
  return index < kKindNames.size() ? kKindNames[index] : kKindNames[0];
}

int64_t LogTicks() {
  // The steady clock does not jump when the system time is set, but its number is no calendar
  // time.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The name must match in full, including the blanks that pad the table's entries; an unknown name
// leaves Kind as it was.
void TLogRecord::SetKind_AsText(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == name) Kind = TLog_Kind(i);
}

std::string TLogRecord::GetLine(bool useLocalised) const {
  std::string line = StrFTime("%Y-%m-%d %H:%M:%S", ToLocal(When).Tm);
  line += '\t';
  line += LogKindName(Kind);
  line += '\t';
  line += useLocalised ? localised : Unlocalised;
  return line;
}

std::string TLogRecord::GetFormatedLine(std::string_view fmt) const {
  const std::tm tm = ToLocal(When).Tm;
  // Each value is a function, so only the fields that the template uses are formatted.
  const std::pair<std::string_view, std::function<std::string()>> fields[] = {
      {"{id}", [&] { return std::to_string(Id); }},
      {"{date}", [&] { return StrFTime("%x", tm); }},
      {"{time}", [&] { return StrFTime("%X", tm); }},
      {"{datetime}", [&] { return StrFTime("%x %X", tm); }},
      {"{kind}", [&] { return std::string(LogKindName(Kind)); }},
      {"{engtext}", [&] { return Unlocalised; }},
      {"{loctext}", [&] { return localised; }},
      {"{tick}", [&] { return std::to_string(Ticks); }},
  };
  std::string result;
  for (size_t i = 0; i < fmt.size();) {
    bool replaced = false;
    for (const auto& [token, value] : fields) {
      // No token is the beginning of another, since the closing brace differs, so the order of the
      // table does not matter.
      if (fmt.compare(i, token.size(), token) != 0) continue;
      result += value();
      i += token.size();
      replaced = true;
      break;
    }
    // An unknown token is copied character by character. Inserted values are not searched again,
    // so a log text containing {id} stays as it is.
    if (!replaced) result += fmt[i++];
  }
  return result;
}

std::string FormatLogDateTime(std::string_view pattern, TLogClock::time_point when) {
  const TLocalTime t = ToLocal(when);
  std::string result;
  bool hourBefore = false;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\'' || c == '"') {
      size_t end = pattern.find(c, i + 1);
      // A quote without its partner takes the rest of the pattern literally.
      if (end == std::string_view::npos) end = pattern.size();
      result.append(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    const char letter = char(std::tolower(static_cast<unsigned char>(c)));
    if (std::string_view("ymdhnsz").find(letter) == std::string_view::npos) {
      result += c;
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[i + run])) == letter) ++run;
    result += PatternField(letter, run, t, hourBefore);
    // Only a pattern letter changes this; the colon in hh:mm leaves it set, and the ss in hh:ss:mm
    // clears it, so that mm is the month.
    hourBefore = letter == 'h';
    i += run;
  }
  return result;
}

}  // namespace foundation
