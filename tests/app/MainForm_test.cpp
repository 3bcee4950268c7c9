// The main window in the scratch user's environment: its pages and buttons, the file count,
// the geometry, view and sort kept over a close and a new start, the profile list with its
// recent profiles and special profiles, and the tutorial question at closing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTimer>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <fstream>
#include <memory>

#include "app/Entry.h"
#include "app/MainForm.h"
#include "foundation/VorpexSettings.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace app;

// Checks what the main window shows and what it remembers, mostly by closing one window and
// starting another over the same scratch settings. Start only constructs the window; a test that
// adds files must activate it first. Closing may ask the tutorial question, which the answerer set
// in SetUp records in fPrompts and answers with fAnswer, by default Quit, so that CloseAndFree
// gets through. The last test removes that answerer and runs the whole program instead.
class MainForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // The prompter is shared by the whole process, and the lambda holds this fixture. fAnswer is
    // read at the moment of the question, so a test can change it between two closes.
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(prompt);
      return fAnswer;
    });
  }
  // Without this the prompter would keep a lambda pointing to a destroyed fixture.
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }

  std::unique_ptr<TfrmMain> Start(std::vector<std::string> params = {}) {
    return std::make_unique<TfrmMain>(TCommandLine(std::move(params)));
  }
  // Closes the window (its settings are saved) and frees it.
  void CloseAndFree(std::unique_ptr<TfrmMain>& main) {
    main->close();
    // A failed assertion leaves only this helper, before the reset, and the calling test goes on.
    ASSERT_TRUE(main->Closed());
    main.reset();
  }
  // Asks for the widget's own hidden state. isVisible would also be false whenever a parent is not
  // on screen.
  static bool Shown(QWidget* widget) { return !widget->isHidden(); }
  static std::vector<std::string> Items(const QComboBox& box) {
    std::vector<std::string> items;
    for (int i = 0; i < box.count(); ++i) items.push_back(box.itemText(i).toStdString());
    return items;
  }

  // Made anew for each test, so settings last from one window to the next within a test but not
  // into another test.
  testsupport::ScratchXdg fXdg;
  std::vector<foundation::TPrompt> fPrompts;
  foundation::TPromptAnswer fAnswer{101, false};
};

TEST_F(MainForm, AFreshStartShowsTheImagesPageAndTheMenuLeadsToTheOptions) {
  auto main = Start();
  EXPECT_EQ(main->windowTitle(), "Tarnowell");
  EXPECT_EQ(main->Page(), pgImages);
  EXPECT_TRUE(Shown(main->NextButton()));
  EXPECT_FALSE(Shown(main->ProcessButton()));
  EXPECT_FALSE(Shown(main->BackButton()));
  EXPECT_GE(main->width(), 600);
  EXPECT_GE(main->height(), 450);
  EXPECT_GE(main->minimumWidth(), 600);
  EXPECT_GE(main->minimumHeight(), 450);
  EXPECT_FALSE(main->ClearButton()->isEnabled());
  EXPECT_EQ(main->FileCountBubble(), 0);

  QListWidget* menu = main->Menu();
  ASSERT_EQ(menu->count(), 5);
  emit menu->itemClicked(menu->item(1));
  EXPECT_EQ(main->Page(), pgOptions);
  EXPECT_TRUE(Shown(main->BackButton()));
  EXPECT_TRUE(Shown(main->ProcessButton()));
  EXPECT_FALSE(Shown(main->NextButton()));
  EXPECT_EQ(menu->currentRow(), 1);
  // Process stays disabled for a moment after the move.
  EXPECT_FALSE(main->ProcessButton()->isEnabled());
  EXPECT_TRUE(apptest::SpinUntil([&] { return main->ProcessButton()->isEnabled(); }));
  // Settings and Preview open their own windows; the page and the menu's item stay.
  emit menu->itemClicked(menu->item(3));
  EXPECT_EQ(main->Page(), pgOptions);
  EXPECT_EQ(menu->currentRow(), 1);
  emit menu->itemClicked(menu->item(4));
  EXPECT_EQ(main->Page(), pgAbout);
  EXPECT_FALSE(Shown(main->ProcessButton()));
  EXPECT_FALSE(Shown(main->NextButton()));
  // click() works on a hidden button as long as it is enabled. From the about page it leads to the
  // images page, not to the options page visited before.
  main->BackButton()->click();  // hidden, but its action still leads back
  EXPECT_EQ(main->Page(), pgImages);

  ASSERT_EQ(main->ProcessMenu()->actions().size(), 1);
  EXPECT_EQ(main->ProcessMenu()->actions()[0]->text(), "Export Batch File");

  const std::string a = fXdg.Dir().File("a.jpg"), b = fXdg.Dir().File("b.png");
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  // Files are accepted only after the first activation, which Start does not do here.
  main->AppEventsActivate();
  main->AddPaths({a, b});
  EXPECT_EQ(main->FileCountBubble(), 2);
  EXPECT_TRUE(main->ClearButton()->isEnabled());
  main->ClearButton()->click();
  EXPECT_EQ(main->FileCountBubble(), 0);
  EXPECT_FALSE(main->ClearButton()->isEnabled());
}

TEST_F(MainForm, TheWebsiteLinkIsHiddenWithoutAnAddressAndTextsArePlain) {
  auto main = Start();
  EXPECT_TRUE(main->WebsiteLink()->isHidden());
  for (QLabel* label : main->findChildren<QLabel*>())
    if (label != main->WebsiteLink()) {
      // A QLabel left at its default would guess the format and could render a text that looks
      // like markup.
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
}

TEST_F(MainForm, GeometryViewAndSortSurviveACloseAndANewStart) {
  auto main = Start();
  main->Settings().SaveWindowSize = true;
  main->resize(700, 520);
  main->Settings().MainFormTop = 0;  // a top of 0 is not a saved position
  main->Settings().MainFormLeft = 50;
  main->SetView(3);
  main->SetSort(2);
  main->SetSortDir(1);
  CloseAndFree(main);

  main = Start();
  EXPECT_EQ(main->size(), QSize(700, 520));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Left is 50 but top is 0, so the saved position does not count and the window is centred. One
  // pixel is allowed for rounding when halving the sizes.
  EXPECT_LE(std::abs(main->geometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(main->geometry().center().y() - screen.center().y()), 1);
  EXPECT_EQ(main->ViewIndex(), 3);
  EXPECT_EQ(main->SortIndex(), 2);
  EXPECT_EQ(main->SortDirIndex(), 1);
  EXPECT_FALSE(main->isMaximized());
  main->Settings().MainFormTop = 90;
  main->Settings().MainFormLeft = 120;
  CloseAndFree(main);  // still at its default place: the saved position stays

  main = Start();
  // Left is x and top is y, so 120 and 90 appear in the opposite order to the two assignments
  // above.
  EXPECT_EQ(main->pos(), QPoint(120, 90));
  main->move(130, 95);
  main->SetView(0);
  main->SetSort(0);
  main->SetSortDir(0);
  CloseAndFree(main);  // placed from the settings: its position is saved

  main = Start();
  EXPECT_EQ(main->pos(), QPoint(130, 95));
  EXPECT_EQ(main->ViewIndex(), 0);
  EXPECT_EQ(main->SortDirIndex(), 0);
  main->showMaximized();
  CloseAndFree(main);

  main = Start();
  EXPECT_TRUE(main->isMaximized() || (main->windowState() & Qt::WindowMaximized));
  // The window was last closed maximised; with saving switched off, the next start must not bring
  // that back.
  main->Settings().SaveWindowSize = false;
  CloseAndFree(main);
  main = Start();
  EXPECT_FALSE(main->windowState() & Qt::WindowMaximized);
}

TEST_F(MainForm, TheProfileListShowsRecentProfilesThatStillExistThenAll) {
  auto main = Start();
  for (const char* name : {"Small", "Large"}) main->Profiles().Add(true).SetDisplayName(name);
  main->Settings().ShowRecentProfiles = true;
  main->Settings().RecentProfile1 = "Large";
  // No profile has this name, so the expected list leaves the entry out.
  main->Settings().RecentProfile2 = "Gone";
  main->FillProfileList();
  std::vector<std::string> all;
  main->GetProfileList(all);
  ASSERT_GE(all.size(), 4u);
  // "Large" is expected twice, once as recent and once among all profiles, each under its header.
  std::vector<std::string> expected{"Recently Used Profiles", "Large", "All Profiles"};
  expected.insert(expected.end(), all.begin(), all.end());
  QComboBox& box = *main->ProfileBox();
  EXPECT_EQ(Items(box), expected);
  // Headers cannot be chosen.
  const auto* model = qobject_cast<const QStandardItemModel*>(box.model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(0)->flags() & Qt::ItemIsSelectable);
  EXPECT_TRUE(model->item(1)->flags() & Qt::ItemIsSelectable);

  box.setCurrentIndex(box.findText("Small"));
  // Refilling rebuilds the entries, yet the chosen profile must stay selected.
  main->FillProfileList();
  EXPECT_EQ(box.currentText(), "Small");
  // The index is the row in the box, so header rows and recent entries count too.
  EXPECT_EQ(main->GetSelectedProfileIndex(), box.findText("Small"));

  main->Settings().ShowRecentProfiles = false;
  main->FillProfileList();
  EXPECT_EQ(Items(box), all);

  // The special profiles: the desktop one has the screen's size.
  const auto desktop = std::find(all.begin(), all.end(), "<Desktop Resolution>");
  ASSERT_NE(desktop, all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "<Original Resolution>"), all.end());
  const foundation::TVorpexProfile* profile = main->Profiles().GetProfileByName("<Desktop Resolution>");
  const QSize screen = QGuiApplication::primaryScreen()->size();
  EXPECT_EQ(profile->Width, screen.width());
  EXPECT_EQ(profile->Height, screen.height());
  // Checked only after a close and a new start, when the special profiles, recognised by their
  // leading "<", must be gone.
  main->Settings().ShowSpecialProfiles = false;
  CloseAndFree(main);

  main = Start();
  all.clear();
  for (const std::string& name : main->GetProfileList(all)) EXPECT_EQ(name.front() == '<', false) << name;
  EXPECT_EQ(main->Profiles().GetProfileByName("<Desktop Resolution>"), nullptr);
}

TEST_F(MainForm, ClosingWithoutARunOffersTheTutorial) {
  auto main = Start();
  fAnswer = {100, false};  // Show Tutorial
  // Show Tutorial keeps the window open, so the same window can be closed a second time below.
  main->close();
  EXPECT_FALSE(main->Closed());
  // Must stop the test on failure, because the next line takes the first element.
  ASSERT_EQ(fPrompts.size(), 1u);
  const foundation::TPrompt& asked = fPrompts[0];
  EXPECT_EQ(asked.Kind, foundation::TPrompt::TKind::TaskDialog);
  EXPECT_EQ(asked.Caption, "Tarnowell");
  EXPECT_EQ(asked.Instruction, "No pictures resized");
  EXPECT_EQ(asked.Content, "Would you like to see a quick tutorial?");
  ASSERT_EQ(asked.Buttons.size(), 2u);
  EXPECT_EQ(asked.Buttons[0].Caption, "Show Tutorial");
  EXPECT_EQ(asked.Buttons[0].Id, 100);
  EXPECT_EQ(asked.Buttons[1].Caption, "Quit");
  EXPECT_EQ(asked.Verification, "Do not ask again");

  fAnswer = {101, true};  // Quit, do not ask again
  main->close();
  EXPECT_TRUE(main->Closed());
  main.reset();
  main = Start();
  EXPECT_FALSE(main->Settings().TutorialPrompt);
  CloseAndFree(main);
  // One question for each of the two closes above, and none for the third, as the ticked box was
  // saved.
  EXPECT_EQ(fPrompts.size(), 2u);

  for (const char* sw : {"-autoclose", "-co"}) {
    main = Start({sw});
    // The stored setting is off by now and would silence the question by itself. Turning it on
    // again leaves the switch as the only reason for no question.
    main->Settings().TutorialPrompt = true;
    CloseAndFree(main);
    EXPECT_EQ(fPrompts.size(), 2u) << sw;
  }
}

TEST_F(MainForm, WithoutAPersonTheTutorialQuestionIsPrintedAndTheProgramEndsWithZero) {
  // With no answerer the question meets nobody who could reply, as in a run without a person.
  foundation::TPrompter::Instance().SetAnswerer({});
  TEntryServices services = DefaultEntryServices();
  services.OnMainWindow = [](TfrmMain& main) {
    // TarnowellMain does not return until the window closes, so the closing has to come from
    // inside its event loop. The timer belongs to the window and is freed with it.
    auto* poll = new QTimer(&main);
    QObject::connect(poll, &QTimer::timeout, &main, [&main, poll] {
      // Closing waits until the activation work is done; until then each tick of 5 ms just
      // returns.
      if (!main.AppEventsDone()) return;
      poll->stop();
      main.close();
    });
    poll->start(5);
  };
  testing::internal::CaptureStderr();
  const int code = TarnowellMain({}, services);
  // Capturing ends before the checks, so their own messages do not land in the captured text.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_NE(err.find("No pictures resized"), std::string::npos) << err;
}

}  // namespace
