// The statistics queue and its sender against a capturing server on the loopback address:
// what is queued and when it leaves, the signed query, values that hold "&", "=" and
// non-ASCII characters, the proxy of the environment, and nothing sent without an endpoint.
#include "online/UsageStats.h"

#include "foundation/localiser/LocaleFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "foundation/product/ServiceHooks.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace common;
using testsupport::ScopedEnv;
using testsupport::TLoopbackServer;
using namespace std::chrono_literals;

// Handed to the sender through the environment and appended to the query by the tests, which work
// out the expected signature themselves.
constexpr const char* kSecret = "0123456789abcdefghij";

// Waits until the server has seen count requests (or the time is up).
bool WaitForRequests(const TLoopbackServer& server, size_t count, std::chrono::milliseconds limit = 10s) {
  // Flushing returns before the requests have arrived, so the tests have to poll the server. More
  // requests than count also give true; a test that needs the exact number must compare it itself.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (server.Requests().size() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape is decoded only if two more characters follow, so a "%" near the end is copied as
    // it is. "%C3%A9" becomes the two bytes of one UTF-8 character. A "+" stays a plus, so a space
    // has to arrive as %20.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The request target's query split into its decoded values, and the raw query before "&sig=".
struct TReceived {
  // Kept as it was sent, still percent-encoded.
  std::string Target;
  std::map<std::string, std::string> Values;
};
TReceived Parse(const std::string& requestLine) {
  TReceived received;
  // The target lies between the first and the last space of a line such as "GET /path?query
  // HTTP/1.0".
  const size_t start = requestLine.find(' ') + 1;
  received.Target = requestLine.substr(start, requestLine.rfind(' ') - start);
  std::string_view query(received.Target);
  query.remove_prefix(query.find('?') + 1);
  while (!query.empty()) {
    // The query is split before anything is decoded, so an encoded "&" stays within its value:
    // lbl=a%26b&val=7 gives lbl the value a&b and val the value 7.
    const std::string_view pair = query.substr(0, query.find('&'));
    const size_t equals = pair.find('=');
    received.Values[std::string(pair.substr(0, equals))] = PercentDecode(pair.substr(equals + 1));
    // The last pair has no "&" after it, so pair.size() + 1 would be one past the end; removing
    // more than the view holds is undefined.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
  }
  return received;
}

// md5sum of the bytes, as the endpoint would check them.
std::string Md5sum(const std::string& bytes) {
  testsupport::ScratchDir dir;
  const std::string file = dir.File("text");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // md5sum opens it.
  std::ofstream(file, std::ios::binary) << bytes;
  FILE* pipe = ::popen(("md5sum < '" + file + "'").c_str(), "r");
  if (!pipe) return {};
  // Room for 32 hex digits and a terminator; the rest of md5sum's output is not read. If the tool
  // is missing, the digest comes out short and the comparison fails.
  char digest[33] = {};
  const size_t n = std::fread(digest, 1, 32, pipe);
  ::pclose(pipe);
  return std::string(digest, n);
}

class UsageStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStatsEnabled(false);
    SetStatsSender({});
    SetStatsLanguage("de");
    foundation::SetStatsCategory("Tarnowell5");
    (void)QueuedStatsEvents();
    // The queue outlives a test, and a flush takes nothing while statistics are off. They are
    // therefore turned on just for this flush, then off again so that each test starts in the off
    // state.
    SetStatsEnabled(true);
    FlushStatsEvents();  // nothing left from another test (no endpoint set: dropped)
    SetStatsEnabled(false);
  }
  void TearDown() override { SetStatsEnabled(false); }
};

TEST_F(UsageStatsTest, EventsWaitWhileOffAndLeaveSignedAtTheFlushAfterTurningOn) {
  TLoopbackServer server(TLoopbackServer::Answer(200, "OK"));
  ScopedEnv endpoint("TW_STATS_URL", server.Url("/generateEvent.php"));
  ScopedEnv secret("TW_STATS_SIGNING_TEXT", kSecret);
  // An empty proxy variable, so a proxy set on the machine cannot draw the request away from the
  // test server.
  ScopedEnv noProxy("http_proxy", "");

  TrackStatsEvent("LaunchType", "normal", 0);
  EXPECT_EQ(FlushStatsEvents(), 0);  // off: nothing leaves, the event waits
  ASSERT_EQ(QueuedStatsEvents().size(), 1u);
  SetStatsEnabled(true);
  TrackStatsEvent("Version", "5.0.0", 0);
  EXPECT_EQ(FlushStatsEvents(), 2);
  EXPECT_TRUE(QueuedStatsEvents().empty());
  ASSERT_TRUE(WaitForRequests(server, 2));
  const auto lines = server.RequestLines();
  // In the order of tracking: the event that waited while statistics were off must arrive before
  // the later one.
  const std::pair<const char*, const char*> expected[] = {{"LaunchType", "normal"}, {"Version", "5.0.0"}};
  for (size_t i = 0; i < 2; ++i) {
    const TReceived received = Parse(lines[i]);
    EXPECT_TRUE(received.Target.starts_with("/generateEvent.php?cat=Tarnowell5&act=")) << lines[i];
    EXPECT_EQ(received.Values.at("act"), expected[i].first);
    EXPECT_EQ(received.Values.at("lbl"), expected[i].second);
    EXPECT_EQ(received.Values.at("val"), "0");
    EXPECT_EQ(received.Values.at("lng"), "de");
    // The text between "?" and "&sig=". With "?" at position 18 the query starts at 19, and the
    // extra 1 taken from the length stands for the "?" itself.
    const std::string query = received.Target.substr(received.Target.find('?') + 1,
                                                     received.Target.find("&sig=") - received.Target.find('?') - 1);
    // The signature is the MD5 of the query followed by the signing text. These values need no
    // escapes, so the query as sent equals the text that was signed.
    EXPECT_EQ(received.Values.at("sig"), Md5sum(query + kSecret)) << query;
  }
  // Off again: flushes send nothing.
  SetStatsEnabled(false);
  // This event is still queued when the test ends; the next SetUp of the fixture drains it.
  TrackStatsEvent("Profile", "Web", 0);
  EXPECT_EQ(FlushStatsEvents(), 0);
  // That nothing arrives can only be shown by giving a wrong request time to come in.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_TRUE(StopStatsSenders(testsupport::kHangLimit));
}

TEST_F(UsageStatsTest, AProfileNameStaysOneValueAndIsSignedInAscii) {
  TLoopbackServer server(TLoopbackServer::Answer(200, "OK"));
  ScopedEnv endpoint("TW_STATS_URL", server.Url("/generateEvent.php"));
  ScopedEnv secret("TW_STATS_SIGNING_TEXT", kSecret);
  ScopedEnv noProxy("http_proxy", "");
  SetStatsEnabled(true);
  // Holds both query separators, a space, a two-byte character and "#", which would cut off the
  // rest of the address if it were sent unescaped.
  TrackStatsEvent("Profile", "a&b=c \xC3\xA9#", 7);
  ASSERT_EQ(FlushStatsEvents(), 1);
  ASSERT_TRUE(WaitForRequests(server, 1));
  const TReceived received = Parse(server.RequestLines()[0]);
  EXPECT_EQ(received.Values.at("lbl"), "a&b=c \xC3\xA9#");
  EXPECT_EQ(received.Values.at("val"), "7");
  // The signed text is not the text that was sent: the values go in without percent-encoding, and
  // the two-byte character becomes a single "?".
  EXPECT_EQ(received.Values.at("sig"), Md5sum(std::string("cat=Tarnowell5&act=Profile&lbl=a&b=c ?#&val=7&lng=de") + kSecret));
}

TEST_F(UsageStatsTest, TheEnvironmentsProxyCarriesTheRequest) {
  TLoopbackServer proxy(TLoopbackServer::Answer(200, "OK"));
  // Names under .invalid never resolve, so the request can arrive only if the proxy is used.
  ScopedEnv endpoint("TW_STATS_URL", "http://stats.example.invalid/generateEvent.php");
  ScopedEnv secret("TW_STATS_SIGNING_TEXT", kSecret);
  // The user, the password and the final slash have to be stripped before the address serves as
  // host and port.
  ScopedEnv httpProxy("http_proxy", "http://user:pw@127.0.0.1:" + std::to_string(proxy.Port()) + "/");
  SetStatsEnabled(true);
  TrackStatsEvent("LaunchType", "normal", 0);
  ASSERT_EQ(FlushStatsEvents(), 1);
  ASSERT_TRUE(WaitForRequests(proxy, 1));
  // A full address in the request line is the form a client uses towards a proxy; a direct request
  // carries just the path.
  EXPECT_TRUE(proxy.RequestLines()[0].starts_with("GET http://stats.example.invalid/generateEvent.php?cat=Tarnowell5&"))
      << proxy.RequestLines()[0];
}

TEST_F(UsageStatsTest, NothingLeavesWithoutAnEndpoint) {
  TLoopbackServer server(TLoopbackServer::Answer(200, "OK"));
  ScopedEnv endpoint("TW_STATS_URL", "");
  ScopedEnv httpProxy("http_proxy", server.Url());  // would catch any request
  SetStatsEnabled(true);
  TrackStatsEvent("LaunchType", "normal", 0);
  // The result counts events taken from the queue, not requests sent.
  EXPECT_EQ(FlushStatsEvents(), 1);  // taken and dropped
  EXPECT_TRUE(QueuedStatsEvents().empty());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server.Connections(), 0);
}

TEST(UsageStats, EventsCarryTheCategoryOfTheirTime) {
  SetStatsEnabled(false);
  // This test does not use the fixture, so it drains the queue itself: on, flush with an empty
  // endpoint, off.
  SetStatsEnabled(true);
  ScopedEnv endpoint("TW_STATS_URL", "");
  FlushStatsEvents();
  SetStatsEnabled(false);
  foundation::SetStatsCategory("Tarnowell5");
  const foundation::TDateTime before = foundation::NowDateTime();
  TrackStatsEvent("ProcessedImages", "3", 3);
  // Changed between the two events, so the first must have kept its category from the time it was
  // tracked and not look it up when it is sent.
  foundation::SetStatsCategory("Other");
  TrackStatsEvent("Profile", "Web", 0);
  const foundation::TDateTime after = foundation::NowDateTime();
  const auto queued = QueuedStatsEvents();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].Category, "Tarnowell5");
  EXPECT_EQ(queued[0].Action, "ProcessedImages");
  EXPECT_EQ(queued[0].Label, "3");
  EXPECT_EQ(queued[0].Value, 3);
  EXPECT_EQ(queued[1].Category, "Other");
  // Each event keeps the moment it was queued (a date-time: days since 1899-12-30).
  for (const TStatsEvent& event : queued) {
    EXPECT_GE(event.tTime, before);
    EXPECT_LE(event.tTime, after);
  }
  EXPECT_LE(queued[0].tTime, queued[1].tTime);
  // An empty language leaves out the lng part altogether.
  EXPECT_EQ(StatsQuery(queued[1], ""), "cat=Other&act=Profile&lbl=Web&val=0");
  EXPECT_EQ(StatsQuery(queued[0], "fr"), "cat=Tarnowell5&act=ProcessedImages&lbl=3&val=3&lng=fr");
  SetStatsEnabled(true);
  EXPECT_EQ(FlushStatsEvents(), 2);
  EXPECT_TRUE(QueuedStatsEvents().empty());
  SetStatsEnabled(false);
}

TEST(UsageStats, ProxyListsAndTheProxyTheyGive) {
  // Entries are separated by ";" or a space, and scheme and host come out in lower case. An entry
  // without a scheme serves any address. A scheme entry without a port gives no proxy, while a
  // port that is no number becomes 0.
  struct {
    const char* list;
    const char* url;
    const char* proxy;
  } const cases[] = {
      {"http=h:8080;https=s:443", "http://x/", "h:8080"},
      {"http=h:8080;https=s:443", "https://x/", "s:443"},
      {"HTTP=H:81 ftp=f:21", "http://x/", "h:81"},
      {"proxy:3128", "https://x/", "proxy:3128"},
      {"https=s:443", "http://x/", ""},
      {"http=h", "http://x/", ""},
      {"http=h:port", "http://x/", "h:0"},
      {"", "http://x/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProxyForUrl(c.list, c.url), c.proxy) << c.list << " " << c.url;

  ScopedEnv http("http_proxy", "http://user:secret@h:8080/");
  ScopedEnv https("https_proxy", "s:443");
  ScopedEnv ftp("ftp_proxy", "");
  // The user data and the slash are dropped, and the empty ftp_proxy adds no entry.
  EXPECT_EQ(EnvironmentProxyList(), "http=h:8080;https=s:443");
  // One "?" for each character, not for each byte: the two-byte and the four-byte character give
  // one each, and so does the stray byte 0xFF.
  EXPECT_EQ(AsciiOrQuestionMarks("a\xC3\xA9z\xF0\x9F\x98\x80!\xFF"), "a?z?!?");
}

}  // namespace
