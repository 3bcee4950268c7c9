// The log's text layer: kind names, record lines, date-time patterns, sorting, merging
// with an existing file and the file's byte form.
#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include <gtest/gtest.h>

#include "foundation/log/LogFileContent.h"
#include "foundation/log/LogRecord.h"
#include "tests/support/TestSupport.h"

namespace foundation {
namespace {

// Checks the log's text functions on fixed input, mostly as tables of cases run through one loop,
// so a new case is one more row. LocalTime and Record make the input: a known local time and a
// record whose two texts can be told apart. The tests go from single records and date patterns to
// sorted lists, merged line lists and finally file bytes. Except for the last test, which reads a
// scratch file through a descriptor, nothing here touches the disk or needs a running log.
TLogClock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second, int millis) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out daylight saving for that date, so formatting the time as
  // local time gives the same hour back in any time zone.
  tm.tm_isdst = -1;
  return TLogClock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(millis);
}

// The "loc:" prefix shows which of the two texts a line was built from. Every record gets the same
// When, so a sort by age can only tell records apart by Ticks or Id.
TLogRecord Record(uint32_t id, TLog_Kind kind, int64_t ticks, std::string text) {
  TLogRecord r;
  r.Id = id;
  r.Kind = kind;
  r.Ticks = ticks;
  r.Unlocalised = text;
  r.localised = "loc:" + text;
  r.When = LocalTime(2024, 3, 9, 7, 5, 4, 321);
  return r;
}

TEST(LogRecord, KindNamesAreTwelveCharactersAndReadBack) {
  const std::pair<TLog_Kind, std::string_view> expected[] = {
      {LK_DECORATION, "----        "}, {LK_VERBOSE, "Verbose     "}, {LK_IMPORTANT, "Important   "},
      {LK_CRITICAL, "Critical    "},   {LK_DBG_1, "DEBUG LVL 1 "}, {LK_DBG_5, "DEBUG LVL 5 "}};
  for (auto [kind, name] : expected) EXPECT_EQ(LogKindName(kind), name);
  // Each name has to lead back to its own kind, and with the blanks kept, as the padded form is
  // the one that is read.
  for (int k = 0; k < kLogKindCount; ++k) {
    TLogRecord r;
    r.SetKind_AsText(LogKindName(TLog_Kind(k)));
    EXPECT_EQ(r.Kind, TLog_Kind(k));
    EXPECT_EQ(r.Kind_AsText().size(), 12u);
  }
  TLogRecord r = Record(1, LK_WARNING, 0, "x");
  r.SetKind_AsText("Warning");  // not padded: no kind of that name
  EXPECT_EQ(r.Kind, LK_WARNING);
}

TEST(LogRecord, LinesHoldTimeKindAndTheChosenText) {
  TLogRecord r = Record(7, LK_ERROR, 99, "disk {id} full");
  // The time stops at whole seconds, so the 321 ms do not show, and a placeholder inside the
  // record's own text stays as written.
  EXPECT_EQ(r.GetLine(false), "2024-03-09 07:05:04\tError       \tdisk {id} full");
  EXPECT_EQ(r.GetLine(true), "2024-03-09 07:05:04\tError       \tloc:disk {id} full");
  // Replaced texts are not searched again for placeholders.
  EXPECT_EQ(r.GetFormatedLine("[{id}|{kind}|{engtext}|{loctext}|{tick}|{nope}]"),
            "[7|Error       |disk {id} full|loc:disk {id} full|99|{nope}]");
  EXPECT_FALSE(r.GetFormatedLine("{datetime}").empty());
}

TEST(LogRecord, DateTimePatterns) {
  const auto when = LocalTime(2024, 3, 9, 7, 5, 4, 21);
  // The number of letters sets the padding: 21 ms gives 021 for zzz but 21 for z. Quoted parts are
  // copied without their quotes.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-09 07:05:04.021"},
      {"yy/m/d h:n:s.z", "24/3/9 7:5:4.21"},
      {"hh:mm", "07:05"},  // minutes right after an hour
      {"dd-MMM", "09-Mar"},
      {"'yyyy' \"dd\" yyyy", "yyyy dd 2024"},
  };
  for (auto [pattern, expected] : cases) EXPECT_EQ(FormatLogDateTime(pattern, when), expected) << pattern;
}

TEST(LogContent, SortingsOrderAsTheFileAsks) {
  // Records 2 and 3 share tick 30, which pins down ties: the higher Id counts as more recent.
  // Sorting by kind puts the error first, then the two infos by age (3, 1), then the verbose line;
  // the opposite sorting is the exact reverse.
  const std::vector<TLogRecord> records = {Record(1, LK_INFO, 10, "b"), Record(2, LK_ERROR, 30, "a"),
                                           Record(3, LK_INFO, 30, "c"), Record(4, LK_VERBOSE, 20, "a")};
  const std::pair<TLog_Sorting, std::vector<uint32_t>> cases[] = {
      {LS_NONE, {1, 2, 3, 4}},           {LS_MOST_RECENT_FIRST, {3, 2, 4, 1}}, {LS_MOST_RECENT_LAST, {1, 4, 2, 3}},
      {LS_MOST_VERBOSE_FIRST, {2, 3, 1, 4}}, {LS_MOST_VERBOSE_LAST, {4, 1, 3, 2}}, {LS_ID, {1, 2, 3, 4}},
      {LS_ALPHABETICAL, {2, 4, 1, 3}}};
  for (const auto& [sorting, ids] : cases) {
    std::vector<TLogRecord> sorted = records;
    // The input is in Id order already, so two records change places to give this sorting
    // something to do.
    if (sorting == LS_ID) std::swap(sorted[0], sorted[3]);
    SortLogRecords(sorted, sorting, false);
    std::vector<uint32_t> got;
    for (const auto& r : sorted) got.push_back(r.Id);
    EXPECT_EQ(got, ids) << int(sorting);
  }
}

TEST(LogContent, StorageStylesMergeWithTheExistingLines) {
  const std::vector<std::string> old = {"o1", "o2", "o3"};
  const std::vector<std::string> session = {"s1", "s2"};
  // A maxLine of 0 means no limit. previous counts lines dropped from the session's end of the old
  // file: 2 at the top removes o1 and o2, 1 at the bottom removes o3. sessionLines includes the
  // two separating blanks.
  struct Case {
    TLog_Storage_Style style;
    int previous, maxLine;
    std::vector<std::string> lines;
    int sessionLines;
  };
  const Case cases[] = {
      {LSS_APPEND_TOP, 0, 0, {"s1", "s2", " ", " ", "o1", "o2", "o3"}, 4},
      {LSS_APPEND_TOP, 2, 0, {"s1", "s2", " ", " ", "o3"}, 4},   // replaces this session's earlier save
      {LSS_APPEND_TOP, 9, 0, {"s1", "s2", " ", " "}, 4},         // never more than the file holds
      {LSS_APPEND_TOP, 0, 5, {"s1", "s2", " ", " ", "o1"}, 4},   // the oldest lines fall off
      {LSS_APPEND_TOP, 0, 2, {"s1", "s2"}, 2},
      {LSS_APPEND_BOTTOM, 0, 0, {"o1", "o2", "o3", " ", " ", "s1", "s2"}, 4},
      {LSS_APPEND_BOTTOM, 1, 5, {"o2", " ", " ", "s1", "s2"}, 4},
      {LSS_OVERWRITE, 3, 1, {"s1"}, 1},
      {LSS_TIMED_LOGFILENAME, 0, 0, {"s1", "s2"}, 2},
  };
  for (const Case& c : cases) {
    // For the bottom case with 1 and 5, o3 goes first; o1, o2, two blanks, s1 and s2 make six
    // lines, so o1 falls off as well.
    TLogContent content = BuildLogContent(c.style, old, session, c.previous, c.maxLine);
    EXPECT_EQ(content.Lines, c.lines) << int(c.style) << " " << c.previous << " " << c.maxLine;
    EXPECT_EQ(content.SessionLines, c.sessionLines);
  }
}

TEST(LogContent, FileBytesHaveABomAndCrLf) {
  // The literal is split after the byte order mark because a hex escape would take the following
  // "a" as one more digit.
  EXPECT_EQ(JoinLogLines({"a", " ", "b"}), "\xEF\xBB\xBF" "a\r\n \r\nb\r\n");
  EXPECT_EQ(SplitLogText("\xEF\xBB\xBF" "a\r\n \r\nb\r\n"), (std::vector<std::string>{"a", " ", "b"}));
  // LF, CR and CRLF each end one line, an empty line in between is kept, and the last line needs
  // no ending.
  EXPECT_EQ(SplitLogText("a\nb\rc\r\n\r\nd"), (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_TRUE(SplitLogText("").empty());
  TLogRecord r = Record(1, LK_INFO, 0, "two\r\nlines\nhere");
  // Each CR and each LF turns into one blank, so CRLF leaves two. A record thus fills exactly one
  // line, which counting lines in the file relies on.
  EXPECT_EQ(LogFileLine(r, false), "2024-03-09 07:05:04\tInfo        \ttwo  lines here");
}

TEST(LogContent, ReadingBackIsCappedAtWholeLines) {
  testsupport::ScratchDir dir;
  const std::string file = dir.File("big.log");
  const std::string text = "line1\r\nline2\r\nline3\r\n";
  testsupport::WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The text has 7 bytes per line. A cap of 16 ends inside line3, the last 10 bytes start inside
  // line2, and 3 bytes hold no whole line at all. Each call gives its result whatever the calls
  // before it have read.
  EXPECT_EQ(ReadLogTextCapped(fd, 100, false), text);
  EXPECT_EQ(ReadLogTextCapped(fd, 16, false), "line1\r\nline2\r\n");  // head: the cut line is left out
  EXPECT_EQ(ReadLogTextCapped(fd, 10, true), "line3\r\n");           // tail: from the first whole line
  EXPECT_EQ(ReadLogTextCapped(fd, 3, false), "");
  ::close(fd);
  // A failed read gives no value instead of an empty text, so it differs from a file without a
  // whole line.
  EXPECT_FALSE(ReadLogTextCapped(-1, 10, false).has_value());
}

}  // namespace
}  // namespace foundation
