// Date-time texts from the format letters users type into masks and watermark tags
// (yyyy, yy, mm, mmm, dd, ddd, hh, nn, ss, zzz, am/pm, quoted literals).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// One local date-time taken apart; Month and Day count from 1.
struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// The fixed form used where the user asked for the system's default date-time form.
inline constexpr std::string_view kDefaultDateTimeFormat = "yyyy-mm-dd hh:nn:ss";

// True for a date from year 1 with a month, day and time of day in range.
bool IsValidDateTime(const TDateTimeParts& Value);

// The clock's local date-time now.
TDateTimeParts LocalNow();

// Formats the value with the letters: y (yy, yyyy), m (m, mm, mmm, mmmm; right after an hour
// it means minutes), d (d, dd, ddd, dddd), h (h, hh), n (n, nn), s (s, ss), z (z, zzz),
// am/pm and a/p (12-hour clock), text in single or double quotes as it stands; any other
// character as it stands. Letters in any case. English month and day names.
std::string FormatDateTime(std::string_view Format, const TDateTimeParts& Value);

}  // namespace engine
