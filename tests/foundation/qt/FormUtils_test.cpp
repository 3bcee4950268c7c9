#include "foundation/qt/FormUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>

#include "tests/foundation/qt/QtTestApp.h"

namespace {

using namespace foundation;

QApplication& App() { return testsupport::QtTestApp(); }

TEST(FormUtils, RelocaliseFormTranslatesThenRefreshesTheFileCount) {
  App();
  std::string calls;
  QWidget form;
  SetRelocaliseComponentHook([&](QWidget* w) { calls += w == &form ? "relocalise " : "other "; });
  RelocaliseForm(&form);  // no main window yet: no refresh
  SetUpdateFileCountHook([&] { calls += "count"; });
  RelocaliseForm(&form);
  SetRelocaliseComponentHook({});
  SetUpdateFileCountHook({});
  EXPECT_EQ(calls, "relocalise relocalise count");
}

TEST(FormUtils, EllipsizedTextsFitTheirWidth) {
  App();
  QFont font;
  const QString path = "/home/user/Pictures/holidays/2024/a-long-file-name-of-a-photo.jpg";
  const int width = GetTextWidth(font, path) / 2;
  QString middle = EllipsizeText(path, width, 0, 0, true, &font);
  QString end = EllipsizeText(path, width, 0, 0, false, &font);
  EXPECT_LE(GetTextWidth(font, middle), width - 1);
  EXPECT_TRUE(middle.endsWith(".jpg"));
  EXPECT_TRUE(middle.startsWith("/home"));
  EXPECT_FALSE(end.endsWith(".jpg"));
  EXPECT_EQ(EllipsizeText("short", 1000, 20, 0, false, &font), "short");
  EXPECT_GE(ScaleForDpi(100), 1);
}

TEST(FormUtils, FocusingAControlShowsItsTabPage) {
  App();
  QTabWidget tabs;
  auto* first = new QWidget;
  auto* second = new QWidget;
  auto* edit = new QLineEdit(second);
  tabs.addTab(first, "one");
  tabs.addTab(second, "two");
  tabs.show();
  ASSERT_EQ(tabs.currentIndex(), 0);
  edit->setEnabled(false);
  FocusControlOnPage(edit);
  EXPECT_EQ(tabs.currentIndex(), 0);  // a disabled control is left alone
  edit->setEnabled(true);
  FocusControlOnPage(edit);
  EXPECT_EQ(tabs.currentIndex(), 1);
}

TEST(FormUtils, AWindowBesideAnotherTakesTheSideWithRoomAndStaysOnTheWorkArea) {
  const QRect work(0, 0, 1600, 1000);
  const QSize preview(730, 500);
  struct {
    QRect anchor;
    QRect expected;
  } cases[] = {
      // Room on the right: beside it, tops aligned, 6 pixels apart.
      {{20, 40, 760, 540}, {786, 40, 730, 500}},
      // Less room on the right than the full width: narrowed to what there is.
      {{100, 40, 900, 540}, {1006, 40, 594, 500}},
      // No room on the right even for the narrowest: the left side.
      {{700, 40, 760, 540}, {0, 40, 694, 500}},
      // No room on either side: over the anchor, on the side with more room, inside the area.
      {{300, 40, 1000, 540}, {870, 40, 730, 500}},
      // Near the bottom: moved up into the work area.
      {{20, 700, 760, 280}, {786, 500, 730, 500}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlacedBeside(preview, 500, c.anchor, work, 6), c.expected) << c.anchor.x() << "," << c.anchor.y();
}

TEST(FormUtils, WhereNeitherSideHasRoomTheAnchorMakesRoomIfTheWorkAreaHoldsBoth) {
  const QRect work(0, 30, 1600, 870);
  const QSize preview(730, 500);
  struct {
    QRect anchor;
    QRect movedAnchor;
    QRect frame;
  } cases[] = {
      // Room beside it already: the anchor stays.
      {{20, 40, 760, 540}, {20, 40, 760, 540}, {786, 40, 730, 500}},
      {{600, 40, 400, 540}, {600, 40, 400, 540}, {1006, 40, 594, 500}},
      // Centred, 414 pixels on either side: the anchor goes left until the frame has its width.
      {{420, 40, 760, 540}, {104, 40, 760, 540}, {870, 40, 730, 500}},
      // More room on the left: the anchor goes right.
      {{421, 40, 760, 540}, {421 + 315, 40, 760, 540}, {0, 40, 730, 500}},
      // The work area holds both at the frame's least width only: the anchor goes to the edge.
      {{300, 40, 1000, 540}, {0, 40, 1000, 540}, {1006, 40, 594, 500}},
      // Too wide for both: the anchor stays and the frame covers it on the side with more room.
      {{200, 40, 1200, 540}, {200, 40, 1200, 540}, {870, 40, 730, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anchor.x());
    const TSideBySide placed = PlacedBesideMovingAnchor(preview, 500, c.anchor, work, 6);
    EXPECT_EQ(placed.Anchor, c.movedAnchor);
    EXPECT_EQ(placed.Frame, c.frame);
    EXPECT_TRUE(work.contains(placed.Anchor) && work.contains(placed.Frame));
    EXPECT_EQ(placed.Anchor.intersects(placed.Frame), c.movedAnchor.width() + 6 + 500 > work.width());
  }
}

TEST(FormUtils, ACentredWindowIsCentredOverItsAnchorAndKeptOnTheWorkArea) {
  const QRect work(0, 30, 1280, 994);
  EXPECT_EQ(CentredOver({450, 200}, {100, 100, 800, 600}, work), QRect(275, 300, 450, 200));
  // An anchor at the corner: the window does not leave the work area.
  EXPECT_EQ(CentredOver({450, 200}, {-300, -100, 400, 200}, work), QRect(0, 30, 450, 200));
  EXPECT_EQ(CentredOver({450, 200}, {1200, 900, 400, 300}, work), QRect(830, 824, 450, 200));
  // Without a work area it is only centred.
  EXPECT_EQ(CentredOver({4, 2}, {0, 0, 10, 10}, QRect()), QRect(3, 4, 4, 2));
}

}  // namespace
