// Test fixture: the main window of a scratch user, with the profiles file the test gives and,
// where the test asks, the language files of a folder loaded before the window is made. Every
// prompt is answered with its default and kept in fPrompts. After the test the window goes
// first, then the localiser, then the answerer.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QItemSelectionModel>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/mainwindow/MainForm.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/LanguageTestSupport.h"
#include "tests/foundation/ScopedEnv.h"

namespace apptest {

// Each page of a stack that holds the widget made the stack's current one, so the widget can be
// shown (a control on a later tab or options page).
inline void BringPagesToFront(QWidget& widget) {
  for (QWidget* w = &widget; w->parentWidget(); w = w->parentWidget())
    if (auto* pages = qobject_cast<QStackedWidget*>(w->parentWidget())) pages->setCurrentWidget(w);
}

// The items its opened drop-down list shows cut: the list as it opens is taken, then widened
// to three times its width and taken again; an item whose first line is drawn otherwise within
// the first width (an ellipsis in place of letters) is cut. Empty when every item shows whole.
inline std::string CutPopupItems(QComboBox& box) {
  if (box.count() == 0) return {};  // an empty list does not open
  // Opened as a person opens it: a click on the field (a list its window does not show is opened
  // as the program opens it).
  if (box.isVisible() && box.isEnabled())
    QTest::mouseClick(&box, Qt::LeftButton, {}, box.rect().center());
  else
    box.showPopup();
  QAbstractItemView* view = box.view();
  QWidget* popup = view->window();
  if (!QTest::qWaitForWindowExposed(popup)) return " " + box.objectName().toStdString() + " (no list shown)";
  const int width = view->viewport()->width();
  const qreal ratio = view->devicePixelRatioF();
  const auto device = [ratio](int v) { return qRound(v * ratio); };
  // The pointer away from the list, which highlights the item under it, and each picture taken
  // with no item highlighted (a widened list may move the highlight or take it away) once the
  // list is drawn alike twice in a row (a list still being placed or laid out is not).
  const QRect widened = popup->geometry().adjusted(0, 0, 2 * width, 0);
  const QRect screen = popup->screen()->geometry();
  for (const QPoint corner : {screen.bottomRight(), screen.bottomLeft(), screen.topRight(), screen.topLeft()})
    if (!widened.contains(corner)) {
      QCursor::setPos(popup->screen(), corner);
      break;
    }
  QTest::qWait(50);
  const auto plain = [view] {
    QImage last;
    for (int tries = 0; tries < 40; ++tries) {
      view->selectionModel()->clear();
      QImage now = view->viewport()->grab().toImage();
      if (now == last) break;
      last = std::move(now);
      QTest::qWait(50);
    }
    return last;
  };
  const QImage shown = plain();
  popup->resize(widened.size());
  QTest::qWait(50);
  const QImage whole = plain();
  std::string cut;
  const int edge = 4;  // the item's right edge may be drawn apart from its text
  for (int i = 0; i < box.count() && width > edge; ++i) {
    const QRect item = view->visualRect(view->model()->index(i, box.modelColumn(), view->rootIndex()));
    if (item.bottom() < 0 || item.top() >= view->viewport()->height()) continue;  // scrolled out of sight
    // The item's first line only: notes wrapped below a name (the mode list's) wrap otherwise
    // at another width without being cut.
    const int line = std::min(item.height(), box.fontMetrics().height() + 4);
    const QRect area(0, device(item.top()), device(width - edge), device(line));
    if (shown.copy(area) != whole.copy(area))
      cut += " " + box.objectName().toStdString() + " list '" + box.itemText(i).toStdString() + "'";
  }
  box.hidePopup();
  return cut;
}

// The visible buttons under the widget whose caption needs more room than they have, by name
// with their widths (empty when every caption fits). A button may be narrower than it would
// like, never narrower than its least size, nor than its caption and picture side by side.
inline std::string CutButtons(const QWidget& parent) {
  std::string cut;
  for (QAbstractButton* button : parent.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(parent.window()) || button->text().isEmpty()) continue;
    const int picture = button->icon().isNull() ? 0 : button->iconSize().width();
    const int caption = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
    const int needed = std::max(button->minimumSizeHint().width(), caption + picture);
    if (button->width() < needed)
      cut += " " + button->objectName().toStdString() + " '" + button->text().toStdString() + "' " +
             std::to_string(button->width()) + "<" + std::to_string(needed);
  }
  return cut;
}

// Base is ::testing::Test, or ::testing::TestWithParam<T> for a parameterised suite.
template <class Base = ::testing::Test>
class TMainWindowTest : public Base {
 protected:
  // The user's profiles file, and every prompt recorded and answered with its default.
  void WriteProfiles(const std::string& profiles) {
    RecordPrompts();
    std::filesystem::create_directories(fXdg.AppDataFolder());
    std::ofstream(ProfilesPath(), std::ios::binary) << profiles;
  }
  void RecordPrompts() {
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(prompt);
      return foundation::TPromptAnswer{};
    });
  }
  // Runs open() with the modal dialog it opens shown for real; inside() acts on it (and closes
  // it) from within its event loop. Prompts are recorded again afterwards.
  void WithRealDialog(const std::function<void()>& open, const std::function<void()>& inside) {
    foundation::TPrompter::Instance().SetAnswerer({});
    foundation::TPrompter::Instance().SetWindowsDrivenByTest(true);
    QTimer::singleShot(0, inside);
    open();
    foundation::TPrompter::Instance().SetWindowsDrivenByTest(false);
    RecordPrompts();
  }
  // Before the window: it joins the localiser there is when it is made.
  void LoadLanguages(const std::string& languageFolder) { fLocaliser = MakeLocaliser(languageFolder); }
  app::TfrmMain& MakeMainWindow(std::vector<std::string> params = {}) {
    fMain = std::make_unique<app::TfrmMain>(app::TCommandLine(std::move(params)));
    return *fMain;
  }
  // Shown first (its first activation chooses a profile), then the profile chosen; call it
  // through ASSERT_NO_FATAL_FAILURE.
  void ShowWithProfile(const std::string& profile) {
    fMain->Settings().TutorialPrompt = false;
    fMain->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return fMain->AppEventsDone(); }, 10000));
    ASSERT_TRUE(fMain->SelectProfile(profile));
  }
  void TearDown() override {
    if (fMain) fMain->hide();
    fMain.reset();
    fLocaliser.reset();
    foundation::TPrompter::Instance().SetAnswerer({});
  }

  std::string ProfilesPath() const { return fXdg.AppDataFolder() + "/vorpex5_profiles.ini"; }

  testsupport::ScratchXdg fXdg;
  std::vector<foundation::TPrompt> fPrompts;
  std::unique_ptr<foundation::TLocaliser> fLocaliser;
  std::unique_ptr<app::TfrmMain> fMain;
};

}  // namespace apptest
