// The main window in the scratch user's environment: its pages and buttons, the file count,
// the geometry, view and sort kept over a close and a new start, the profile list with its
// recent profiles and special profiles, and the tutorial question at closing.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTimer>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <fstream>
#include <memory>

#include "app/start/Entry.h"
#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/MainPictures.h"
#include "app/files/ZefExplorerListview.h"
#include "engine/AutoComplete.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace app;

// Drives the main window through its accessors while each prompt is recorded in fPrompts and
// answered with fAnswer, so no dialog waits for a person. What must outlast a session is checked
// by CloseAndFree followed by a new Start: closing saves the settings to the scratch user's
// folders in fXdg and the next window reads them back. Tests about focus, typing or the wheel show
// the window and wait until it is exposed before they send events. One test goes through
// TarnowellMain instead of building the window itself, and the picture test needs no window.
class MainForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // fAnswer is read when a prompt arrives, not when the answerer is set, so a test can change
    // the answer between two prompts.
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(prompt);
      return fAnswer;
    });
  }
  // The prompter is a single instance that outlives the fixture and its answerer holds this
  // fixture's pointer, so it has to be removed before the fixture goes away.
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }

  std::unique_ptr<TfrmMain> Start(std::vector<std::string> params = {}) {
    // Only builds the window. A test that needs the start's remaining work calls AppEventsActivate
    // itself, or shows the window and waits for AppEventsDone.
    return std::make_unique<TfrmMain>(TCommandLine(std::move(params)));
  }
  // Closes the window (its settings are saved) and frees it.
  void CloseAndFree(std::unique_ptr<TfrmMain>& main) {
    main->close();
    // A window can refuse to close, as it does after the answer "Show Tutorial". The ASSERT then
    // returns before the reset, and the caller still owns the open window.
    ASSERT_TRUE(main->Closed());
    main.reset();
  }
  // Asks for the widget's own hidden flag. isVisible() would be false for every child here as long
  // as the window itself has not been shown.
  static bool Shown(QWidget* widget) { return !widget->isHidden(); }
  static std::vector<std::string> Items(const QComboBox& box) {
    std::vector<std::string> items;
    for (int i = 0; i < box.count(); ++i) items.push_back(box.itemText(i).toStdString());
    return items;
  }

  testsupport::ScratchXdg fXdg;
  std::vector<foundation::TPrompt> fPrompts;
  // 101 is "Quit" in the tutorial question and false leaves "Do not ask again" unticked, so by
  // default closing goes through and changes no setting.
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
  // The signal is emitted by hand because the window is not shown. Row 1 is the options page, row
  // 3 the settings and row 4 the about page.
  emit menu->itemClicked(menu->item(1));
  EXPECT_EQ(main->Page(), pgOptions);
  EXPECT_TRUE(Shown(main->BackButton()));
  EXPECT_TRUE(Shown(main->ProcessButton()));
  EXPECT_FALSE(Shown(main->NextButton()));
  // Emitting itemClicked does not move the list's current row, so a row of 1 shows that the
  // window's handler set it.
  EXPECT_EQ(menu->currentRow(), 1);
  // Process stays disabled for a moment after the move.
  EXPECT_FALSE(main->ProcessButton()->isEnabled());
  // The button comes back on its own after a delay, so the test runs the event loop until it is
  // enabled instead of checking at once.
  EXPECT_TRUE(apptest::SpinUntil([&] { return main->ProcessButton()->isEnabled(); }));
  // Settings and Preview open their own windows; the page and the menu's item stay.
  emit menu->itemClicked(menu->item(3));
  EXPECT_EQ(main->Page(), pgOptions);
  EXPECT_EQ(menu->currentRow(), 1);
  emit menu->itemClicked(menu->item(4));
  EXPECT_EQ(main->Page(), pgAbout);
  EXPECT_FALSE(Shown(main->ProcessButton()));
  EXPECT_FALSE(Shown(main->NextButton()));
  main->BackButton()->click();  // hidden, but its action still leads back
  EXPECT_EQ(main->Page(), pgImages);

  ASSERT_EQ(main->ProcessMenu()->actions().size(), 1);
  EXPECT_EQ(main->ProcessMenu()->actions()[0]->text(), "Export Batch File");

  const std::string a = fXdg.Dir().File("a.jpg"), b = fXdg.Dir().File("b.png");
  // The content does not matter: files are listed and counted here without being decoded.
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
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
    if (label != main->WebsiteLink() && label != main->FontNoticeLabel()) {  // the two link labels
      // A QLabel left at automatic detection would read a text that looks like markup as rich
      // text, so a name with angle brackets could be shown wrongly. Only the two link labels need
      // markup.
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
}

TEST_F(MainForm, GeometryViewAndSortSurviveACloseAndANewStart) {
  auto main = Start();
  main->Settings().SaveWindowSize = true;
  main->resize(700, 520);
  main->Settings().MainFormTop = 0;  // a top of 0 is not a saved position
  // A left of 50 beside a top of 0 must be ignored as well: the next start centres the window
  // instead of placing it at 50.
  main->Settings().MainFormLeft = 50;
  main->SetView(3);
  main->SetSort(2);
  main->SetSortDir(1);
  CloseAndFree(main);

  main = Start();
  EXPECT_EQ(main->size(), QSize(700, 520));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // One pixel of tolerance, because the centre of an even width or height is rounded.
  EXPECT_LE(std::abs(main->geometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(main->geometry().center().y() - screen.center().y()), 1);
  EXPECT_EQ(main->ViewIndex(), 3);
  EXPECT_EQ(main->SortIndex(), 2);
  EXPECT_EQ(main->SortDirIndex(), 1);
  EXPECT_FALSE(main->isMaximized());
  // This position is set in the settings while the window stands centred. Closing must not write
  // the centred place over it, or the next start would not open at 120, 90.
  main->Settings().MainFormTop = 90;
  main->Settings().MainFormLeft = 120;
  CloseAndFree(main);  // still at its default place: the saved position stays

  main = Start();
  // pos() gives left before top, so the saved top of 90 and left of 120 become (120, 90).
  EXPECT_EQ(main->pos(), QPoint(120, 90));
  main->move(130, 95);
  main->SetView(0);
  main->SetSort(0);
  main->SetSortDir(0);
  CloseAndFree(main);  // placed from the settings: its position is saved

  main = Start();
  // The moved position was stored because this window had been placed from the settings, unlike
  // the centred one before it.
  EXPECT_EQ(main->pos(), QPoint(130, 95));
  EXPECT_EQ(main->ViewIndex(), 0);
  EXPECT_EQ(main->SortDirIndex(), 0);
  main->showMaximized();
  CloseAndFree(main);

  main = Start();
  // The window is not shown after its start, so the requested window state is accepted as well as
  // isMaximized().
  EXPECT_TRUE(main->isMaximized() || (main->windowState() & Qt::WindowMaximized));
  // The stored session was a maximized one. With saving switched off, the next start must not come
  // up maximized.
  main->Settings().SaveWindowSize = false;
  CloseAndFree(main);
  main = Start();
  EXPECT_FALSE(main->windowState() & Qt::WindowMaximized);
}

// With recent profiles listed, the list begins with a header; a start whose last profile is
// empty or gone still shows a real profile: the first recent one, else the first of all.
TEST_F(MainForm, AStartWithoutItsLastProfileShowsTheFirstProfileBelowTheHeaders) {
  struct TCase {
    // Recent goes into the first recent entry and Last into the profile the start tries to
    // restore.
    const char* Recent;
    const char* Last;
    const char* Shown;  // empty: the first of all profiles
  };
  // In the last two cases the only recent name no longer exists, so the choice falls to the first
  // of all profiles. The two "Large" cases show that an empty last name and an unknown one are
  // treated alike.
  for (const TCase& c : {TCase{"Large", "", "Large"}, TCase{"Large", "Gone", "Large"}, TCase{"Gone", "", ""},
                         TCase{"Gone", "Gone", ""}}) {
    SCOPED_TRACE(std::string(c.Recent) + "|" + c.Last);
    auto main = Start();
    for (const char* name : {"Small", "Large"}) main->Profiles().Add(true).SetDisplayName(name);
    main->Settings().ShowRecentProfiles = true;
    main->Settings().UseDefaultProfile = false;
    main->Settings().RecentProfile1 = c.Recent;
    main->Settings().ProfileStr = c.Last;
    // The list is filled only after the settings are changed, and AppEventsActivate comes after
    // that, so the start chooses from a list that has headers.
    main->FillProfileList();
    // The case under test depends on this: with a header in row 0, simply taking the first row
    // would show a heading instead of a profile.
    ASSERT_TRUE(main->ProfileBox()->IsHeader(0));
    main->AppEventsActivate();
    std::vector<std::string> all;
    main->GetProfileList(all);
    ASSERT_FALSE(all.empty());
    const std::string expected = *c.Shown ? c.Shown : all.front();
    EXPECT_EQ(main->ProfileBox()->currentText().toStdString(), expected);
    ASSERT_NE(main->EditedProfile(), nullptr);
    // The pointers are compared, so the window must edit the very profile object held in its list
    // and not another one of the same name.
    EXPECT_EQ(main->EditedProfile(), main->Profiles().GetProfileByName(expected));
  }
}

TEST_F(MainForm, TheProfileListShowsRecentProfilesThatStillExistThenAll) {
  auto main = Start();
  for (const char* name : {"Small", "Large"}) main->Profiles().Add(true).SetDisplayName(name);
  main->Settings().ShowRecentProfiles = true;
  main->Settings().RecentProfile1 = "Large";
  main->Settings().RecentProfile2 = "Gone";
  main->FillProfileList();
  std::vector<std::string> all;
  main->GetProfileList(all);
  // At least four: Small, Large and the two built-in profiles.
  ASSERT_GE(all.size(), 4u);
  // "Gone" is dropped because no such profile exists. "Large" appears twice, once as a recent
  // profile and again in its place among all of them.
  std::vector<std::string> expected{"Recently Used Profiles", "Large", "All Profiles"};
  expected.insert(expected.end(), all.begin(), all.end());
  QComboBox& box = *main->ProfileBox();
  EXPECT_EQ(Items(box), expected);
  // Headers cannot be chosen.
  const auto* model = qobject_cast<const QStandardItemModel*>(box.model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(0)->flags() & Qt::ItemIsSelectable);
  EXPECT_TRUE(model->item(1)->flags() & Qt::ItemIsSelectable);

  // Filling the list rebuilds its rows, so the choice has to be found again by name. The selected
  // index counts the rows of the box, headers included.
  box.setCurrentIndex(box.findText("Small"));
  main->FillProfileList();
  EXPECT_EQ(box.currentText(), "Small");
  EXPECT_EQ(main->GetSelectedProfileIndex(), box.findText("Small"));

  main->Settings().ShowRecentProfiles = false;
  main->FillProfileList();
  // Without recent profiles both headers go as well, and the box holds just the plain list.
  EXPECT_EQ(Items(box), all);

  // The special profiles: the desktop one has the screen's size.
  const auto desktop = std::find(all.begin(), all.end(), "<Desktop Resolution>");
  ASSERT_NE(desktop, all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "<Original Resolution>"), all.end());
  const foundation::TVorpexProfile* profile = main->Profiles().GetProfileByName("<Desktop Resolution>");
  // The whole screen is meant, not the available area that leaves out panels and docks.
  const QSize screen = QGuiApplication::primaryScreen()->size();
  EXPECT_EQ(profile->Width, screen.width());
  EXPECT_EQ(profile->Height, screen.height());
  // The switch takes effect at the next start, so it is saved by closing. The built-in profiles
  // are then missing from the profiles themselves and not only from the list.
  main->Settings().ShowSpecialProfiles = false;
  CloseAndFree(main);

  main = Start();
  all.clear();
  // The built-in names are recognised by their leading "<", which none of the remaining names may
  // have.
  for (const std::string& name : main->GetProfileList(all)) EXPECT_EQ(name.front() == '<', false) << name;
  EXPECT_EQ(main->Profiles().GetProfileByName("<Desktop Resolution>"), nullptr);
}

TEST_F(MainForm, ClosingWithoutARunOffersTheTutorial) {
  constexpr const char* kTutorial = "https://tutorial.example/";
  std::vector<QString> opened;
  // A build without a tutorial's address closes without offering one.
  auto main = Start();
  // The address is cleared explicitly, so the result does not depend on the one the program was
  // built with.
  main->TutorialAddress.clear();
  main->close();
  EXPECT_TRUE(main->Closed());
  EXPECT_TRUE(fPrompts.empty());
  main.reset();

  main = Start();
  main->TutorialAddress = kTutorial;
  // The address is recorded instead of opened, which keeps the test from starting a browser.
  main->OpenUrl = [&](const QString& url) { opened.push_back(url); };
  fAnswer = {100, false};  // Show Tutorial
  main->close();
  // Asking for the tutorial cancels the closing, so the same window can be closed a second time
  // below.
  EXPECT_FALSE(main->Closed());
  EXPECT_EQ(opened, std::vector<QString>{kTutorial});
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

  // The count of prompts tells the rest: this close asks for the second time, the tick is stored
  // with the settings, and the next session closes without a third prompt.
  fAnswer = {101, true};  // Quit, do not ask again
  main->close();
  EXPECT_TRUE(main->Closed());
  main.reset();
  main = Start();
  main->TutorialAddress = kTutorial;
  EXPECT_FALSE(main->Settings().TutorialPrompt);
  CloseAndFree(main);
  EXPECT_EQ(fPrompts.size(), 2u);

  for (const char* sw : {"-autoclose", "-co"}) {
    main = Start({sw});
    main->TutorialAddress = kTutorial;
    // The question is switched on again because the earlier session stored it as off. With the
    // address set too, only the command line switch can be what keeps the prompt away.
    main->Settings().TutorialPrompt = true;
    CloseAndFree(main);
    EXPECT_EQ(fPrompts.size(), 2u) << sw;
  }
}

TEST_F(MainForm, WithoutAPersonTheTutorialQuestionIsPrintedAndTheProgramEndsWithZero) {
  // Without an answerer the prompter has nobody to ask, so the question goes to the error output
  // and the closing must still finish.
  foundation::TPrompter::Instance().SetAnswerer({});
  TEntryServices services = DefaultEntryServices();
  services.OnMainWindow = [](TfrmMain& main) {
    // The hook gives the test its only access to the window TarnowellMain makes. The address has
    // to be set here, or closing would ask nothing.
    main.TutorialAddress = "https://tutorial.example/";
    main.OpenUrl = [](const QString&) {};
    // The window owns the timer, so both go away together. It checks every 5 ms and closes only
    // when the start's work is done.
    auto* poll = new QTimer(&main);
    QObject::connect(poll, &QTimer::timeout, &main, [&main, poll] {
      if (!main.AppEventsDone()) return;
      // Stopped before the close, so that a later tick cannot close the window a second time.
      poll->stop();
      main.close();
    });
    poll->start(5);
  };
  // The capture must begin before the program starts and be collected after it returns, or the
  // printed question would be missed.
  testing::internal::CaptureStderr();
  const int code = TarnowellMain({}, services);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_NE(err.find("No pictures resized"), std::string::npos) << err;
}

}  // namespace

namespace {

TEST(MainPictures, TheLargerSetStartsAt140DpiAndEveryPictureIsCompiledIn) {
  // 139 and 140 mark the boundary from both sides: 140 itself already belongs to the larger set.
  EXPECT_FALSE(app::LargePicturesAt(96));
  EXPECT_FALSE(app::LargePicturesAt(139));
  EXPECT_TRUE(app::LargePicturesAt(140));
  for (const char* name : {"images", "options", "preview", "settings", "info"})
    for (int size : {24, 32}) {
      const QIcon icon(QString(":/pictures/%1_%2").arg(name).arg(size));
      (void)app::MenuPicture(name);  // registers the resources
      // The size is checked as well as the presence, so a picture stored under the wrong size's
      // name is noticed.
      EXPECT_EQ(icon.availableSizes().value(0), QSize(size, size)) << name << size;
    }
  for (const char* name : {"clear", "sort", "view"}) {
    EXPECT_FALSE(app::ToolbarPicture(name).isNull()) << name;
    EXPECT_EQ(app::ToolbarPicture(name).availableSizes().value(0),
              QSize(app::ImageListSize(), app::ImageListSize()));
  }
  EXPECT_EQ(app::ImageListSize(), 16);  // the offscreen screen has 96 dpi
  EXPECT_FALSE(app::LogoPicture("TNWLOGO").isNull());
  EXPECT_FALSE(app::LogoPicture("PMBKLOGO").isNull());
}

}  // namespace

TEST_F(MainForm, TheMenuToolbarAndLogosShowTheProgramsPictures) {
  auto main = Start();
  for (int i = 0; i < main->Menu()->count(); ++i) EXPECT_FALSE(main->Menu()->item(i)->icon().isNull()) << i;
  EXPECT_FALSE(main->ClearButton()->icon().isNull());
  // Matches the toolbar's picture size at the offscreen screen's 96 dpi, so the icon is drawn
  // without scaling.
  EXPECT_EQ(main->ClearButton()->iconSize(), QSize(16, 16));
  for (const char* name : {"imgLogo", "imgMakerLogo"}) {
    auto* logo = main->findChild<QLabel*>(name);
    ASSERT_TRUE(logo) << name;
    EXPECT_FALSE(logo->pixmap().isNull()) << name;
  }
}

TEST_F(MainForm, TheWheelScrollsTheOptionsBoxNotTheDropDownAndFocusesAScrollableList) {
  auto main = Start();
  main->resize(700, 500);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  main->ShowPage(pgOptions);
  auto* box = main->findChild<QScrollArea*>("pgOptions");
  ASSERT_TRUE(box);
  box->widget()->setMinimumHeight(3000);  // more options than fit
  // Lets the layout take up the new height first; the scroll bar has no range to move in until
  // then.
  QCoreApplication::processEvents();
  QComboBox* profiles = main->ProfileBox();
  // A second entry must exist, or the index staying at 0 would prove nothing about the wheel.
  ASSERT_GT(profiles->count(), 1);
  profiles->setCurrentIndex(0);
  // Sends one wheel event straight to the widget's centre and returns once it is handled. A delta
  // of 120 is one notch, and a negative one scrolls down.
  const auto wheel = [](QWidget* target, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  };
  wheel(profiles, -120);
  EXPECT_EQ(profiles->currentIndex(), 0);
  // One notch moves the options by the system's wheel lines times the bar's step: with 3 lines and
  // a step of 20 that would be 60 pixels.
  EXPECT_EQ(box->verticalScrollBar()->value(), QApplication::wheelScrollLines() * box->verticalScrollBar()->singleStep());
  wheel(profiles, 120);
  EXPECT_EQ(box->verticalScrollBar()->value(), 0);

  main->ShowPage(pgImages);
  std::vector<std::string> many;
  // Enough files that the icons cannot all fit, so the list has something to scroll. Counting from
  // 1000 gives all names the same length.
  for (int i = 0; i < 200; ++i) {
    many.push_back(fXdg.Dir().File("file " + std::to_string(1000 + i) + ".jpg"));
    std::ofstream(many.back()) << "x";
  }
  main->AddPaths(many);
  main->SetView(0);  // Icons: rows that scroll vertically
  QCoreApplication::processEvents();
  QAbstractItemView* list = main->FileList()->CurrentView();
  ASSERT_TRUE(list);
  // The focus is put elsewhere first, so that finding it on the list afterwards shows that the
  // wheel moved it.
  main->ClearButton()->setFocus();
  // Goes to the viewport, the part of a scroll area that receives wheel events when the pointer is
  // over its content.
  wheel(list->viewport(), -120);
  EXPECT_TRUE(list->hasFocus());
  EXPECT_GT(list->verticalScrollBar()->value(), 0);
}

TEST_F(MainForm, ProcessOnlyClosesAnOpenSuggestionListAndARefusalFocusesTheFieldToCorrect) {
  auto main = Start();
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  main->activateWindow();
  main->SetProgressWindow(nullptr);  // a run host, so Process gets as far as its checks
  const std::string a = fXdg.Dir().File("a.jpg");
  std::ofstream(a) << "x";
  main->AddPaths({a});
  main->ShowPage(pgOptions);

  // The destination completes folders: with its list open, Process only closes the list.
  QLineEdit* destination = main->DestinationEdit();
  ASSERT_TRUE(destination->completer());
  const std::filesystem::path sub = fXdg.Dir().Path() / "folders";
  // Both folders begin with "al", the text in the field after the typed letter, so the list has at
  // least two entries to offer.
  std::filesystem::create_directories(sub / "alpha");
  std::filesystem::create_directories(sub / "alps");
  destination->setFocus();
  QAbstractItemView* popup = destination->completer()->popup();
  // Typed as a person types; the folder is read in the background, so type again until it shows.
  ASSERT_TRUE(apptest::SpinUntil([&] {
    // setText alone does not open the completer's list, a typed key does. Setting the text anew on
    // each try also keeps it at "al" instead of adding another letter every time.
    destination->setText(QString::fromStdString((sub / "a").string()));
    QTest::keyClick(destination, Qt::Key_L);
    return apptest::SpinUntil([&] { return popup->isVisible(); }, std::chrono::milliseconds(500));
  }, std::chrono::seconds(20)));
  EXPECT_EQ(popup->objectName(), "Auto-Suggest Dropdown");
  EXPECT_GE(destination->completer()->completionCount(), 2);
  main->ShowPage(pgImages);
  // The open list uses up this call: it closes and nothing is checked or asked. The same call
  // further down, with no list open, gets as far as the checks.
  main->btOKClick();
  EXPECT_FALSE(popup->isVisible());
  EXPECT_TRUE(fPrompts.empty());
  // Returns false because no suggestion list is left to hide.
  EXPECT_FALSE(engine::HideAutoSuggestDropdown(true));

  // An empty destination is refused: the options page shows with the focus on the field.
  destination->clear();
  // Back on the images page first, so that the options page showing afterwards is the work of the
  // refusal.
  main->ShowPage(pgImages);
  main->btOKClick();
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(fPrompts[0].Content, "The destination is invalid.");
  EXPECT_EQ(main->Page(), pgOptions);
  EXPECT_EQ(QApplication::focusWidget(), destination);
  // A refused start must not leave a run object behind.
  EXPECT_EQ(main->PicVorpex(), nullptr);

  // An empty list shows the images page with the focus on the list.
  main->ClearButton()->click();
  fPrompts.clear();
  main->btOKClick();
  // The destination is still empty too, yet there is one prompt and it leads to the images page:
  // the empty list is checked before the destination.
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_EQ(main->Page(), pgImages);
  QWidget* focus = QApplication::focusWidget();
  // The file list may hand the focus on to the view inside it, so a descendant holding it is
  // accepted too.
  EXPECT_TRUE(focus == static_cast<QWidget*>(main->FileList()) || main->FileList()->isAncestorOf(focus));
}

TEST_F(MainForm, TheProfilesDestinationFillsTheFieldAndIsStoredAtClosing) {
  const std::string profiles = fXdg.AppDataFolder() + "/vorpex5_profiles.ini";
  std::filesystem::create_directories(fXdg.AppDataFolder());
  // The profiles are written before the window is built, so its profile list can offer them by
  // name.
  ASSERT_TRUE(enginetest::WriteProfile(profiles, "Web", "<desktop>", "%F"));
  ASSERT_TRUE(enginetest::WriteProfile(profiles, "Print", "prints", "%F"));
  auto main = Start();
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  // Waits for the start's own choice of a profile, which could otherwise come later and replace
  // the one made here.
  ASSERT_TRUE(apptest::SpinUntil([&] { return main->AppEventsDone(); }));
  const int web = main->ProfileBox()->findText("Web");
  ASSERT_GE(web, 0);
  main->ProfileBox()->setCurrentIndex(web);
  // Qt sends activated only when a person picks an entry, not for setCurrentIndex, so the test
  // emits it to let the window take over the profile.
  emit main->ProfileBox()->activated(web);
  // The profile's "<desktop>" is recognised whatever its case and shown in the standard spelling
  // with the tag 2. The plain folder "prints" further down is shown as written with the tag 0.
  EXPECT_EQ(main->DestinationEdit()->text(), "<Desktop>");
  EXPECT_EQ(main->DestinationTag(), 2);
  const int print = main->ProfileBox()->findText("Print");
  main->ProfileBox()->setCurrentIndex(print);
  emit main->ProfileBox()->activated(print);
  EXPECT_EQ(main->DestinationEdit()->text(), "prints");
  EXPECT_EQ(main->DestinationTag(), 0);
  CloseAndFree(main);
  // A new settings object reads what closing wrote, so the values below come from the stored file
  // and not from the freed window.
  foundation::TVorpexSettings settings(false);
  settings.LoadOrImport();
  EXPECT_EQ(settings.Folder, "prints");
  EXPECT_EQ(settings.ProfileStr, "Print");
}
