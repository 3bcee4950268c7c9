// The update check against a server on the loopback address: the request, the registry
// records and the once-a-day rule, every kind of failure, closing during a silent transfer,
// and the tables of the update file's forms and of version comparison.
#include "online/NetUpdater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "online/VersionInfo.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace common;
using testsupport::TLoopbackServer;
using namespace std::chrono_literals;

// The updater saves its check record under this key and the tests read it back with
// ReadCheckRecord, so both sides must name the same path.
constexpr const char* kKey = "\\Software\\Pemberlake\\Tarnowell\\5.0";
const std::string kUpdateLine = "5.9.0.0\t2030/01/02 03:04:05";

// The test's "main thread": posted calls wait in a queue until the test runs them.
class TMainQueue {
 public:
  // The returned function keeps a pointer to this queue, so the queue must outlive whatever may
  // still post. The tests declare the queue before the updater, which destroys the updater first.
  // The lock is there because posts can come from another thread than the one that runs them.
  TNetUpdater::TPost Post() {
    return [this](std::function<void()> call) {
      std::lock_guard lock(fLock);
      fCalls.push_back(std::move(call));
    };
  }
  // Runs posted calls until done() holds or the time is up; whether done() held.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // done() is asked before each call is taken. If it holds at once, nothing runs, and calls that
    // are left over stay queued for the next RunUntil. The time limit is looked at only between
    // calls, so a call that blocks is not cut short.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::function<void()> call;
      {
        // The lock covers only taking the call out. The call runs after the lock is released,
        // because one that posts again would otherwise lock the same non-recursive mutex twice.
        std::lock_guard lock(fLock);
        if (!fCalls.empty()) {
          call = std::move(fCalls.front());
          fCalls.pop_front();
        }
      }
      // With nothing queued the loop sleeps briefly and asks again instead of waiting for a post:
      // some conditions, such as a server's connection count, change without any call being
      // posted.
      if (call)
        call();
      else
        std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  std::mutex fLock;
  std::deque<std::function<void()>> fCalls;
};

// What the handlers were told. The optionals keep "never called" apart from a report of false,
// which means that a check ended and found no update.
struct TOutcome {
  std::optional<bool> Report;
  std::optional<std::pair<std::string, int>> Failure;
};

// Builds an updater whose handlers write into the caller's outcome by reference, so outcome must
// outlive the updater. A test can assign {} to outcome between checks and the same handlers go on
// filling it.
std::unique_ptr<TNetUpdater> MakeUpdater(TMainQueue& queue, const std::string& base, TOutcome& outcome,
                                         const std::string& version = "5.0.0.0") {
  auto updater = std::make_unique<TNetUpdater>(queue.Post());
  updater->WebBaseForUpdateFiles = base;
  updater->ControlFile = "tarnowell5.htm";
  updater->SaveKey = kKey;
  updater->DaysBetweenCheck = 1;
  updater->StartDelayMs = 0;
  updater->ConnectTimeoutMs = 3000;
  // Shorter than the 10 s that RunCheck waits by default, so a stalled transfer ends as a reported
  // failure before the test gives up on it.
  updater->TotalTimeoutMs = 5000;
  updater->SetCurrentVersion(version);
  // Agrees to every check. Without a handler the updater would put its own question through
  // AskYesNo.
  updater->OnUpdateCheckRequest = [](TNetUpdater&, bool& canUpdate) { canUpdate = true; };
  updater->OnUpdateCheckReport = [&outcome](TNetUpdater&, bool available) { outcome.Report = available; };
  updater->OnUpdateCheckFailure = [&outcome](TNetUpdater&, const std::string& reason, int code) {
    outcome.Failure = std::pair(reason, code);
  };
  return updater;
}

// One check to its end (the thread gone); false when it did not end in time.
bool RunCheck(TMainQueue& queue, TNetUpdater& updater, bool force = false, std::chrono::milliseconds limit = 10s) {
  // A check that never starts, because of the day rule or a refusal, leaves Checking() false at
  // once and also gives true here. Whether a request went out has to be read from the server's
  // connection count.
  updater.CheckUpdate(force);
  return queue.RunUntil([&] { return !updater.Checking(); }, limit);
}

TEST(NetUpdater, ACheckAsksOnceRecordsItAndWaitsADayUnlessTheVersionChanged) {
  testsupport::ScratchXdg user;
  TLoopbackServer server(TLoopbackServer::Answer(404, "none"));
  // Only this exact path gets the update file; any other path gets the 404 given to the
  // constructor, so a wrongly built address would show up as a failure. The blank line and the
  // indent must be skipped, and the older 4.0 line below must be ignored.
  server.Route("/update/tarnowell5.htm", TLoopbackServer::Answer(200, "\r\n  " + kUpdateLine + "\r\n4.0\r\n"));
  TMainQueue queue;
  TOutcome outcome;
  auto updater = MakeUpdater(queue, server.Url("/update"), outcome);
  ASSERT_TRUE(RunCheck(queue, *updater));
  ASSERT_TRUE(outcome.Report.has_value());
  EXPECT_FALSE(outcome.Failure.has_value());
  EXPECT_TRUE(*outcome.Report);
  EXPECT_TRUE(updater->UpdateAvailable);
  EXPECT_EQ(updater->AvailableWebVersion, "5.9.0.0");
  TDateTime expected = 0;
  ASSERT_TRUE(TryEncodeDateTime(2030, 1, 2, 3, 4, 5, expected));
  EXPECT_DOUBLE_EQ(updater->WebUpdateDate, expected);
  // Comparing the whole list proves both the form of the request and that there was exactly one.
  EXPECT_EQ(server.RequestLines(), std::vector<std::string>{"GET /update/tarnowell5.htm HTTP/1.0"});
  TCheckRecord record;
  ASSERT_TRUE(ReadCheckRecord(kKey, record));
  EXPECT_TRUE(record.Exists);
  EXPECT_EQ(record.LastVersion, "5.0.0.0");
  // Date-times count in days, so 1.0 / 24 allows one hour between the recorded check and now.
  EXPECT_LT(std::fabs(record.LastCheck - NowLocal()), 1.0 / 24);

  // The same day, the same version: no request. Another version: one.
  outcome = {};
  ASSERT_TRUE(RunCheck(queue, *updater));
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_FALSE(outcome.Report.has_value());
  updater->SetCurrentVersion("5.9.0.0");
  ASSERT_TRUE(RunCheck(queue, *updater));
  EXPECT_EQ(server.Connections(), 2);
  ASSERT_TRUE(outcome.Report.has_value());
  EXPECT_FALSE(*outcome.Report);  // the same version is no update
  // A forced check asks whatever the records say.
  ASSERT_TRUE(RunCheck(queue, *updater, true));
  EXPECT_EQ(server.Connections(), 3);
}

TEST(NetUpdater, FailuresAreReportedAndLeaveTheRecordsAlone) {
  testsupport::ScratchXdg user;
  std::string stopped;
  {
    // The server ends with this block, and its address then names a port that nobody serves. That
    // gives a connection failure without relying on a fixed port number.
    TLoopbackServer gone("x");
    stopped = gone.Url("/update");
  }
  TLoopbackServer blank(TLoopbackServer::Answer(200, " \r\n\t\r\n"));
  TLoopbackServer missing(TLoopbackServer::Answer(404, "no such page"));
  // The expected code is the HTTP status if the server refused, 100 if the answer held no usable
  // text, and 0 if no answer came. The reason is left open for the connection failure, whose text
  // is only required not to be empty. The bases come with and without a trailing slash, so both
  // ways of joining the address are used.
  struct {
    std::string base;
    std::optional<std::string> reason;
    int code;
  } const cases[] = {
      {stopped, std::nullopt, 0},
      {blank.Url("/update/"), "Tx error: Irrelevant update data", 100},
      {missing.Url("/update"), "HTTP/1.0 404 X", 404},
  };
  for (const auto& c : cases) {
    TMainQueue queue;
    TOutcome outcome;
    auto updater = MakeUpdater(queue, c.base, outcome);
    ASSERT_TRUE(RunCheck(queue, *updater)) << c.base;
    ASSERT_TRUE(outcome.Failure.has_value()) << c.base;
    EXPECT_FALSE(outcome.Report.has_value());
    if (c.reason) {
      EXPECT_EQ(outcome.Failure->first, *c.reason);
    }
    EXPECT_FALSE(outcome.Failure->first.empty());
    EXPECT_EQ(outcome.Failure->second, c.code);
    // ReadCheckRecord succeeds even when nothing was saved; Exists is what tells the two apart. A
    // failed check must save nothing, or the day rule would hold back the next try. The cases
    // share one user directory, so a record written by one would also show in the next.
    TCheckRecord record;
    ASSERT_TRUE(ReadCheckRecord(kKey, record));
    EXPECT_FALSE(record.Exists) << c.base;
  }
  EXPECT_EQ(blank.Connections(), 1);
}

TEST(NetUpdater, ASilentServerFailsAtTheTimeLimitAndClosingDoesNotWaitForIt) {
  testsupport::ScratchXdg user;
  TLoopbackServer silent("");
  TMainQueue queue;
  TOutcome outcome;
  auto updater = MakeUpdater(queue, silent.Url("/update"), outcome);
  // One second for the check, against the 7.5 s allowed below: enough room for a slow machine, yet
  // far from the 30 s limit.
  updater->TotalTimeoutMs = 1000;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunCheck(queue, *updater));
  // The check's own limit, well inside the program's (30 s) that it would otherwise wait out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30000 / 4));
  ASSERT_TRUE(outcome.Failure.has_value());
  EXPECT_EQ(outcome.Failure->second, 0);

  // The program's own limits (30 s): destruction in the middle of the transfer aborts it.
  outcome = {};
  updater->TotalTimeoutMs = 30000;
  updater->CheckUpdate(true);
  // The first connection belongs to the check that timed out. Waiting for the second makes sure
  // that the updater is destroyed during a transfer and not before it began.
  ASSERT_TRUE(queue.RunUntil([&] { return silent.Connections() == 2; }, testsupport::kHangLimit));
  const auto closing = std::chrono::steady_clock::now();
  updater.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(30000 / 4));
  // The condition never holds, so this runs whatever is posted for the full 100 ms. The queue
  // still exists while the updater is gone, so a late call must not reach the updater or its
  // handlers.
  queue.RunUntil([] { return false; }, 100ms);  // calls posted meanwhile do nothing
  EXPECT_FALSE(outcome.Failure.has_value());
  EXPECT_FALSE(outcome.Report.has_value());
}

TEST(NetUpdater, NothingStartsWithoutAnAddressOrWhenTheUserSaysNo) {
  testsupport::ScratchXdg user;
  TLoopbackServer server(TLoopbackServer::Answer(200, kUpdateLine));
  TMainQueue queue;
  TOutcome outcome;
  auto updater = MakeUpdater(queue, "", outcome);
  // Even a forced check does not start without an address, and Checking() is already false when
  // CheckUpdate returns.
  updater->CheckUpdate(true);
  EXPECT_FALSE(updater->Checking());
  updater = MakeUpdater(queue, server.Url("/update"), outcome);
  updater->OnUpdateCheckRequest = [](TNetUpdater&, bool& canUpdate) { canUpdate = false; };
  ASSERT_TRUE(RunCheck(queue, *updater));
  // Without handlers the built-in question is asked; unanswered, it is a no.
  updater->OnUpdateCheckRequest = nullptr;
  std::string asked;
  // Notes the question and declines, so the test sees both that it was asked and that a no stops
  // the check before any connection.
  updater->AskYesNo = [&](const std::string& text) {
    asked = text;
    return false;
  };
  ASSERT_TRUE(RunCheck(queue, *updater));
  EXPECT_EQ(asked, updater->UpdateConfirmation);
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_FALSE(outcome.Report.has_value());
  EXPECT_FALSE(outcome.Failure.has_value());
}

TEST(NetUpdater, TheUpdateFileGetsANewerVersionOnTopAndNothingElse) {
  testsupport::ScratchDir dir;
  TMainQueue queue;
  TNetUpdater updater(queue.Post());
  updater.ControlFile = "update/tarnowell5.htm";
  std::string said;
  updater.ShowMessage = [&](const std::string& text) { said = text; };
  const std::string file = dir.File("update/tarnowell5.htm");
  const auto read = [&] {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  updater.SetCurrentVersion("5.1.0.0");
  ASSERT_TRUE(updater.WriteUpdateFile(dir.Path().string()));
  const std::string first = read();
  EXPECT_TRUE(first.starts_with("5.1.0.0\t")) << first;
  std::string version;
  TDateTime date = 0;
  // Reads the written line back through the parser, so the writer and the reader must agree on the
  // format.
  ParseUpdateInfo(first, version, date);
  EXPECT_EQ(version, "5.1.0.0");
  EXPECT_LT(std::fabs(date - NowLocal()), 1.0 / 24);

  for (const char* same : {"5.1.0.0", "5.1", "5.0.9.9"}) {
    updater.SetCurrentVersion(same);
    said.clear();
    EXPECT_FALSE(updater.WriteUpdateFile(dir.Path().string())) << same;
    EXPECT_EQ(read(), first);
    EXPECT_NE(said.find(std::string("Current version (") + same + ")"), std::string::npos) << said;
    EXPECT_NE(said.find("(5.1.0.0) - Update file not modified"), std::string::npos) << said;
  }
  updater.SetCurrentVersion("5.2.0.0");
  ASSERT_TRUE(updater.WriteUpdateFile(dir.Path().string()));
  const std::string second = read();
  EXPECT_TRUE(second.starts_with("5.2.0.0\t"));
  // The new line goes on top and the old text follows byte for byte, so the file keeps its history
  // while its first line is the newest version.
  EXPECT_TRUE(second.ends_with(first));
}

TEST(NetUpdater, UpdateFileForms) {
  // A date that no case produces, so a date left alone can be told from one set to 0.
  const TDateTime kept = 1234.5;
  TDateTime when = 0;
  ASSERT_TRUE(TryEncodeDateTime(2030, 1, 2, 3, 4, 5, when));
  char packed[16];
  std::snprintf(packed, sizeof packed, "%X", unsigned(TVersionInfo::PackVersion("5.1.0.2")));
  struct {
    std::string text, version;
    TDateTime date;
  } const cases[] = {
      {kUpdateLine, "5.9.0.0", when},
      {"\n\n  5.1.0.0\t2016/02/30 10:00:00\n9.9", "5.1.0.0", 0},  // no such day
      {"5.1.0.0\t2030/1/2 03:04:05", "5.1.0.0", 0},              // out of place
      {"5.1.0.0", "5.1.0.0", kept},                              // no tab: the date stays
      {std::string(packed) + " = whatever", "5.1.0.2", 0},
      {"zz=1", "0.0.0.0", 0},
      {"", "", kept},
      {" \r\n \t \r\n", "", kept},
  };
  for (const auto& c : cases) {
    // Starts from a value that no case expects, so a text without any version must clear it to
    // empty rather than leave it.
    std::string version = "old";
    TDateTime date = kept;
    ParseUpdateInfo(c.text, version, date);
    EXPECT_EQ(version, c.version) << c.text;
    EXPECT_DOUBLE_EQ(date, c.date) << c.text;
  }
  EXPECT_EQ(FormatUpdateDate(when), "2030/01/02 03:04:05");
}

TEST(NetUpdater, VersionComparisonAndAddresses) {
  // Fields compare as numbers, so 5.0.9 is below 5.0.10. Missing fields count as 0, except that an
  // empty text is below even 5.0.0.0. Other characters only separate fields, which makes v5-1
  // equal to 5.1.
  struct {
    const char* a;
    const char* b;
    int sign;
  } const versions[] = {
      {"5.0", "5.0.0", 0},
      {"5.0.9", "5.0.10", -1},
      {"5.1", "5.0.99", 1},
      {"5.0.1 beta", "5.0.1", 0},
      {"5.0.1", "5", 1},
      {"5.0.0.0", "", 1},
      {"v5-1", "5.1", 0},
      {"5.0.1234567890123456789012345678901234567890", "5.0.0", 0},  // too large: 0
      {"5.0.2147483647", "5.0.2147483646", 1},
  };
  for (const auto& v : versions) {
    const int result = CompareVersions(v.a, v.b);
    // Only the sign of the result is promised, so any positive or negative value is reduced to 1
    // or -1 before comparing.
    EXPECT_EQ((result > 0) - (result < 0), v.sign) << v.a << " vs " << v.b;
  }
  struct {
    const char* base;
    const char* address;
  } const addresses[] = {
      {"https://example.org/update", "https://example.org/update/tarnowell5.htm"},
      {"http://example.org/update/", "http://example.org/update/tarnowell5.htm"},
      {"example.org/update", "http://example.org/update/tarnowell5.htm"},
  };
  for (const auto& a : addresses) EXPECT_EQ(UpdateFileAddress(a.base, "tarnowell5.htm"), a.address);

  TCheckRules rules;
  rules.DaysBetweenCheck = 1;
  // Last checked at 100.25. The time 100.9 is 0.65 of a day later and too soon, while 101.3 is
  // 1.05 days later and due. The rules object is changed step by step, so the force case below
  // also runs with the version rule turned off.
  TCheckRecord record{true, 100.25, "5.0"};
  EXPECT_FALSE(ShouldCheck(rules, record, "5.0", 100.9));
  EXPECT_TRUE(ShouldCheck(rules, record, "5.1", 100.9));
  EXPECT_TRUE(ShouldCheck(rules, record, "5.0", 101.3));
  rules.CheckIfVersionChange = false;
  EXPECT_FALSE(ShouldCheck(rules, record, "5.1", 100.9));
  rules.Force = true;
  EXPECT_TRUE(ShouldCheck(rules, record, "5.0", 100.9));
  rules = {};
  rules.CheckOnFirstLaunch = false;
  // The empty record stands for a first launch, which the rule above excludes.
  EXPECT_FALSE(ShouldCheck(rules, {}, "5.0", 100));
}

}  // namespace
