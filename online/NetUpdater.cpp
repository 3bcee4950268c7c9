// The check thread works on copies of the settings it needs; every call into the owner
// runs on the owner's thread through the posted calls, which do nothing once the updater
// is gone. Destruction aborts the transfer, so a silent server cannot hold the close.
#include "online/NetUpdater.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "online/HttpClient.h"
#include "online/VersionInfo.h"
#include "foundation/system/FileUtils.h"
#include "foundation/ini/IniDocument.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/strings/SafeFormat.h"
#include "platform/CrashHandler.h"
#include "platform/Registry.h"

namespace common {
namespace {

// Learns over HTTP whether a newer program version exists. CheckUpdate copies the settings into a
// TJob and starts Execute on a thread, which pauses, weighs the registry record with ShouldCheck,
// asks for permission, fetches and parses the control file, renews the record and hands over the
// result or the failure. Synchronize is the bridge back: it posts a call and sleeps on TShared
// until the call has run or the updater is being destroyed. A finished check stays joinable until
// its last posted call joins it, so the owner must keep running posted calls before another check
// can start.
constexpr const char* kLastCheck = "NetUpdate_LastCheck";
// Holds the program's own version at the last successful check, not the version found online;
// ShouldCheck compares it to notice that the program was replaced.
constexpr const char* kLastVersion = "NetUpdate_LastVersion";
// 1 MiB, the largest existing control file WriteUpdateFile is willing to read and rewrite.
constexpr int64_t kMaxUpdateFileBytes = 1 << 20;

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The value of one group of digits and blanks: 0 when empty, holding a tab or too large.
int64_t GroupValue(std::string_view group) {
  int64_t value = 0;
  bool any = false;
  for (char c : group) {
    if (c == ' ') continue;
    if (c == '\t') return 0;
    value = value * 10 + (c - '0');
    any = true;
    if (value > std::numeric_limits<int32_t>::max()) return 0;
  }
  return any ? value : 0;
}

// Only the text before the first blank counts, so "5.1 beta 2" gives the groups 5 and 1. Text that
// starts with a blank gives no groups and compares like version 0.
std::vector<int64_t> VersionGroups(std::string_view text) {
  text = Trim(text.substr(0, std::min(text.find(' '), text.size())));
  std::vector<int64_t> groups;
  const auto inGroup = [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '\t'; };
  size_t i = 0;
  while (i < text.size()) {
    if (!inGroup(text[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && inGroup(text[i])) ++i;
    groups.push_back(GroupValue(text.substr(start, i - start)));
  }
  return groups;
}

// Accepts plain digits without sign or blanks. There is no overflow test: callers must pass short
// texts, as ParseUpdateInfo does with at most four digits.
std::optional<int> Number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<uint32_t> Hex(std::string_view text) {
  // Eight digits are the most that fit 32 bits, so the multiplication below cannot lose any.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    // Setting bit 0x20 turns A-F into a-f, so both cases share one branch.
    const char lower = char(c | 0x20);
    if (c >= '0' && c <= '9')
      value = value * 16 + uint32_t(c - '0');
    else if (lower >= 'a' && lower <= 'f')
      value = value * 16 + uint32_t(lower - 'a' + 10);
    else
      return std::nullopt;
  }
  return value;
}

// Counts years from March, which puts the leap day at the end of the year and makes month lengths
// regular. For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
// 146097 + 135080 - 719468 is 0. The date must already be valid, since nothing is tested here.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {  // days since 1970-01-01
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr int64_t kUnixEpochDay = 25569;  // 1970-01-01 as a day number since 1899-12-30

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  // The shorter version is filled up with zeros, so a missing group and a zero group are equal and
  // two empty texts compare as 0.
  const std::vector<int64_t> left = VersionGroups(a), right = VersionGroups(b);
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const int64_t x = i < left.size() ? left[i] : 0, y = i < right.size() ? right[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

// On false the value is left as it was, so callers set their own default first. 2000-01-01
// 06:00:00 gives 10957 + 25569 + 0.25 = 36526.25.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, TDateTime& value) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59)
    return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  const double date = double(DaysFromCivil(year, month, day) + kUnixEpochDay);
  const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Before 1899-12-30 the day number is negative and the time still counts as a magnitude: 06:00
  // on day -1 is -1.25, not -0.75.
  value = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime NowLocal() {
  const time_t now = std::time(nullptr);
  std::tm t{};
  TDateTime value = 0;
  // A leap second arrives as 60, which TryEncodeDateTime would refuse, so it is held at 59. If the
  // local time cannot be had, the result stays 0.
  if (::localtime_r(&now, &t))
    TryEncodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, std::min(t.tm_sec, 59), value);
  return value;
}

std::string FormatUpdateDate(TDateTime value) {
  // Keeps NaN, infinities and huge values away from the integer conversions below; the text is
  // then empty.
  if (!std::isfinite(value) || std::fabs(value) > 3e6) return {};
  int64_t days = int64_t(std::floor(value));
  int64_t seconds = std::llround((value - double(days)) * 86400.0);
  // Rounding to whole seconds can reach a full day: 23:59:59.6 becomes 86400 seconds and must
  // carry into the next day, or the text would say 24:00:00.
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  // civil from days (since 1970-01-01)
  const int64_t z = days - kUnixEpochDay + 719468;
  // The reverse of DaysFromCivil, again with years that begin in March. Day 36526 gives z 730425,
  // era 4, doe 146037, yoe 399, doy 306 and mp 10, so d is 1, m is 1 and y is 399 + 1600 + 1 =
  // 2000.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  char text[160];
  std::snprintf(text, sizeof text, "%04lld/%02lld/%02lld %02lld:%02lld:%02lld", (long long)y, (long long)m,
                (long long)d, (long long)(seconds / 3600), (long long)(seconds / 60 % 60), (long long)(seconds % 60));
  return text;
}

void ParseUpdateInfo(std::string_view text, std::string& version, TDateTime& date) {
  version.clear();
  std::string_view line;
  // Either line-end character ends a line, so CR LF yields an additional empty line that the loop
  // skips. If only blank lines are found, version stays empty, which Execute treats as unusable
  // data, and date is not touched.
  while (!text.empty()) {
    const size_t end = std::min(text.find_first_of("\r\n"), text.size());
    line = Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty()) break;
  }
  if (line.empty()) return;
  // The equals sign is looked for first, so a line holding one is never read as version and date,
  // even if it has a tab. Digits that Hex refuses are unpacked as 0.
  if (const size_t equals = line.find('='); equals != std::string_view::npos) {
    const std::optional<uint32_t> packed = Hex(Trim(line.substr(0, equals)));
    version = TVersionInfo::UnpackVersion(packed.value_or(0));
    date = 0;
    return;
  }
  const size_t tab = line.find('\t');
  version = std::string(Trim(line.substr(0, tab)));
  if (tab == std::string_view::npos) return;
  const std::string_view when = Trim(line.substr(tab + 1)).substr(0, 20);
  // The size test must come before substr, which throws when its start lies beyond the end. The
  // characters between the fields are not compared, so only the positions matter.
  const auto field = [&](size_t at, size_t count) {
    return at + count <= when.size() ? Number(when.substr(at, count)) : std::nullopt;
  };
  const auto y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2), mi = field(14, 2), s = field(17, 2);
  date = 0;
  if (y && mo && d && h && mi && s) TryEncodeDateTime(*y, *mo, *d, *h, *mi, *s, date);
}

std::string UpdateFileAddress(std::string_view base, std::string_view file) {
  std::string address(base);
  if (address.empty() || address.back() != '/') address += '/';
  address += file;
  // The scheme test runs on the joined text, after the slash and the file name have been added.
  if (address.find("://") == std::string::npos) address.insert(0, "http://");
  return address;
}

bool ShouldCheck(const TCheckRules& rules, const TCheckRecord& record, std::string_view currentVersion, TDateTime now) {
  if (rules.Force) return true;
  if (!record.Exists) return rules.CheckOnFirstLaunch;
  // Whole days in either direction count, so a clock that was set back does not block checks until
  // the old date returns. With DaysBetweenCheck 3, a distance of 2.9 days becomes 2 and is too
  // soon, unless the version changed.
  const double days = std::trunc(std::fabs(now - record.LastCheck));
  if (days < double(rules.DaysBetweenCheck)) return rules.CheckIfVersionChange && record.LastVersion != currentVersion;
  return true;
}

bool ReadCheckRecord(std::string_view key, TCheckRecord& record) {
  record = {};
  platform::TRegistry registry(platform::HKEY_CURRENT_USER);
  // A key that cannot be opened may show as false or as an exception; both become false here, and
  // Execute then ends without a check or a message.
  try {
    if (!registry.OpenKey(key, true)) return false;
  } catch (const std::exception&) {
    return false;
  }
  const std::optional<platform::TRegValue> last = registry.GetValue(kLastCheck);
  if (!last) return true;
  // Set before the value's form is examined: a record of another type or size still counts as
  // existing, with LastCheck 0. That lies so far back that, at usual intervals, the check is due.
  record.Exists = true;
  if (last->Type == platform::rdBinary && last->Bytes.size() == sizeof(double)) {
    double when = 0;
    std::memcpy(&when, last->Bytes.data(), sizeof when);
    if (std::isfinite(when)) record.LastCheck = when;
  }
  const std::optional<platform::TRegValue> version = registry.GetValue(kLastVersion);
  if (version && version->Type == platform::rdString) record.LastVersion = version->Text;
  return true;
}

// Throws when the key cannot be opened. In Execute that exception becomes a failure message and
// the version found is not reported.
void WriteCheckRecord(std::string_view key, TDateTime when, std::string_view version) {
  platform::TRegistry registry(platform::HKEY_CURRENT_USER);
  if (!registry.OpenKey(key, true)) throw platform::ERegistryException("The update records cannot be written");
  uint8_t bytes[sizeof(double)];
  std::memcpy(bytes, &when, sizeof bytes);
  const std::pair<std::string, platform::TRegValue> values[] = {
      {kLastCheck, platform::TRegValue::Binary(bytes)}, {kLastVersion, platform::TRegValue::String(version)}};
  registry.WriteValues(values);
}

// ---- TNetUpdater ----

struct TNetUpdater::TShared {
  TPost Post;
  std::mutex Lock;
  std::condition_variable Wake;
  bool Terminated = false;
  std::atomic<bool> Abort{false};
};

struct TNetUpdater::TJob {
  TCheckRules Rules;
  std::string SaveKey, Address, CurrentVersion;
  TDateTime PreviousDate = 0;
  int64_t StartDelayMs = 0, ConnectTimeoutMs = 0, TotalTimeoutMs = 0;
};

TNetUpdater::TNetUpdater(TPost post) : fPost(std::move(post)) {
  OpenUrl = [](const std::string& url) { return foundation::ShellOpenFile(url); };
  SetVersionFileName({});
}

// Must run on the thread that runs the posted calls: they test Terminated and then use the updater
// without holding the lock, so destruction elsewhere could fall between the two.
TNetUpdater::~TNetUpdater() {
  if (fShared) {
    {
      // Changing the flag under the lock keeps a waiter from testing it, missing the notification
      // and then sleeping on.
      std::lock_guard lock(fShared->Lock);
      fShared->Terminated = true;
      fShared->Abort = true;
    }
    fShared->Wake.notify_all();
  }
  if (fThread.joinable()) fThread.join();
}

void TNetUpdater::SetVersionFileName(std::string_view fileName) {
  fVersionFileName = std::string(fileName);
  std::string file = fVersionFileName;
  std::error_code error;
  if (!file.empty() && !std::filesystem::exists(file, error)) file = foundation::GetExeFolder() + file;
  FCurrentVersion = foundation::GetFileVersionString(file);
}

void TNetUpdater::CheckUpdate(bool forceCheck) {
  // A joinable thread means that a check is running or that its closing call has not been
  // processed yet. Assigning a new thread over a joinable one would end the program.
  if (WebBaseForUpdateFiles.empty() || ControlFile.empty() || SaveKey.empty() || fThread.joinable()) return;
  TJob job;
  job.Rules = {forceCheck, CheckOnFirstLaunch, CheckIfVersionChange, DaysBetweenCheck};
  job.SaveKey = SaveKey;
  job.Address = UpdateFileAddress(WebBaseForUpdateFiles, ControlFile);
  job.CurrentVersion = FCurrentVersion;
  job.PreviousDate = WebUpdateDate;
  job.StartDelayMs = StartDelayMs;
  job.ConnectTimeoutMs = ConnectTimeoutMs;
  job.TotalTimeoutMs = TotalTimeoutMs;
  fShared = std::make_shared<TShared>();
  fShared->Post = fPost;
  fThread = std::thread([this, shared = fShared, job = std::move(job)] {
    platform::KeepThreadCrashStack();
    Execute(shared, job);
  });
}

bool TNetUpdater::Synchronize(const std::shared_ptr<TShared>& shared, std::function<void()> call) {
  // The flag is on the heap because the posted call may outlive this function. The call itself may
  // use the worker's local variables by reference: the worker leaves only after it is done or
  // after Terminated is set, and then a call not yet begun does nothing.
  auto done = std::make_shared<bool>(false);
  shared->Post([shared, done, call = std::move(call)] {
    {
      std::lock_guard lock(shared->Lock);
      if (shared->Terminated) return;
    }
    call();
    {
      std::lock_guard lock(shared->Lock);
      *done = true;
    }
    shared->Wake.notify_all();
  });
  std::unique_lock lock(shared->Lock);
  shared->Wake.wait(lock, [&] { return *done || shared->Terminated; });
  return *done;
}

void TNetUpdater::Execute(std::shared_ptr<TShared> shared, TJob job) {
  // Idle priority: the check must not compete with the user's work.
  (void)::setpriority(PRIO_PROCESS, pid_t(::gettid()), 19);
  // A thread cannot join itself, so its last act is to post the join to the owner. Exits caused by
  // destruction skip this, because the destructor joins.
  const auto finish = [&] {
    shared->Post([this, shared] {
      {
        std::lock_guard lock(shared->Lock);
        if (shared->Terminated) return;
      }
      if (fThread.joinable()) fThread.join();
    });
  };
  {
    std::unique_lock lock(shared->Lock);
    if (shared->Wake.wait_for(lock, std::chrono::milliseconds(job.StartDelayMs), [&] { return shared->Terminated; }))
      return;
  }
  TCheckRecord record;
  if (!ReadCheckRecord(job.SaveKey, record) || !ShouldCheck(job.Rules, record, job.CurrentVersion, NowLocal()))
    return finish();
  bool allowed = true;
  // A forced check skips the ShouldCheck rules but still asks here.
  if (!Synchronize(shared, [this, &allowed] { Request(allowed); })) return;
  if (!allowed) return finish();

  std::string reason;
  int code = 0;
  bool failed = true;
  try {
    THttpRequest request;
    request.Url = job.Address;
    request.Http10 = true;
    request.ConnectTimeoutMs = job.ConnectTimeoutMs;
    request.TransferTimeoutMs = request.TotalTimeoutMs = job.TotalTimeoutMs;
    request.Abort = &shared->Abort;
    const THttpResponse response = HttpGet(request);
    // The abort flag is set only by the destructor, so nobody is left to tell.
    if (response.Aborted) return;
    if (!response.Completed) {
      reason = response.Error;
    } else if (response.Status == 200) {
      std::string version;
      // A line without a tab leaves the date alone, so the date known before this check is kept.
      TDateTime date = job.PreviousDate;
      ParseUpdateInfo(response.Body, version, date);
      if (version.empty()) {
        reason = "Tx error: Irrelevant update data";
        code = 100;
      } else {
        WriteCheckRecord(job.SaveKey, NowLocal(), job.CurrentVersion);
        const bool available = CompareVersions(version, job.CurrentVersion) > 0;
        std::string error;
        if (!Synchronize(shared, [&, this] {
              AvailableWebVersion = version;
              WebUpdateDate = date;
              UpdateAvailable = available;
              // An exception leaving the posted call would skip the done flag and leave the worker
              // waiting. It is caught here and goes on as a failure with code 0.
              try {
                Report(available);
              } catch (const std::exception& e) {
                error = e.what();
              }
            }))
          return;
        failed = !error.empty();
        reason = error;
      }
    } else {
      reason = response.StatusLine.empty() ? "HTTP " + std::to_string(response.Status) : response.StatusLine;
      // The code is the HTTP status for a refused request, 100 for a body without a version, and 0
      // for transfer errors and exceptions.
      code = int(response.Status);
    }
  } catch (const std::exception& e) {
    reason = e.what();
    code = 0;
  }
  if (failed && !Synchronize(shared, [&, this] { Failure(reason, code); })) return;
  finish();
}

void TNetUpdater::Request(bool& canUpdate) {
  // A handler that leaves the flag alone thereby permits the check; with neither a handler nor
  // AskYesNo it is refused.
  canUpdate = true;
  if (OnUpdateCheckRequest)
    OnUpdateCheckRequest(*this, canUpdate);
  else
    canUpdate = AskYesNo && AskYesNo(UpdateConfirmation);
}

void TNetUpdater::Report(bool updateAvail) {
  // The handler also hears that there is no update, while the built-in question appears only when
  // there is one.
  if (OnUpdateCheckReport)
    OnUpdateCheckReport(*this, updateAvail);
  else if (updateAvail && AskYesNo && AskYesNo(UpdatAvaible + "\n" + OpenSiteQuestion))
    JumpToUpdateSite();
}

void TNetUpdater::Failure(const std::string& reason, int code) {
  if (OnUpdateCheckFailure)
    OnUpdateCheckFailure(*this, reason, code);
  else if (ShowMessage)
    ShowMessage(SiteUnreachable + "\n" + foundation::SafeFormat("%d : %s", {code, reason}));
}

bool TNetUpdater::JumpToUpdateSite() { return !DownloadPage.empty() && OpenUrl && OpenUrl(DownloadPage); }

bool TNetUpdater::WriteUpdateFile(const std::string& folder) {
  std::string name = ControlFile;
  std::replace(name.begin(), name.end(), '\\', '/');
  const std::filesystem::path path = std::filesystem::path(folder.empty() ? foundation::GetExeFolder() : folder) / name;
  std::string old;
  // A file over the limit is refused without a message, since going on would replace it without
  // its old content.
  if (foundation::ReadFileCapped(path.string(), kMaxUpdateFileBytes, old) == foundation::TFileRead::TooLarge)
    return false;
  std::string stored;
  TDateTime date = 0;
  ParseUpdateInfo(old, stored, date);
  // A missing or empty file gives an empty stored version, which counts as 0, so any version above
  // 0 is written. 5.0.10 over 5.0.9 is written, 5.0 over 5.0.0 is not.
  if (CompareVersions(FCurrentVersion, stored) <= 0) {
    if (ShowMessage) ShowMessage(foundation::SafeFormat(VersionIsUpToDate, {FCurrentVersion, stored}));
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  // The new line goes in front of the old content, which stays below it as history;
  // ParseUpdateInfo reads just the first line that is not blank.
  return foundation::ReplaceFileAtomically(path.string(), FCurrentVersion + "\t" + FormatUpdateDate(NowLocal()) + "\n" + old);
}

}  // namespace common
