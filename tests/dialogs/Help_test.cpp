// The help panel: its place beside the main window, its page frame, showing on request and
// automatically, closing what opened automatically, and the link that switches automatic display.
#include "dialogs/Help.h"

#include <gtest/gtest.h>

#include <QStatusBar>
#include <QTextBrowser>

#include "dialogs/HelpPage.h"
#include "tests/support/QtTestEnvironment.h"

namespace {

using namespace dialogs;

TEST(HelpPanelBounds, EachSideOfTheMainWindowAndTheFallbackAtTheRightEdge) {
  const THelpRect work{0, 0, 1280, 1000};
  const THelpRect main{100, 50, 700, 500};
  EXPECT_EQ(HelpPanelBounds(HP_Right, main, work, 340, 200), (THelpRect{806, 50, 340, 500}));
  EXPECT_EQ(HelpPanelBounds(HP_Left, main, work, 340, 200), (THelpRect{-246, 50, 340, 500}));
  EXPECT_EQ(HelpPanelBounds(HP_Top, main, work, 340, 200), (THelpRect{100, -156, 700, 200}));
  EXPECT_EQ(HelpPanelBounds(HP_Bottom, main, work, 340, 200), (THelpRect{100, 556, 700, 200}));
  // Just enough room: 1280 - 935 - 5 = 340.
  EXPECT_EQ(HelpPanelBounds(HP_Right, {235, 50, 700, 500}, work, 340, 200), (THelpRect{941, 50, 340, 500}));
  // One pixel short: the top right corner of the work area, with the main window's height.
  EXPECT_EQ(HelpPanelBounds(HP_Right, {236, 50, 700, 500}, work, 340, 200), (THelpRect{930, 10, 340, 500}));
  // A work area that does not start at the origin.
  EXPECT_EQ(HelpPanelBounds(HP_Right, {1500, 80, 700, 500}, {1280, 30, 1024, 768}, 340, 200),
            (THelpRect{1954, 40, 340, 500}));
}

TEST(HelpPage, TheFrameCarriesCharsetAndStyleAndTheBuildersMakeTables) {
  THelpHtml page;
  page.HtOpenTable("reftable");
  page.HtAddRow({"a", "b"}, "header");
  page.HtAddRow({"c"});
  page.HtCloseTable();
  page.HtAddLine("x");
  EXPECT_EQ(page.Html(),
            "<p><table class=\"reftable\"><tr class=\"header\"><td>a</td><td>b</td></tr><tr><td>c</td></tr>"
            "</table></p>x<br>");
  const std::string frame = HelpPageFrame("BODY");
  EXPECT_TRUE(frame.starts_with("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"));
  EXPECT_NE(frame.find("table.reftable tr.header {background-color: #F0F0F0;}"), std::string::npos);
  EXPECT_TRUE(frame.ends_with("</head><body>BODY</body></html>"));
  EXPECT_NE(AutoDisplayLine(true, "Auto").find("\u2611&nbsp;Auto"), std::string::npos);
  EXPECT_NE(AutoDisplayLine(false, "Auto").find("\u2610&nbsp;Auto"), std::string::npos);
}

class HelpPanel : public ::testing::Test {
 protected:
  HelpPanel() : fPanel(&fMain) {
    fMain.setGeometry(100, 100, 600, 400);
    fPanel.BindAutoDisplaySetting(&fSetting);
  }
  QString Text() const { return fPanel.Viewer()->toPlainText(); }

  QWidget fMain;
  bool fSetting = true;
  TfrmHelp fPanel;
};

TEST_F(HelpPanel, AnAutomaticOpeningClosesOnLeavingButARequestedOneStays) {
  fPanel.InitText();
  EXPECT_EQ(fPanel.StatusBar()->currentMessage(), "Place mouse over an option and press F1 to display help");
  fPanel.DisplayHelp("<b>one</b>", true);
  EXPECT_TRUE(fPanel.isVisible());
  EXPECT_TRUE(fPanel.OpenedAutomatically());
  fPanel.AutoLeave();
  EXPECT_FALSE(fPanel.isVisible());

  fPanel.DisplayHelp("two", false);
  fPanel.DisplayHelp("three", true);  // already visible: not automatic
  EXPECT_FALSE(fPanel.OpenedAutomatically());
  fPanel.AutoLeave();
  EXPECT_TRUE(fPanel.isVisible());
  EXPECT_EQ(Text(), "three");
  fPanel.hide();

  fSetting = false;
  fPanel.DisplayHelp("four", true);
  EXPECT_FALSE(fPanel.isVisible());
  fPanel.DisplayHelp("five", false);
  EXPECT_TRUE(fPanel.isVisible());
}

TEST_F(HelpPanel, TheAutomaticDisplayLinkSwitchesTheSettingAndRedrawsItsMark) {
  std::vector<std::string> clicked;
  fPanel.OnLinkClick = [&](const std::string& target) { clicked.push_back(target); };
  fPanel.HtClear();
  fPanel.HtAdd("<a href=\"cbmode\">Mode</a> <a href=\"%N=x\">%N=x</a>");
  fPanel.HtDone(true);
  EXPECT_TRUE(Text().contains(QString::fromUtf8("\u2611 Display help automatically for certain options")))
      << Text().toStdString();
  EXPECT_EQ(fPanel.LinkTargets(), (std::vector<std::string>{"cbmode", "%N=x", "AutoDisplay"}));
  fPanel.ClickLink("AutoDisplay");
  EXPECT_FALSE(fSetting);
  EXPECT_FALSE(fPanel.AutoDisplay());
  EXPECT_TRUE(Text().contains(QString::fromUtf8("\u2610"))) << Text().toStdString();
  EXPECT_TRUE(Text().startsWith("Mode %N=x")) << Text().toStdString();
  fPanel.ClickLink("AutoDisplay");
  EXPECT_TRUE(fSetting);
  // Other links go to the owner as written, a tag's percent sign included.
  for (const std::string& target :
       {std::string("cbmode"), std::string("%N=x"), std::string("%DIR"), std::string("%X-Date"), std::string("%E")})
    fPanel.ClickLink(target);
  EXPECT_EQ(clicked, (std::vector<std::string>{"cbmode", "%N=x", "%DIR", "%X-Date", "%E"}));
}

}  // namespace
