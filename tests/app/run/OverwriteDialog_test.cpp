// The conflict dialog answered offscreen: each command link's code, the apply-to-all box adding
// 10, Esc answering "cancelled" whatever the box says, file names shown as plain text, and the
// question asked through the run host on the main thread for a task that waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "app/run/OverwriteDialog.h"
#include "app/run/QtRunHost.h"
#include "dialogs/DialogSupport.h"
#include "tests/app/AppTestSupport.h"

namespace {

using namespace app;

// Runs the dialog with answer() acting on it once it is shown.
int ExecuteWith(TfrmOverwrite& dialog, const std::function<void(TfrmOverwrite&)>& answer,
                const std::string& file = "/pics/a.jpg", const std::string& newName = "a (2).jpg") {
  QTimer::singleShot(0, &dialog, [&dialog, answer] { answer(dialog); });
  return dialog.Execute(file, newName);
}

void PressEscape(TfrmOverwrite& dialog) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&dialog, &press);
}

// The tests press the dialog's real buttons offscreen.
class OverwriteDialog : public ::testing::Test {
 protected:
  void SetUp() override { foundation::TPrompter::Instance().SetWindowsDrivenByTest(true); }
  void TearDown() override { foundation::TPrompter::Instance().SetWindowsDrivenByTest(false); }
};

TEST_F(OverwriteDialog, EachCommandLinkAnswersItsCodeAndTheBoxAddsTen) {
  struct TCase {
    QCommandLinkButton* (TfrmOverwrite::*Button)() const;
    bool Ticked;
    int Expected;
  };
  const TCase cases[] = {
      {&TfrmOverwrite::OverwriteButton, false, 100}, {&TfrmOverwrite::SkipButton, false, 101},
      {&TfrmOverwrite::RenameButton, false, 102},    {&TfrmOverwrite::OverwriteButton, true, 110},
      {&TfrmOverwrite::SkipButton, true, 111},       {&TfrmOverwrite::RenameButton, true, 112},
  };
  TfrmOverwrite dialog;
  for (const TCase& c : cases) {
    const int answer = ExecuteWith(dialog, [&](TfrmOverwrite& d) {
      d.ApplyToAllBox()->setChecked(c.Ticked);
      (d.*c.Button)()->click();
    });
    EXPECT_EQ(answer, c.Expected);
  }
}

TEST_F(OverwriteDialog, EscapeAnswersCancelledEvenWithTheBoxTicked) {
  TfrmOverwrite dialog;
  EXPECT_EQ(ExecuteWith(dialog,
                        [](TfrmOverwrite& d) {
                          d.ApplyToAllBox()->setChecked(true);
                          PressEscape(d);
                        }),
            2);
  // The box starts cleared on every question.
  bool startedTicked = true;
  EXPECT_EQ(ExecuteWith(dialog,
                        [&](TfrmOverwrite& d) {
                          startedTicked = d.ApplyToAllBox()->isChecked();
                          d.close();
                        }),
            2);
  EXPECT_FALSE(startedTicked);
}

TEST_F(OverwriteDialog, ShowsTheFullPathAndTheNewNameAsPlainText) {
  TfrmOverwrite dialog;
  const std::string path = "/pics/<b>bold</b> & co/a.jpg";
  QString content, note;
  Qt::TextFormat format = Qt::AutoText;
  ExecuteWith(
      dialog,
      [&](TfrmOverwrite& d) {
        content = d.ContentLabel()->text();
        format = d.ContentLabel()->textFormat();
        note = d.RenameButton()->description();
        d.SkipButton()->click();
      },
      path, "<i>a</i> (2).jpg");
  EXPECT_EQ(content.toStdString(), path);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(note.toStdString(), "Save the processed image as \"<i>a</i> (2).jpg\"");
  EXPECT_EQ(dialog.Described().Caption.toStdString(), "Tarnowell - Conflict");
}

// The title bar shows the program's name after every title: the conflict dialog's title names
// it once; the question asked without a window keeps the whole caption.
TEST_F(OverwriteDialog, TheTitleBarNamesTheProgramOnce) {
  const QString displayName = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName("Tarnowell");
  TfrmOverwrite dialog;
  QString shown;
  ExecuteWith(dialog, [&](TfrmOverwrite& d) {
    shown = dialogs::ShownWindowTitle(d.windowTitle());
    d.SkipButton()->click();
  });
  QGuiApplication::setApplicationDisplayName(displayName);
  EXPECT_EQ(shown.toStdString(), "Conflict \u2014 Tarnowell");
  EXPECT_EQ(dialog.Described().Caption.toStdString(), "Tarnowell - Conflict");
}

TEST_F(OverwriteDialog, TheRunHostAsksOnTheMainThreadWhileTheTaskWaits) {
  TQtRunHost host;
  std::promise<int> answer;
  std::future<int> result = answer.get_future();
  std::thread::id askedOn;
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      host.OverwriteDialog().ApplyToAllBox()->setChecked(true);
      host.OverwriteDialog().RenameButton()->click();
    });
  });
  // A task posts the question and waits; the main thread's event loop runs it.
  std::thread task([&] {
    host.PostToOwner([&] {
      askedOn = std::this_thread::get_id();
      host.AskOverwrite("/pics/a.jpg", "a (2).jpg", std::move(answer));
    });
  });
  task.join();
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(result.get(), 112);
  EXPECT_EQ(askedOn, std::this_thread::get_id());
}

// The poor-quality question as the run host shows it: the warning beside the instruction and
// the content, the two command links, and the hint as the footer under a line with its own
// information icon, not inside the content; a click on "Continue anyway" answers 101, closing
// the dialog otherwise checks the settings.
TEST_F(OverwriteDialog, TheQualityQuestionShowsItsHintAsTheFooter) {
  TQtRunHost host;
  QStringList texts;
  bool footerIcon = false, separated = false;
  const auto ask = [&](const std::function<void(QDialog&)>& act) {
    std::promise<int> answer;
    std::future<int> result = answer.get_future();
    QTimer::singleShot(0, [&] {
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) {
          act(*dialog);
          if (dialog->isVisible()) dialog->reject();  // a failed check leaves no dialog waiting
          return;
        }
    });
    host.AskQuality("noise.jpg", std::move(answer));
    return result.get();
  };
  const int first = ask([&](QDialog& dialog) {
    QWidget* footer = dialog.findChild<QWidget*>("pnFooter");
    auto* label = dialog.findChild<QLabel*>("lbFooter");
    auto* icon = dialog.findChild<QLabel*>("imFooter");
    ASSERT_TRUE(footer && label && icon);
    for (QLabel* shown : dialog.findChildren<QLabel*>())
      if (!shown->text().isEmpty()) texts << shown->text();
    footerIcon = !icon->isHidden() && !icon->pixmap().isNull();
    const auto links = dialog.findChildren<QCommandLinkButton*>();
    ASSERT_EQ(links.size(), 2);
    // The footer stands below the buttons, across the dialog.
    separated = footer->geometry().top() >= links[1]->geometry().bottom();
    EXPECT_EQ(label->text(), "Quality can be improved by choosing a lower resolution, or larger output size.");
    EXPECT_EQ(links[1]->text(), "Continue anyway");
    QTest::mouseClick(links[1], Qt::LeftButton, {}, links[1]->rect().center());
  });
  EXPECT_EQ(first, 101);
  EXPECT_TRUE(footerIcon);
  EXPECT_TRUE(separated);
  EXPECT_EQ(texts, (QStringList{"Poor output quality",
                                "The current settings have lead to low image quality on one or more files.",
                                "Quality can be improved by choosing a lower resolution, or larger output size."}));
  EXPECT_EQ(ask([](QDialog& dialog) { dialog.reject(); }), 100);
}

}  // namespace
