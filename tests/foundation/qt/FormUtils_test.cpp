#include "foundation/qt/FormUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>

namespace {

using namespace foundation;

// One offscreen application for the whole test program.
QApplication& App() {
  static int argc = 1;
  static char name[] = "foundation_qt_tests";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *app;
}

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

}  // namespace
