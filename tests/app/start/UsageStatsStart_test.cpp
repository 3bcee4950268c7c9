// The statistics of a start: with collection on, the first activation sends how the program
// was launched and its version to the endpoint; with collection off it sends nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "online/UsageStats.h"
#include "app/mainwindow/MainForm.h"
#include "foundation/system/FileUtils.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/LoopbackServer.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TLoopbackServer;
using namespace std::chrono_literals;

class UsageStatsStart : public ::testing::Test {
 protected:
  UsageStatsStart()
      : fServer(TLoopbackServer::Answer(200, "OK")),
        fEndpoint("TW_STATS_URL", fServer.Url("/generateEvent.php")),
        fSecret("TW_STATS_SIGNING_TEXT", "0123456789abcdefghij"),
        fProxy("http_proxy", "") {}
  ~UsageStatsStart() override { common::SetStatsEnabled(false); }
  void StartWith(bool collect) {
    auto main = std::make_unique<app::TfrmMain>(app::TCommandLine(std::vector<std::string>{}));
    common::SetStatsEnabled(collect);
    main->AppEventsActivate();
    EXPECT_TRUE(common::StopStatsSenders(testsupport::kHangLimit));
  }
  testsupport::ScratchXdg fXdg;
  apptest::TPromptRecorder fPrompts{foundation::TPromptAnswer{101, false}};
  TLoopbackServer fServer;
  ScopedEnv fEndpoint, fSecret, fProxy;
};

TEST_F(UsageStatsStart, ALaunchIsReportedOnlyWithCollectionOn) {
  StartWith(false);
  EXPECT_EQ(fServer.Connections(), 0);
  StartWith(true);
  const std::vector<std::string> lines = fServer.RequestLines();
  // The events of the first start waited in the queue and leave with those of the second.
  ASSERT_EQ(lines.size(), 4u);
  const std::string version = "&act=Version&lbl=" + foundation::GetFileVersionString({}) + "&val=0";
  for (size_t i : {0u, 2u}) EXPECT_NE(lines[i].find("&act=LaunchType&lbl=normal&val=0"), std::string::npos) << lines[i];
  for (size_t i : {1u, 3u}) EXPECT_NE(lines[i].find(version), std::string::npos) << lines[i];
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("GET /generateEvent.php?cat=")) << line;
}

}  // namespace
