// Date-time format letters: a scanner over the format that groups runs of one letter.
#include "engine/DateTimeFormat.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace engine {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
// Sunday comes first because DayOfWeek uses c_encoding, which counts Sunday as 0 and Saturday as
// 6, as the index into this table.
constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The prefix has to be given in lower case, since only the characters of text are lowered before
// the comparison.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != prefix[i]) return false;
  return true;
}

// The digits are a minimum width filled with zeros, and a longer number is never cut: 7 with 2
// digits gives "07", 13 with 1 digit gives "13".
std::string Number(int value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", digits, value);
  return buffer;
}

int DayOfWeek(const TDateTimeParts& v) {
  using namespace std::chrono;
  const year_month_day date{year(v.Year), month(unsigned(v.Month)), day(unsigned(v.Day))};
  return int(weekday(sys_days(date)).c_encoding());
}

// The whole format is searched before formatting starts, because the hour letters usually stand
// before the marker that changes them, as in "hh:nn am/pm".
bool UsesTwelveHours(std::string_view format) {
  for (size_t i = 0; i < format.size(); ++i)
    if (StartsWithNoCase(format.substr(i), "am/pm") || StartsWithNoCase(format.substr(i), "a/p")) return true;
  return false;
}

struct TFormatter {
  const TDateTimeParts& V;
  bool Twelve;
  std::string Out;
  bool AfterHour = false;

  void Letter(char letter, size_t count) {
    // Only Letter changes AfterHour, so separators and quoted text between the hour and the m do
    // not matter. "hh:mm" gives minutes, "hh:mmm" a month name, and in "hh:nn mm" the n has
    // cleared the flag, so mm is the month again.
    const bool minutesByM = letter == 'm' && AfterHour && count <= 2;
    AfterHour = letter == 'h';
    switch (minutesByM ? 'n' : letter) {
      // One or two letters give the last two digits, three or more the full year: 2005 becomes
      // "05" or "2005".
      case 'y': Out += count <= 2 ? Number(V.Year % 100, 2) : Number(V.Year, 4); return;
      case 'm': return Month(count);
      case 'd': return Day(count);
      case 'h': Out += Number(Hour(), count >= 2 ? 2 : 1); return;
      case 'n': Out += Number(V.Minute, count >= 2 ? 2 : 1); return;
      case 's': Out += Number(V.Second, count >= 2 ? 2 : 1); return;
      case 'z': Out += Number(V.Millisecond, count >= 2 ? 3 : 1); return;
    }
  }
  int Hour() const {
    if (!Twelve) return V.Hour;
    // On the 12-hour clock 0 and 12 both show as 12, and 13 shows as 1.
    const int h = V.Hour % 12;
    return h == 0 ? 12 : h;
  }
  void Month(size_t count) {
    // The index relies on FormatDateTime having rejected months outside 1 to 12 before any letter
    // is handled.
    const std::string_view name = kMonthNames[size_t(V.Month - 1)];
    if (count <= 2)
      Out += Number(V.Month, int(count));
    else
      Out += count == 3 ? name.substr(0, 3) : name;
  }
  void Day(size_t count) {
    const std::string_view name = kDayNames[size_t(DayOfWeek(V))];
    if (count <= 2)
      Out += Number(V.Day, int(count));
    else
      Out += count == 3 ? name.substr(0, 3) : name;
  }
  // "am/pm" or "a/p" at the start of rest: the half of the day in the letters' case.
  size_t Meridiem(std::string_view rest) {
    const bool full = StartsWithNoCase(rest, "am/pm");
    const size_t length = full ? 5 : 3;
    const bool pm = V.Hour >= 12;
    // The text is cut from the format itself, which keeps the user's case: at 15 hours "AM/PM"
    // yields the two characters from offset 3, "PM", and "a/p" the one from offset 2, "p".
    const std::string_view written = rest.substr(pm ? (full ? 3 : 2) : 0, full ? 2 : 1);
    Out += written;
    return length;
  }
};

}  // namespace

bool IsValidDateTime(const TDateTimeParts& v) {
  using namespace std::chrono;
  if (v.Year < 1 || v.Year > 9999 || v.Month < 1 || v.Month > 12 || v.Day < 1) return false;
  // The calendar check catches days past the month's end, such as 29 February 2023. The range test
  // above comes first so that no negative number is cast to unsigned.
  if (!year_month_day{year(v.Year), month(unsigned(v.Month)), day(unsigned(v.Day))}.ok()) return false;
  // Seconds 60 and 61 pass, so a clock reading within a leap second still formats.
  return v.Hour >= 0 && v.Hour < 24 && v.Minute >= 0 && v.Minute < 60 && v.Second >= 0 && v.Second < 62 &&
         v.Millisecond >= 0 && v.Millisecond < 1000;
}

TDateTimeParts LocalNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The remainder keeps the sign of the count, so a time before 1970 gives a negative one, which
  // is moved into range below: -250 becomes 750.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
          int(ms < 0 ? ms + 1000 : ms)};
}

std::string FormatDateTime(std::string_view format, const TDateTimeParts& value) {
  // An invalid value gives an empty text; this check also protects the month and day name lookups.
  if (!IsValidDateTime(value)) return {};
  TFormatter f{value, UsesTwelveHours(format), {}};
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    const char letter = Lower(c);
    if (c == '\'' || c == '"') {
      // A quoted text ends at the next quote of the same kind, so the other kind can stand inside
      // it. Without a closing quote the rest of the format is taken literally.
      const size_t close = format.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? format.size() : close;
      f.Out += format.substr(i + 1, end - i - 1);
      i = end == format.size() ? end : end + 1;
    } else if (letter == 'a' && (StartsWithNoCase(format.substr(i), "am/pm") || StartsWithNoCase(format.substr(i), "a/p"))) {
      // Meridiem returns how many characters of the format it used, 5 or 3. An a that starts
      // neither marker falls through to the last branch and is copied.
      i += f.Meridiem(format.substr(i));
    } else if (std::string_view("ymdhnsz").find(letter) != std::string_view::npos) {
      // Letters are compared in lower case, so "YYyy" is one run of four.
      size_t count = 1;
      while (i + count < format.size() && Lower(format[i + count]) == letter) ++count;
      f.Letter(letter, count);
      i += count;
    } else {
      f.Out += c;
      ++i;
    }
  }
  return f.Out;
}

}  // namespace engine
