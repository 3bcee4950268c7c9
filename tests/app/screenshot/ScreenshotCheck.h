// The screenshot check of a window on the virtual display: shown and exposed, the screen
// taken with ImageMagick's import, the window's area equal to its own grab, and a text of
// the window drawn (not one flat colour). The PNGs stay in TW_SCREENSHOT_DIR.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace screenshot {

// The standard output of a shell command, without its closing line break.
inline std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline std::string Folder() {
  const char* dir = std::getenv("TW_SCREENSHOT_DIR");
  const std::string folder = dir ? dir : std::filesystem::temp_directory_path().string();
  std::filesystem::create_directories(folder);
  return folder;
}

inline std::string Geometry(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
         std::to_string(r.y());
}

// Shows the window and checks it on screen; textWidget is a label or button of the window
// whose text must be drawn. Writes NAME.png (the screen) and NAME_window.png (the grab).
inline void CheckWindowOnScreen(QWidget& window, QWidget& textWidget, const std::string& name) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const std::string folder = Folder();
  const std::string screen = folder + "/" + name + ".png";
  const std::string grab = folder + "/" + name + "_window.png";
  const std::string area = folder + "/" + name + "_area.png";
  // The screen is in device pixels: at a scale other than 1 the window's place is scaled too.
  const double ratio = window.devicePixelRatio();
  const auto device = [ratio](const QRect& r) {
    return QRect(qRound(r.x() * ratio), qRound(r.y() * ratio), qRound(r.width() * ratio), qRound(r.height() * ratio));
  };
  const QRect onScreen = device(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()));
  const double pixels = double(onScreen.width()) * onScreen.height();
  // At a scale that is not a whole number the window's place rounds to a device pixel either
  // way, which shifts every edge by one: a looser comparison there (a blank or foreign area
  // still fails it).
  const bool whole = ratio == double(int(ratio));
  const std::string fuzz = whole ? "5%" : "30%";
  const double share = whole ? 0.001 : 0.03;
  // Work the window started (thumbnails, timers) may still change it between the grab and
  // the screen shot on a busy machine: take both again until they agree, a few times at most.
  std::string differing;
  for (int attempt = 0; attempt < 5; ++attempt) {
    QTest::qWait(300 * (attempt + 1));
    ASSERT_TRUE(window.grab().save(QString::fromStdString(grab)));
    ASSERT_EQ(std::system(("import -window root '" + screen + "'").c_str()), 0);
    ASSERT_EQ(std::system(("convert '" + screen + "' -crop " + Geometry(onScreen) + " +repage '" + area + "'").c_str()), 0);
    differing = Output("compare -metric AE -fuzz " + fuzz + " '" + area + "' '" + grab + "' null: 2>&1");
    if (std::atof(differing.c_str()) < pixels * share) break;
  }
  EXPECT_LT(std::atof(differing.c_str()), pixels * share) << "window area differs from its grab: " << differing;
  const QRect text = device(QRect(textWidget.mapTo(&window, QPoint(0, 0)) + window.mapToGlobal(QPoint(0, 0)),
                                  textWidget.size()));
  const std::string colours =
      Output("convert '" + screen + "' -crop " + Geometry(text) + " +repage -format %k info:");
  EXPECT_GT(std::atoi(colours.c_str()), 2) << "the text area is one flat colour";
}

}  // namespace screenshot
