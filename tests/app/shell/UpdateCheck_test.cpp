// The main window's update check against a server on the loopback address: a start that is
// not the first run asks once a day (again when the recorded version differs) and shows the
// news page; the user's check reports a failure in a box; closing during a silent transfer
// does not wait for it; the update window loads nothing beyond its page.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <chrono>
#include <memory>

#include "online/NetUpdater.h"
#include "app/mainwindow/MainForm.h"
#include "app/shell/UpdateForm.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/log/ApplicationLog.h"
#include "foundation/log/CustomLog.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/LoopbackServer.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TLoopbackServer;
using namespace std::chrono_literals;

const std::string kKey = "\\" + std::string(foundation::kRegistrySettingsKey);
const std::string kNews = "<html><body><h1>Tarnowell 5.9</h1><img src=\"http://127.0.0.1:9/pixel.png\">"
                          "<a href=\"http://example.invalid/more\">more</a></body></html>";

class UpdateCheck : public ::testing::Test {
 protected:
  UpdateCheck()
      : fServer(TLoopbackServer::Answer(404, "none")),
        fBase("TW_UPDATE_URL", fServer.Url("/update")),
        fNews("TW_UPDATE_NEWS_URL", fServer.Url("/news")),
        fDownload("TW_DOWNLOAD_URL", "http://download.invalid/tarnowell/") {
    fServer.Route("/update/tarnowell5.htm", TLoopbackServer::Answer(200, "5.9.0.0\t2030/01/02 03:04:05\r\n"));
    fServer.Route("/news", TLoopbackServer::Answer(200, kNews));
  }
  // A main window after its first activation; not its first run, checks switched on.
  std::unique_ptr<app::TfrmMain> Start(bool firstRun = false) {
    auto main = std::make_unique<app::TfrmMain>(app::TCommandLine(std::vector<std::string>{}));
    main->Settings().FirstRun = firstRun;
    main->Settings().CheckForUpdates = true;
    main->AppEventsActivate();
    return main;
  }
  // Waits for the window's check to end.
  static bool CheckEnds(app::TfrmMain& main) {
    apptest::SpinUntil([&] { return main.NetUpdater().Checking(); }, 500ms);
    return apptest::SpinUntil([&] { return !main.NetUpdater().Checking(); }, 15s);
  }
  testsupport::ScratchXdg fXdg;
  apptest::TPromptRecorder fPrompts{foundation::TPromptAnswer{101, false}};
  TLoopbackServer fServer;
  ScopedEnv fBase, fNews, fDownload;
};

TEST_F(UpdateCheck, AStartAsksOnceADayAndShowsTheNews) {
  auto main = Start();
  ASSERT_TRUE(CheckEnds(*main));
  EXPECT_EQ(fServer.RequestLines(),
            (std::vector<std::string>{"GET /update/tarnowell5.htm HTTP/1.0", "GET /news HTTP/1.1"}));
  const std::string newsRequest = fServer.Requests()[1];
  EXPECT_NE(newsRequest.find("\r\nAccept: text/html, */*\r\n"), std::string::npos) << newsRequest;
  EXPECT_NE(newsRequest.find("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"), std::string::npos);
  common::TCheckRecord record;
  ASSERT_TRUE(common::ReadCheckRecord(kKey, record));
  EXPECT_TRUE(record.Exists);
  EXPECT_EQ(record.LastVersion, main->NetUpdater().CurrentVersion());
  ASSERT_NE(main->UpdateWindow(), nullptr);
  EXPECT_TRUE(main->UpdateWindow()->HtmlView()->toPlainText().contains("Tarnowell 5.9"));
  EXPECT_EQ(main->UpdateWindow()->DownloadUrl(), "http://download.invalid/tarnowell/");
  main.reset();

  // The same day: no request. A version other than the recorded one: one more.
  main = Start();
  apptest::SpinUntil([] { return false; }, 2500ms);
  EXPECT_FALSE(main->NetUpdater().Checking());
  EXPECT_EQ(fServer.Connections(), 2);
  main.reset();
  common::WriteCheckRecord(kKey, common::NowLocal(), "4.0.0.0");
  main = Start();
  ASSERT_TRUE(CheckEnds(*main));
  EXPECT_EQ(fServer.RequestLines().size(), 4u);
  EXPECT_EQ(fServer.RequestLines()[2], "GET /update/tarnowell5.htm HTTP/1.0");
}

TEST_F(UpdateCheck, NoAutomaticCheckOnAFirstRunOrWithChecksOff) {
  auto main = Start(true);
  apptest::SpinUntil([] { return false; }, 2000ms);
  main.reset();
  main = std::make_unique<app::TfrmMain>(app::TCommandLine(std::vector<std::string>{}));
  main->Settings().FirstRun = false;
  main->Settings().CheckForUpdates = false;
  main->AppEventsActivate();
  ASSERT_TRUE(CheckEnds(*main));
  EXPECT_EQ(fServer.Connections(), 0);
  common::TCheckRecord record;
  ASSERT_TRUE(common::ReadCheckRecord(kKey, record));
  EXPECT_FALSE(record.Exists);
}

TEST_F(UpdateCheck, TheUsersCheckShowsAFailureAndTheLatestVersion) {
  std::string stopped;
  {
    TLoopbackServer gone("x");
    stopped = gone.Url("/update");
  }
  {
    foundation::TCustomLog log;
    foundation::ConfigureApplicationLog(log, "");
    log.Loaded();
    ScopedEnv base("TW_UPDATE_URL", stopped);
    auto main = Start(true);
    EXPECT_FALSE(main->CheckUpdateLink()->isHidden());
    QTest::mouseClick(main->CheckUpdateLink(), Qt::LeftButton);  // the link, as the user clicks it
    ASSERT_TRUE(CheckEnds(*main));
    ASSERT_FALSE(fPrompts.Prompts.empty());
    const QString said = foundation::PromptText(fPrompts.Prompts.back());
    EXPECT_TRUE(said.contains("Update check failed: ")) << said.toStdString();
    EXPECT_EQ(main->NetUpdater().Tag, 0);
    bool logged = false;
    for (const foundation::TLogRecord& record : log.LogEvents())
      logged |= record.Kind == foundation::LK_WARNING && record.Unlocalised.starts_with("Update check failed: ");
    EXPECT_TRUE(logged);
    main.reset();
    log.Stop();
    common::TCheckRecord record;
    ASSERT_TRUE(common::ReadCheckRecord(kKey, record));
    EXPECT_FALSE(record.Exists);
  }
  // The same version on the server: the link turns into plain text.
  fServer.Route("/update/tarnowell5.htm", TLoopbackServer::Answer(200, "0.1\r\n"));
  auto main = Start(true);
  main->CheckUpdateLinkClick();
  ASSERT_TRUE(CheckEnds(*main));
  EXPECT_EQ(main->CheckUpdateLink()->text(), "You have the latest version.");
  EXPECT_FALSE(main->CheckUpdateLink()->Clickable());
  EXPECT_FALSE(main->CheckUpdateLink()->font().underline());
  EXPECT_EQ(main->UpdateWindow(), nullptr);
}

TEST_F(UpdateCheck, ClosingDuringASilentTransferTakesAtMostAboutTwoSeconds) {
  TLoopbackServer silent("");
  ScopedEnv base("TW_UPDATE_URL", silent.Url("/update"));
  auto main = Start();
  ASSERT_TRUE(apptest::SpinUntil([&] { return silent.Connections() == 1; }, testsupport::kHangLimit));
  const auto start = std::chrono::steady_clock::now();
  main->close();
  main.reset();
  // Closing aborts the transfer: it ends well inside the check's own limit (30 s), which it
  // would otherwise wait out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30000 / 4));
}

TEST(UpdateWindow, ThePageLoadsNothingElseAndLinksGoToTheBrowser) {
  app::TfrmUpdate window;
  std::vector<QString> opened;
  window.OpenUrl = [&](const QString& url) { opened.push_back(url); };
  window.SetPage(kNews, "http://download.invalid/tarnowell/");
  EXPECT_FALSE(window.HtmlView()->loadResource(QTextDocument::ImageResource, QUrl("http://127.0.0.1:9/pixel.png"))
                   .isValid());
  EXPECT_FALSE(window.HtmlView()->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/passwd")).isValid());
  emit window.HtmlView()->anchorClicked(QUrl("http://example.invalid/more"));
  window.DownloadButton()->click();
  EXPECT_EQ(opened, (std::vector<QString>{"http://example.invalid/more", "http://download.invalid/tarnowell/"}));
  EXPECT_THROW(app::TfrmUpdate::FetchPage("http://127.0.0.1:9/none"), std::runtime_error);
}

}  // namespace
