// The crash report's data lines, its page and the clean-up of old crash logs.
#include "app/shell/CrashReport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <span>

#include "foundation/localiser/Localiser.h"
#include "foundation/ini/UnicodeIniFile.h"
#include "foundation/profiles/VorpexSettings.h"

namespace app {
namespace {

// Lower case, because IsCrashFile compares it with names that are already folded; a capital letter
// here would stop every match.
constexpr std::string_view kCrashLogPrefix = "tarnowell_crash";
constexpr std::string_view kReportSuffix = "_report.txt";
constexpr long long kSecondsPerDay = 86400;

void Line(std::string& data, std::string_view name, std::string_view value) {
  data += name;
  data += '=';
  data += value;
  data += '\n';
}

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// The reporter's texts, each translated on its own; "" joins with a blank line.
constexpr const char* kHeadingTexts[] = {
    foundation::TT("Error occured"),
    foundation::TT("The application has encountered a problem. We are sorry for the inconvenience."),
    foundation::TT("An error has occurred during program execution."),
    foundation::TT("Please read the following information for further details.")};
constexpr const char* kClosingTexts[] = {
    foundation::TT("Please tell us about this problem."),
    foundation::TT("An error report has been created that you can send to us. It will be treated confidential and "
                   "anonymous."),
    "",
    foundation::TT("What were you doing when the problem happened (optional)?"),
    "",
    foundation::TT("Your email address (optional):")};

// A line break goes in before each text but the first, and an empty entry adds nothing more, so
// {"a", "", "b"} becomes "a\n\nb". An empty entry at the very start would leave no trace.
std::string Translated(std::span<const char* const> texts) {
  std::string joined;
  for (const char* text : texts) {
    if (!joined.empty()) joined += '\n';
    if (*text) joined += foundation::TranslateText(text);
  }
  return joined;
}

// A crash log, the report beside it, or what a save of a crash log that was cut short left
// ("...log.tmp" + digits); Name folded to lower case.
bool IsCrashFile(std::string_view name) {
  if (!name.starts_with(kCrashLogPrefix)) return false;
  if (name.ends_with(".log") || name.ends_with(kReportSuffix)) return true;
  // The part after ".log.tmp" (8 characters) must be digits and nothing else:
  // "tarnowell_crash_pid7.log.tmp42" yields "42" and matches, while a name ending in ".log.tmp" or
  // ".log.tmp4a" is left alone.
  const size_t temp = name.rfind(".log.tmp");
  if (temp == std::string_view::npos) return false;
  const std::string_view digits = name.substr(temp + 8);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// The table is indexed by the enumerator's value, so its order must follow E_Action. A value
// outside the table gives "N/A" instead of reading past the end.
std::string CrashActionName(foundation::E_Action action) {
  constexpr const char* kNames[] = {"Copies", "Original", "Move", "Zip", "Pdf", "Share", "Collage"};
  const auto index = size_t(action);
  return index < std::size(kNames) ? kNames[index] : "N/A";
}

std::string CrashCustomData(const TCrashFacts& facts) {
  std::string data;
  // Nine characters hold eight hex digits and the terminating zero. The number is padded, so
  // 0x1A2B is written as "0001A2B" with one more leading zero, eight digits in all.
  char checksum[9] = "N/A";
  if (facts.Checksum) std::snprintf(checksum, sizeof checksum, "%08X", unsigned(*facts.Checksum));
  Line(data, "Checksum", checksum);
  Line(data, "WinVerString", facts.WinVer);
  Line(data, "Kernel Version", facts.KernelVersion);
  Line(data, "Launch Type", facts.LaunchType);
  Line(data, "Image Count", facts.ImageCount ? std::to_string(*facts.ImageCount) : "N/A");
  std::string extensions;
  for (const std::string& extension : facts.Extensions) extensions += (extensions.empty() ? "" : " ") + extension;
  Line(data, "Extensions", extensions.empty() ? "N/A" : extensions);
  Line(data, "Profile", facts.ProfileName ? *facts.ProfileName : "N/A");
  // Without an edited profile the Action field holds just its default, so the line says "N/A"
  // instead of naming an action nobody chose.
  Line(data, "Action", facts.ProfileName ? CrashActionName(facts.Action) : "N/A");
  Line(data, "GDI Objects", std::string(1, platform::kLiveOpenFiles));
  Line(data, "USER Objects", std::string(1, platform::kLiveThreads));
  // Without settings these five lines are left out altogether, unlike the facts above, whose lines
  // stay and say "N/A".
  if (const foundation::TVorpexSettings* s = facts.Settings) {
    Line(data, "SubFolders", TrueFalse(s->IncludeSubfolders));
    Line(data, "RecreateFS", TrueFalse(s->RecreateFolderStruct));
    Line(data, "SearchFrames", TrueFalse(s->SearchDigitalFrames));
    Line(data, "ShowPreview", TrueFalse(s->ShowPreview));
    Line(data, "Multithread", TrueFalse(s->Multithread));
  }
  return data;
}

TCrashWords CrashWords() { return {Translated(kHeadingTexts), Translated(kClosingTexts)}; }

platform::TCrashPage CrashPageFor(const std::string& crashLog, const std::string& debugTrace, std::string customData,
                                  TCrashWords words) {
  platform::TCrashPage page;
  // "Tarnowell_crash_PID7.log" -> "Tarnowell_crash_PID7_report.txt": beside it, never taken
  // for a crash log itself.
  const std::string stem = crashLog.ends_with(".log") ? crashLog.substr(0, crashLog.size() - 4) : crashLog;
  // Only a lower-case ".log" ending is cut off; any other name is kept whole and gets the suffix
  // appended. The suffix is the one IsCrashFile looks for, so a report is cleaned up by the same
  // rule as its log.
  page.ReportFile = stem + std::string(kReportSuffix);
  page.Title = "Tarnowell crash report";
  page.CustomData = std::move(customData);
  page.Heading = std::move(words.Heading);
  page.Closing = std::move(words.Closing);
  page.Attachments = {{crashLog, false}, {debugTrace, true}};
  return page;
}

// Works in two passes: matching files are collected first and removed afterwards, so the folder
// doesn't change while it is being iterated. The error_code overloads keep file system errors from
// being thrown.
int DeleteOldCrashLogs(const std::string& folder, int days, std::time_t now) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A day count of zero or less turns the clean-up off; it does not mean "delete everything".
  if (days <= 0 || folder.empty() || !fs::is_directory(folder, ec)) return 0;
  std::vector<fs::path> old;
  // A failed open or step sets ec and ends the loop; files collected up to then are still deleted.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = foundation::FoldAsciiCase(it->path().filename().string());
    if (!IsCrashFile(name)) continue;
    struct stat info;
    // lstat looks at the entry itself, so a symbolic link with a matching name is skipped whatever
    // it points to, as are folders.
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // The limit is inclusive: with 7 days, a file exactly 604800 seconds old goes. A modification
    // time in the future gives a negative age, and the file stays. The product is computed as long
    // long, so a large day count doesn't overflow an int.
    if ((long long)now - (long long)info.st_mtime >= days * kSecondsPerDay) old.push_back(it->path());
  }
  int deleted = 0;
  // Only successful removals count, so a file that is already gone or protected doesn't raise the
  // result.
  for (const fs::path& file : old) deleted += ::unlink(file.c_str()) == 0 ? 1 : 0;
  return deleted;
}

}  // namespace app
