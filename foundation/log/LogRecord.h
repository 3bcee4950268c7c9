// The lines of the application log: their kinds, the kind sets that filter them, the
// file settings' enumerations and one line (TLogRecord) with its texts for files and views.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace foundation {

enum class TLog_Kind : uint8_t {
  LK_DECORATION,
  LK_VERBOSE,
  LK_INFO,
  LK_IMPORTANT,
  LK_HINT,
  LK_WARNING,
  LK_ERROR,
  LK_CRITICAL,
  LK_DBG_1,
  LK_DBG_2,
  LK_DBG_3,
  LK_DBG_4,
  LK_DBG_5
};
using enum TLog_Kind;
inline constexpr int kLogKindCount = 13;

// The kind's name as a line shows it, blank-padded to exactly 12 characters.
std::string_view LogKindName(TLog_Kind kind);

// A set of kinds in 16 bits, bit n standing for the kind of ordinal n.
struct TLog_Kinds {
  uint16_t Bits = 0;

  constexpr TLog_Kinds() = default;
  constexpr TLog_Kinds(uint16_t bits) : Bits(bits) {}
  static constexpr uint16_t Bit(TLog_Kind kind) { return uint16_t(1u << unsigned(kind)); }
  constexpr bool Contains(TLog_Kind kind) const { return (Bits & Bit(kind)) != 0; }
  constexpr bool Meets(TLog_Kinds other) const { return (Bits & other.Bits) != 0; }
  constexpr void Include(TLog_Kind kind) { Bits = uint16_t(Bits | Bit(kind)); }
  constexpr bool operator==(const TLog_Kinds&) const = default;
};
inline constexpr TLog_Kinds kLogKindsNoDebug{255};     // kinds 0 to 7
inline constexpr TLog_Kinds kLogKindsAllButDbg5{4095};  // kinds 0 to 11

enum class TLog_Storage_Style : uint8_t { LSS_OVERWRITE, LSS_APPEND_TOP, LSS_APPEND_BOTTOM, LSS_TIMED_LOGFILENAME };
using enum TLog_Storage_Style;

enum class TLog_Save_Trigger : uint8_t {
  LST_AT_PROGRAM_CLOSE,
  LST_ON_EVERY_CHANGE,
  LST_CRASH_LOG_FILE,
  LST_ONCE_PER_SECOND,
  LST_ONCE_PER_TEN_SECOND,
  LST_ONCE_PER_MINUTE
};
using enum TLog_Save_Trigger;

enum class TLog_Sorting : uint8_t {
  LS_NONE,
  LS_MOST_RECENT_FIRST,
  LS_MOST_RECENT_LAST,
  LS_MOST_VERBOSE_FIRST,
  LS_MOST_VERBOSE_LAST,
  LS_ID,
  LS_ALPHABETICAL
};
using enum TLog_Sorting;

using TLogClock = std::chrono::system_clock;

// The monotonic high-resolution counter that orders lines (nanoseconds).
int64_t LogTicks();

// One line of the log.
struct TLogRecord {
  uint32_t Id = 0;               // number in the session, from 1, in the order added
  const void* Source = nullptr;  // the object that added the line, or none
  std::string Unlocalised;       // the English text
  std::string localised;         // the translated text
  TLog_Kind Kind = LK_INFO;
  TLogClock::time_point When{};  // when it was added
  int64_t Ticks = 0;             // LogTicks() when it was added

  std::string_view Kind_AsText() const { return LogKindName(Kind); }
  // A text equal to one of the 13 names sets that kind; any other leaves it unchanged.
  void SetKind_AsText(std::string_view name);

  // "yyyy-mm-dd hh:nn:ss", a tab, the kind's name, a tab, the translated or English text.
  std::string GetLine(bool useLocalised) const;
  // The pattern with "{id}", "{date}", "{time}", "{datetime}", "{kind}", "{engtext}",
  // "{loctext}" and "{tick}" replaced (date and time in the user's locale formats).
  std::string GetFormatedLine(std::string_view fmt) const;
};

// A date-time in the pattern language of the program's texts: yyyy, yy, mmmm, mmm, mm, m
// (minutes right after an hour), dddd, ddd, dd, d, hh, h, nn, n, ss, s, zzz, z, text in
// quotes kept as it stands; letters in any case; everything else copied.
std::string FormatLogDateTime(std::string_view pattern, TLogClock::time_point when);

}  // namespace foundation
