// The update check: one background thread per check reads the maker's update-information
// file, compares its version with the program's and reports on the main thread. Qt-free:
// the owner gives a way to post a call to its main thread and, for the built-in questions,
// a way to ask and to tell.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace common {

using TDateTime = double;  // days since 1899-12-30, as the foundation's

// Compares two version texts group by group (runs of digits and blanks, other characters
// separate); positive when a is greater. "5.0" equals "5.0.0", "5.0.9" is below "5.0.10";
// a group that is not a number, or does not fit one, counts 0.
int CompareVersions(std::string_view a, std::string_view b);

// Reads the first non-empty (trimmed) line of an update-information file: form A, a
// version, a tab and "YYYY/MM/DD HH:NN:SS" (an impossible date gives 0; without the tab
// the date stays); form B, a packed hexadecimal version before "=" (date 0).
void ParseUpdateInfo(std::string_view text, std::string& version, TDateTime& date);

// base + "/" (unless it ends with one) + file; "http://" in front only without a scheme.
std::string UpdateFileAddress(std::string_view base, std::string_view file);

// "YYYY/MM/DD HH:NN:SS" of a date-time; the date-time of the six numbers (false when impossible).
std::string FormatUpdateDate(TDateTime value);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, TDateTime& value);
TDateTime NowLocal();

// Whether a check runs, from what the registry recorded at the last successful check.
struct TCheckRecord {
  bool Exists = false;       // NetUpdate_LastCheck was there
  TDateTime LastCheck = 0;
  std::string LastVersion;
};
struct TCheckRules {
  bool Force = false;
  bool CheckOnFirstLaunch = true;
  bool CheckIfVersionChange = true;
  int DaysBetweenCheck = 3;
};
bool ShouldCheck(const TCheckRules& rules, const TCheckRecord& record, std::string_view currentVersion, TDateTime now);

// The registry records under the current user's key; false when the key cannot be opened.
bool ReadCheckRecord(std::string_view key, TCheckRecord& record);
void WriteCheckRecord(std::string_view key, TDateTime when, std::string_view version);

class TNetUpdater {
 public:
  using TPost = std::function<void(std::function<void()>)>;
  // post runs a call later on the owner's (main) thread.
  explicit TNetUpdater(TPost post);
  ~TNetUpdater();  // aborts a running check and waits for its thread (at most about 1 s)
  TNetUpdater(const TNetUpdater&) = delete;
  TNetUpdater& operator=(const TNetUpdater&) = delete;

  bool CheckOnFirstLaunch = true;
  bool CheckIfVersionChange = true;
  bool SimpleUpdate = true;
  std::string DownloadPage;
  std::string WebBaseForUpdateFiles;
  std::string ControlFile = "appname.htm";
  int DaysBetweenCheck = 3;
  std::string SaveKey = "Software\\Pemberlake\\appname\\";
  int Tag = 0;  // who started the check: 0 automatic, 1 the user
  // Time limits of the request and the pause before it (tests shorten them).
  int64_t StartDelayMs = 1500;
  int64_t ConnectTimeoutMs = 10000;
  int64_t TotalTimeoutMs = 30000;

  std::function<void(TNetUpdater&, bool& canUpdate)> OnUpdateCheckRequest;
  std::function<void(TNetUpdater&, bool updateAvail)> OnUpdateCheckReport;
  std::function<void(TNetUpdater&, const std::string& reason, int code)> OnUpdateCheckFailure;
  // The built-in questions and messages when an event is not assigned; unset: not asked
  // (answered no) and not shown. OpenUrl is how JumpToUpdateSite opens the page.
  std::function<bool(const std::string& text)> AskYesNo;
  std::function<void(const std::string& text)> ShowMessage;
  std::function<bool(const std::string& url)> OpenUrl;

  // Texts of the built-in dialogs.
  std::string SiteUnreachable = "Unable to reach the Internet update site.";
  std::string UpdateConfirmation = "Do you want to check Internet for an updated version ?";
  std::string UpdatAvaible = "An updated version is available on Internet.";
  std::string OpenSiteQuestion = "Do you want to open the download page ?";
  std::string VersionIsUpToDate =
      "Current version (%s) is lower or equal to the latest version stored in the update file (%s) - Update file "
      "not modified";

  // The file whose version is the program's: the file, else that name in the program's
  // folder, else (empty) the program itself.
  void SetVersionFileName(std::string_view fileName);
  const std::string& CurrentVersion() const { return FCurrentVersion; }
  void SetCurrentVersion(std::string version) { FCurrentVersion = std::move(version); }

  // Starts a check unless an address part or SaveKey is empty or one runs; returns at once.
  void CheckUpdate(bool forceCheck);
  bool Checking() const { return fThread.joinable(); }
  bool JumpToUpdateSite();
  // Maker side: puts the program's version and now as the first line of ControlFile in
  // folder (the program's folder when empty), unless the stored version is not below it.
  // True when written; message is what was said.
  bool WriteUpdateFile(const std::string& folder = {});

  std::string AvailableWebVersion;
  TDateTime WebUpdateDate = 0;
  bool UpdateAvailable = false;

 private:
  struct TShared;
  struct TJob;
  void Execute(std::shared_ptr<TShared> shared, TJob job);
  // Runs the call on the main thread and waits for it; false when the updater went away.
  static bool Synchronize(const std::shared_ptr<TShared>& shared, std::function<void()> call);
  void Request(bool& canUpdate);
  void Report(bool updateAvail);
  void Failure(const std::string& reason, int code);

  TPost fPost;
  std::string FCurrentVersion;
  std::string fVersionFileName;
  std::shared_ptr<TShared> fShared;
  std::thread fThread;
};

}  // namespace common
