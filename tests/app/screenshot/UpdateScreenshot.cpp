// The update window on the virtual display with a news page served by the test.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTextBrowser>

#include "app/shell/UpdateForm.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/LoopbackServer.h"

namespace {

using testsupport::TLoopbackServer;

// Serves a small news page from a loopback server, fetches it with the update window's own
// FetchPage and gives the answer to SetPage along with a download address. The headline must turn
// up in the view's plain text, and the window then goes to the screenshot check with its download
// button as the widget to look at.
TEST(UpdateScreenshot, TheNewsOfANewVersion) {
  testsupport::ScratchXdg user;
  const std::string news =
      "<html><body><h2>Tarnowell 5.9 is out</h2><p>What is new:</p><ul><li>Faster JPEG encoding</li>"
      "<li>WebP output with transparency</li><li>A sharper preview</li></ul>"
      "<p><a href=\"http://example.invalid/changes\">All changes</a></p></body></html>";
  TLoopbackServer server(TLoopbackServer::Answer(200, news));
  app::TfrmUpdate window;
  window.SetPage(app::TfrmUpdate::FetchPage(server.Url("/news")), "http://download.invalid/");
  EXPECT_TRUE(window.HtmlView()->toPlainText().contains("Tarnowell 5.9 is out"));
  screenshot::CheckWindowOnScreen(window, *window.DownloadButton(), "update_window");
  window.close();
}

}  // namespace
