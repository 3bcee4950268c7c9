// The HTTP client against servers on the loopback address: a whole answer, a body over the
// cap, a silent server held to the overall limit, the environment's proxy ignored without an
// explicit one, and addresses of other schemes refused.
#include "online/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/foundation/ScopedEnv.h"
#include "tests/support/LoopbackServer.h"

namespace {

using common::HttpGet;
using common::THttpRequest;
using testsupport::TLoopbackServer;

THttpRequest Request(const std::string& url) {
  THttpRequest request;
  request.Url = url;
  request.ConnectTimeoutMs = request.TransferTimeoutMs = request.TotalTimeoutMs = 3000;
  return request;
}

TEST(HttpClient, AnAnswerComesBackWithItsStatusAndBody) {
  for (int status : {200, 404}) {
    TLoopbackServer server(TLoopbackServer::Answer(status, "hello"));
    ASSERT_TRUE(server.Listening());
    const common::THttpResponse response = HttpGet(Request(server.Url()));
    EXPECT_TRUE(response.Completed) << response.Error;
    EXPECT_EQ(response.Status, status);
    EXPECT_EQ(response.Body, "hello");
    EXPECT_TRUE(response.Error.empty());
  }
}

TEST(HttpClient, ABodyOverTheCapFailsAndKeepsNothing) {
  TLoopbackServer server(TLoopbackServer::Answer(200, std::string(5000, 'x')));
  THttpRequest request = Request(server.Url());
  request.MaxBodyBytes = 4096;
  const common::THttpResponse response = HttpGet(request);
  EXPECT_FALSE(response.Completed);
  EXPECT_TRUE(response.TooLarge);
  EXPECT_TRUE(response.Body.empty());
  EXPECT_FALSE(response.Error.empty());
}

TEST(HttpClient, ASilentServerIsLeftAtTheOverallLimit) {
  TLoopbackServer server("");
  THttpRequest request = Request(server.Url());
  request.TransferTimeoutMs = 60000;
  request.TotalTimeoutMs = 1000;
  const auto start = std::chrono::steady_clock::now();
  const common::THttpResponse response = HttpGet(request);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(response.Completed);
  EXPECT_TRUE(response.TimedOut);
  EXPECT_EQ(response.Status, 0);
  // Left at the overall limit, far inside the transfer limit it would wait out otherwise.
  EXPECT_LT(took, std::chrono::milliseconds(request.TransferTimeoutMs / 4));
  EXPECT_EQ(server.Connections(), 1);
}

TEST(HttpClient, WithoutAProxyOfItsOwnTheEnvironmentsIsNotUsed) {
  TLoopbackServer server(TLoopbackServer::Answer(200, "direct"));
  const testsupport::ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
  const testsupport::ScopedEnv noProxy("no_proxy", "");
  const common::THttpResponse response = HttpGet(Request(server.Url()));
  EXPECT_TRUE(response.Completed) << response.Error;
  EXPECT_EQ(response.Body, "direct");
  // An explicit proxy is used: nothing listens there, so the request fails.
  THttpRequest viaProxy = Request(server.Url());
  viaProxy.Proxy = "127.0.0.1:9";
  EXPECT_FALSE(HttpGet(viaProxy).Completed);
}

TEST(HttpClient, OnlyHttpAndHttpsAddressesAreFetched) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "", "gopher://127.0.0.1/"}) {
    const common::THttpResponse response = HttpGet(Request(url));
    EXPECT_FALSE(response.Completed) << url;
    EXPECT_TRUE(response.Body.empty()) << url;
    EXPECT_FALSE(response.Error.empty()) << url;
  }
}

}  // namespace
