// The help panel: its place beside the main window, its page frame, showing on request and
// automatically, closing what opened automatically, and the link that switches automatic display.
#include "dialogs/Help.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTextBrowser>

#include "dialogs/HelpPage.h"
#include "tests/support/QtTestEnvironment.h"

namespace {

using namespace dialogs;

TEST(HelpPanelBounds, EachSideOfTheMainWindowAndTheFallbackAtTheRightEdge) {
  const THelpRect work{0, 0, 1280, 1000};
  const THelpRect main{100, 50, 700, 500};
  EXPECT_EQ(HelpPanelBounds(HP_Right, main, work, 340, 200), (THelpRect{806, 50, 340, 500}));
  EXPECT_EQ(HelpPanelBounds(HP_Left, {400, 50, 700, 500}, work, 340, 200), (THelpRect{54, 50, 340, 500}));
  EXPECT_EQ(HelpPanelBounds(HP_Top, {100, 250, 700, 500}, work, 340, 200), (THelpRect{100, 44, 700, 200}));
  EXPECT_EQ(HelpPanelBounds(HP_Bottom, main, work, 340, 200), (THelpRect{100, 556, 700, 200}));
  // Just enough room: 1280 - 935 - 5 = 340.
  EXPECT_EQ(HelpPanelBounds(HP_Right, {235, 50, 700, 500}, work, 340, 200), (THelpRect{941, 50, 340, 500}));
  // One pixel short: the top right corner of the work area, with the main window's height.
  EXPECT_EQ(HelpPanelBounds(HP_Right, {236, 50, 700, 500}, work, 340, 200), (THelpRect{930, 10, 340, 500}));
  // A work area that does not start at the origin.
  EXPECT_EQ(HelpPanelBounds(HP_Right, {1500, 80, 700, 500}, {1280, 30, 1024, 768}, 340, 200),
            (THelpRect{1954, 40, 340, 500}));
}

TEST(HelpPanelBounds, NoSideLeavesThePanelOffTheScreen) {
  const THelpRect work{0, 0, 1280, 1000};
  // 420 - 6 = 414 pixels left of the main window: narrowed to that, from the screen's edge.
  EXPECT_EQ(HelpPanelBounds(HP_Left, {420, 50, 760, 540}, work, 440, 200, 250), (THelpRect{0, 50, 414, 540}));
  // Less than the least width: the top left corner of the work area.
  EXPECT_EQ(HelpPanelBounds(HP_Left, {100, 50, 760, 540}, work, 440, 200, 250), (THelpRect{10, 10, 440, 540}));
  EXPECT_EQ(HelpPanelBounds(HP_Left, {100, 50, 700, 500}, {1280, 30, 1024, 768}, 340, 200),
            (THelpRect{1290, 40, 340, 500}));
  // Above or below a window at the screen's top or bottom: moved inside the work area.
  EXPECT_EQ(HelpPanelBounds(HP_Top, {100, 50, 700, 500}, work, 340, 200), (THelpRect{100, 0, 700, 200}));
  EXPECT_EQ(HelpPanelBounds(HP_Bottom, {100, 450, 700, 500}, work, 340, 200), (THelpRect{100, 800, 700, 200}));
  // A panel snapped near the left edge lands where HP_Left puts it, whole.
  E_HelpPosition side = HP_Right;
  ASSERT_TRUE(HelpPanelSnapSide({-26, 60, 440, 540}, {420, 50, 760, 540}, work, 250, kHelpSnapDistance, side));
  EXPECT_EQ(side, HP_Left);
}

TEST(HelpPanelBounds, ARightPanelNarrowsToStayBesideTheMainWindowDownToItsMinimum) {
  const THelpRect work{0, 0, 1280, 1000};
  // 1280 - 1020 - 6 = 254 pixels beside a centred main window: narrowed to that.
  EXPECT_EQ(HelpPanelBounds(HP_Right, {260, 50, 760, 540}, work, 440, 200, 250), (THelpRect{1026, 50, 254, 540}));
  // 250 is the least: one pixel less room and the panel goes to the corner.
  EXPECT_EQ(HelpPanelBounds(HP_Right, {264, 50, 760, 540}, work, 440, 200, 250), (THelpRect{1030, 50, 250, 540}));
  EXPECT_EQ(HelpPanelBounds(HP_Right, {265, 50, 760, 540}, work, 440, 200, 250), (THelpRect{830, 10, 440, 540}));
}

TEST(HelpPanelBounds, AMovedPanelSnapsToTheSideItComesNear) {
  const THelpRect work{0, 0, 1600, 1000};
  const THelpRect main{200, 100, 700, 500};
  struct {
    THelpRect panel;
    bool snaps;
    E_HelpPosition side;
  } cases[] = {
      {{906, 100, 340, 500}, true, HP_Right},   // at its place
      {{920, 300, 340, 500}, true, HP_Right},   // near the right edge, lower down
      {{940, 100, 340, 500}, false, HP_Right},  // too far
      {{906, 700, 340, 500}, false, HP_Right},  // beside, but below the main window
      {{10, 15, 340, 500}, true, HP_Left},      // no room on the left: the corner it falls back to
      {{10, 400, 340, 500}, false, HP_Right},   // that corner's right edge, but far below it
      {{300, -10, 340, 90}, true, HP_Top},      // its bottom near the top edge
      {{250, 612, 340, 200}, true, HP_Bottom},  // its top near the bottom edge
      {{500, 300, 340, 200}, false, HP_Right},  // over the main window
  };
  for (const auto& c : cases) {
    E_HelpPosition side = HP_Right;
    EXPECT_EQ(HelpPanelSnapSide(c.panel, main, work, 250, kHelpSnapDistance, side), c.snaps) << c.panel.Left;
    if (c.snaps) {
      EXPECT_EQ(side, c.side) << c.panel.Left;
    }
  }
  // The corner a right panel falls back to counts as its place.
  E_HelpPosition side = HP_Left;
  EXPECT_TRUE(HelpPanelSnapSide({1245, 15, 340, 500}, {800, 100, 700, 500}, work, 250, kHelpSnapDistance, side));
  EXPECT_EQ(side, HP_Right);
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
  EXPECT_EQ(fPanel.StatusBar()->text(), "Place mouse over an option and press F1 to display help");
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

TEST_F(HelpPanel, ThePanelFollowsTheMainWindowUntilMovedAwayAndSnapsBackNearIt) {
  // Narrow enough to leave the panel room on the offscreen screen's right.
  fMain.setGeometry(20, 40, 300, 300);
  fMain.show();
  fPanel.DisplayHelp("help", false);
  const auto beside = [&] {
    return fPanel.frameGeometry().left() == fMain.frameGeometry().right() + 1 + kHelpPanelGap &&
           fPanel.frameGeometry().top() == fMain.frameGeometry().top();
  };
  ASSERT_TRUE(beside()) << fPanel.frameGeometry().left();
  EXPECT_EQ(fPanel.frameGeometry().height(), fMain.frameGeometry().height());
  // The main window moves and grows: the panel goes with it.
  fMain.setGeometry(40, 60, 320, 320);
  ASSERT_TRUE(QTest::qWaitFor([&] { return beside(); })) << fPanel.frameGeometry().left();
  EXPECT_EQ(fPanel.frameGeometry().height(), fMain.frameGeometry().height());
  // Moved away by the user (whole on the screen): it stands free and stays where it was put.
  fPanel.move(300, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fPanel.Docked(); }));
  fMain.move(30, 60);
  QTest::qWait(300);
  EXPECT_EQ(fPanel.frameGeometry().topLeft(), QPoint(300, 200));
  // Dropped near the main window's right edge: it snaps to it and follows again.
  fPanel.move(fMain.frameGeometry().right() + 1 + kHelpPanelGap + 10, 90);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fPanel.Docked() && beside(); })) << fPanel.frameGeometry().left();
  fMain.move(20, 40);
  ASSERT_TRUE(QTest::qWaitFor([&] { return beside(); })) << fPanel.frameGeometry().left();
}

}  // namespace
