// The support pop-up: nothing asked or written without an address or without a 200 answer,
// the page in a private file of its own that frames the (escaped) address, and a silent
// server that delays the main window's close by the request's limit at most.
#include "app/shell/SupportPopup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/mainwindow/MainForm.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TLoopbackServer;

std::vector<std::string> FolderFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().string());
  return files;
}

struct TScript {
  int Gets = 0;
  std::vector<std::string> Opened;
  common::THttpResponse Response;
  bool OpenSucceeds = true;
  app::TSupportPopupServices Services() {
    app::TSupportPopupServices services;
    services.Get = [this](const common::THttpRequest& request) {
      ++Gets;
      EXPECT_LE(request.TotalTimeoutMs, app::kSupportPopupTimeoutMs);
      return Response;
    };
    services.Open = [this](const std::string& file) {
      Opened.push_back(file);
      return OpenSucceeds;
    };
    return services;
  }
};

TEST(SupportPopup, WithoutAnAddressOrA200AnswerNothingIsAskedOrWritten) {
  testsupport::ScratchDir folder;
  TScript script;
  EXPECT_EQ(app::ShowSupportPopup("", "/opt/tarnowell", folder.Path().string(), script.Services()), "");
  EXPECT_EQ(script.Gets, 0);
  for (auto [completed, status] : {std::pair{true, 404L}, {true, 500L}, {false, 0L}, {false, 200L}}) {
    script.Response.Completed = completed;
    script.Response.Status = status;
    EXPECT_EQ(app::ShowSupportPopup("http://support.invalid/", "/opt/tarnowell", folder.Path().string(),
                                    script.Services()),
              "");
  }
  EXPECT_EQ(script.Gets, 4);
  EXPECT_TRUE(script.Opened.empty());
  EXPECT_TRUE(FolderFiles(folder.Path().string()).empty());
}

TEST(SupportPopup, ThePageGoesToAPrivateFileOfItsOwnThatFramesTheAddress) {
  testsupport::ScratchDir folder;
  TScript script;
  script.Response.Completed = true;
  script.Response.Status = 200;
  const std::string url = "http://support.invalid/popup?a=1&b=\"2\"";
  const std::string first = app::ShowSupportPopup(url, "/opt/tw <1>/tarnowell", folder.Path().string(), script.Services());
  const std::string second = app::ShowSupportPopup(url, "/opt/tarnowell", folder.Path().string(), script.Services());
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(script.Opened, (std::vector<std::string>{first, second}));
  struct stat info {};
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(first);
  const std::string page(bytes.begin(), bytes.end());
  EXPECT_NE(page.find("<title>Tarnowell</title>"), std::string::npos);
  EXPECT_NE(page.find("src=\"http://support.invalid/popup?a=1&amp;b=&quot;2&quot;\""), std::string::npos) << page;
  EXPECT_NE(page.find("/opt/tw &lt;1&gt;/tarnowell"), std::string::npos);
  EXPECT_NE(page.find("515"), std::string::npos);

  // A page that cannot be opened is not left behind.
  script.OpenSucceeds = false;
  EXPECT_EQ(app::ShowSupportPopup(url, "/opt/tarnowell", folder.Path().string(), script.Services()), "");
  EXPECT_EQ(FolderFiles(folder.Path().string()).size(), 2u);
}

class SupportPopupAtClose : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) {
      return foundation::TPromptAnswer{101, false};  // "Quit" at the tutorial question
    });
  }
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }
  // Closes a main window whose support address is url; the seconds the close took.
  double CloseWith(const std::string& url) {
    auto main = std::make_unique<app::TfrmMain>(app::TCommandLine(std::vector<std::string>{}));
    main->SupportPopupUrl = url;
    const auto start = std::chrono::steady_clock::now();
    main->close();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(main->Closed());
    return took.count();
  }
  testsupport::ScratchXdg fXdg;
};

TEST_F(SupportPopupAtClose, ASilentServerDelaysTheCloseByTheLimitAtMost) {
  TLoopbackServer server("");
  ASSERT_TRUE(server.Listening());
  const double seconds = CloseWith(server.Url("/popup"));
  EXPECT_EQ(server.Connections(), 1);
  // Without the limit the close would wait for the server for ever; twice the limit tells the two
  // apart on a loaded machine.
  EXPECT_LT(seconds, 2.0 * double(app::kSupportPopupTimeoutMs) / 1000.0);
  EXPECT_TRUE(FolderFiles(fXdg.Dir().File("tmp")).empty());
}

TEST_F(SupportPopupAtClose, WithoutAnAddressNoRequestIsMadeAndNoFileWritten) {
  TLoopbackServer server(TLoopbackServer::Answer(200, "page"));
  CloseWith("");
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_TRUE(FolderFiles(fXdg.Dir().File("tmp")).empty());
}

}  // namespace
