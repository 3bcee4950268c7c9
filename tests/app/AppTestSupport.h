// Shared pieces of the program's tests: the one offscreen application of a test program,
// an event loop run until a condition holds, the built program's path and a prompt recorder.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/profiles/VorpexProfile.h"
#include "foundation/qt/Prompter.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/QtTestEnvironment.h"
#include "tests/support/TestSupport.h"

namespace apptest {

using qttest::TQtEnvironment;

// The items of a drop-down list that its field, at the width it has now, would show cut (with an
// ellipsis) when chosen: each with the width it needs and the field's; empty when all fit.
inline std::string CutListItems(const QComboBox& box) {
  std::string cut;
  for (int i = 0; i < box.count(); ++i) {
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.currentText = box.itemText(i);
    option.currentIcon = box.itemIcon(i);
    option.iconSize = box.iconSize();
    const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
    const int needed = box.fontMetrics().horizontalAdvance(box.itemText(i)) + icon;
    if (needed > field.width())
      cut += " " + box.objectName().toStdString() + " '" + box.itemText(i).toStdString() + "' " +
             std::to_string(needed) + ">" + std::to_string(field.width());
  }
  return cut;
}

// Chooses the combo box's item of that caption through its drop-down, as a person does.
inline void ChooseItem(QComboBox* box, const QString& caption) {
  const int index = box->findText(caption);
  ASSERT_GE(index, 0) << caption.toStdString();
  box->showPopup();
  QAbstractItemView* view = box->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  const QModelIndex item = view->model()->index(index, 0);
  view->scrollTo(item);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
  ASSERT_EQ(box->currentIndex(), index);
}

// Runs the event loop until done() holds or the time is out; whether it held.
inline bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = testsupport::kHangLimit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// A file's whole text ("" when it cannot be read).
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the text to a new file (its folder made) with the permissions.
inline void WriteText(const std::string& path, const std::string& text,
                      std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  std::filesystem::permissions(path, perms);
}

// The built program.
inline std::string ProgramPath() { return TW_TARNOWELL_PATH; }

// Why the program's runs cannot be tested here; empty when they can.
inline std::string WhyProgramCannotRun() {
  if (!std::filesystem::exists("/usr/bin/convert")) return "ImageMagick missing";
  if (!std::filesystem::exists(ProgramPath())) return "tarnowell not built";
  return {};
}

// A noisy photo that no JPEG of 5 KB can hold well, and the profile that asks for that size
// at full scale: the engine's quality question comes.
inline bool MakeNoisyPhoto(const std::string& file) {
  return imtest::Convert("-seed 7 -size 1200x900 plasma:fractal -blur 0x1 -quality 100 '" + file + "'");
}
inline void AskForFiveKilobytes(foundation::TVorpexProfile& p) {
  p.Width = 100;
  p.Height = 100;
  p.ResUnit = foundation::RU_Percent;
  p.QualityType = foundation::QT_Size;
  p.Quality = 5;
}

// While it lives, every prompt is recorded and answered with Answer.
class TPromptRecorder {
 public:
  explicit TPromptRecorder(foundation::TPromptAnswer answer) : Answer(answer) {
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      Prompts.push_back(prompt);
      return Answer;
    });
  }
  ~TPromptRecorder() { foundation::TPrompter::Instance().SetAnswerer({}); }
  TPromptRecorder(const TPromptRecorder&) = delete;
  TPromptRecorder& operator=(const TPromptRecorder&) = delete;

  foundation::TPromptAnswer Answer;
  std::vector<foundation::TPrompt> Prompts;
};

}  // namespace apptest
