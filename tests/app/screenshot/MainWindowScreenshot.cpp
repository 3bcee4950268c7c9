// The main window on the virtual display (platform xcb, no window manager) on its Images,
// Options and About pages, each on screen as its own grab with a text drawn; the window comes
// up through the program's entry. Also a task dialog with command links and a verification box,
// the Process checks' PDF page question, the question before a destination file is replaced
// and the destination field's folder suggestions.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "app/mainwindow/MainForm.h"
#include "app/options/ProcessChecks.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/screenshot/MainWindowThroughEntry.h"
#include "tests/app/screenshot/ScreenshotCheck.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

// The Process checks' options and list for a run of the action over one photo into the file
// Name of the scratch folder, 800 x 600 without a renaming mask.
std::pair<app::TProcessOptions, app::TProcessInputs> OnePhotoInto(const testsupport::ScratchXdg& xdg,
                                                                   foundation::E_Action action, const std::string& name) {
  app::TProcessOptions options;
  options.Action = action;
  options.MaskEnabled = false;
  options.Destination = xdg.Dir().File(name);
  options.Width = 800;
  options.Height = 600;
  const std::string photo = xdg.Dir().File("a.jpg");
  std::ofstream(photo) << "x";
  app::TProcessInputs inputs;
  inputs.Files = {photo};
  return {options, inputs};
}

TEST(MainWindowScreenshot, ShowsEachPageAsItDrawsItself) {
  testsupport::ScratchXdg xdg;
  const std::string a = xdg.Dir().File("holiday_0001.jpg"), b = xdg.Dir().File("holiday_0002.png");
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  screenshot::CheckMainWindowThroughEntry([&](app::TfrmMain& main) {
    main.Settings().FirstRun = false;  // no first-run hint over the window
    main.AppEventsActivate();
    main.AddPaths({a, b});
    struct TPageCheck {
      app::TMainPage Page;
      const char* TextWidget;
      const char* Name;
    };
    for (const TPageCheck& page : {TPageCheck{app::pgImages, "lbImages", "main_window"},
                                   TPageCheck{app::pgOptions, "lbProfile", "main_window_options"},
                                   TPageCheck{app::pgAbout, "lbProductName", "main_window_about"}}) {
      main.ShowPage(page.Page);
      QLabel* text = main.findChild<QLabel*>(page.TextWidget);
      ASSERT_NE(text, nullptr);
      screenshot::CheckWindowOnScreen(main, *text, page.Name);
    }
  });
}

TEST(MainWindowScreenshot, ShowsATaskDialogWithCommandLinksAndAVerificationBox) {
  foundation::TPrompt prompt;
  prompt.Kind = foundation::TPrompt::TKind::TaskDialog;
  prompt.Caption = "Tarnowell";
  prompt.Flags = 0x40;  // information
  prompt.Instruction = "No pictures resized";
  prompt.Content = "Would you like to see a quick tutorial?";
  prompt.Buttons = {{"Show Tutorial", {}, 100}, {"Quit", {}, 101}};
  prompt.CommandLinks = true;
  prompt.Verification = "Do not ask again";
  bool checked = false;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChildren<QCommandLinkButton*>().size(), 2);
    QCheckBox* verify = dialog->findChild<QCheckBox*>();
    ASSERT_NE(verify, nullptr);
    screenshot::CheckWindowOnScreen(*dialog, *verify, "task_dialog");
    checked = true;
    verify->setChecked(true);
    dialog->findChildren<QCommandLinkButton*>().at(1)->click();
  });
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(true);
  const foundation::TPromptAnswer answer = foundation::TPrompter::Instance().TaskDialog(prompt);
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(false);
  EXPECT_TRUE(checked);
  EXPECT_EQ(answer.Id, 101);
  EXPECT_TRUE(answer.Verified);
}

TEST(MainWindowScreenshot, ShowsThePdfPageQuestionAndTheDestinationsSuggestions) {
  testsupport::ScratchXdg xdg;
  // The Process checks' question as the person sees it: four links, three with notes.
  auto [options, inputs] = OnePhotoInto(xdg, foundation::AC_Pdf, "out.pdf");
  options.PdfPagePreset = 1;
  options.PdfPageWidth = 8.5;
  options.PdfPageHeight = 11;
  foundation::TVorpexSettings settings(false);
  bool checked = false;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    const QList<QCommandLinkButton*> links = dialog->findChildren<QCommandLinkButton*>();
    EXPECT_EQ(links.size(), 4);  // the three choices and Cancel
    if (links.size() < 3) return dialog->reject();
    EXPECT_EQ(links[0]->description(), "Images will be resized to fit the page");
    screenshot::CheckWindowOnScreen(*dialog, *links[0], "pdf_page_question");
    checked = true;
    links[2]->click();  // Continue anyway
  });
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(true);
  const app::TProcessCheck check = app::CheckProcess(options, settings, inputs, {});
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(false);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(check.Go);

  // The destination's suggestions under the field.
  std::filesystem::create_directories(xdg.Dir().Path() / "photos" / "holiday");
  std::filesystem::create_directories(xdg.Dir().Path() / "photos" / "home");
  bool shown = false;
  screenshot::CheckMainWindowThroughEntry([&](app::TfrmMain& main) {
    main.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.ShowPage(app::pgOptions);
    QLineEdit* destination = main.DestinationEdit();
    destination->setFocus();
    QAbstractItemView* popup = destination->completer()->popup();
    for (int attempt = 0; attempt < 40 && !popup->isVisible(); ++attempt) {
      destination->setText(QString::fromStdString(xdg.Dir().File("photos/h").substr(0, xdg.Dir().File("photos/h").size() - 1)));
      QTest::keyClick(destination, Qt::Key_H);
      QTest::qWait(250);
    }
    EXPECT_TRUE(popup->isVisible());
    if (popup->isVisible()) {
      screenshot::CheckWindowOnScreen(*popup, *popup, "destination_suggestions");
      shown = true;
    }
    popup->hide();
  });
  EXPECT_TRUE(shown);
}

// The question before an existing destination file is replaced names that file: the collage
// typed as "collage.jpg" with PNG chosen asks about "collage.png"; No keeps it.
TEST(MainWindowScreenshot, ShowsTheOverwriteQuestionNamingTheCollagesFile) {
  testsupport::ScratchXdg xdg;
  auto [options, inputs] = OnePhotoInto(xdg, foundation::AC_Collage, "collage.jpg");
  options.Format = foundation::FM_Png;
  const std::string png = xdg.Dir().File("collage.png");
  std::ofstream(png) << "the older collage";
  foundation::TVorpexSettings settings(false);
  bool checked = false;
  QTimer::singleShot(100, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    QLabel* text = nullptr;
    for (QLabel* label : box->findChildren<QLabel*>())
      if (label->text().contains(QString::fromStdString(png))) text = label;
    QAbstractButton* no = box->button(QMessageBox::No);
    EXPECT_NE(text, nullptr);
    if (text && no) {
      no->setFocus();  // where a person who means to keep the file puts it
      screenshot::CheckWindowOnScreen(*box, *text, "collage_overwrite_question");
      checked = true;
    }
    if (no) QTest::mouseClick(no, Qt::LeftButton, {}, no->rect().center());
    if (box->isVisible()) box->reject();  // a failed check leaves no box waiting
  });
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(true);
  const app::TProcessCheck check = app::CheckProcess(options, settings, inputs, {});
  foundation::TPrompter::Instance().SetWindowsDrivenByTest(false);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(check.Go);
  EXPECT_TRUE(check.ConfirmedReplace.empty());
  EXPECT_TRUE(std::filesystem::exists(png));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
