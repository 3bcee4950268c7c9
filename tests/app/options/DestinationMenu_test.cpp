// The destination menu in the main window with fake removable media: frame entries and their
// profiles, the frame chosen first or by "target", a removed frame, an output folder kept on
// the medium; typed ".zip"/".pdf" names, the menu's 200 ms guard and the Browse button.
#include "app/options/DestinationMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/mainwindow/MainForm.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/strings/TextUtils.h"
#include "foundation/profiles/VorpexProfile.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"

namespace {

using namespace app;
namespace fs = std::filesystem;

// Tests the destination menu against a list of removable media that lives in the fixture. The fake
// media object keeps a reference to that list, so a medium added or erased by a test is seen at
// the next scan, started by AppEventsActivate or FillDestinationDrives. The tests then read the
// outcome from the menu entries, the destination field with its tag, and the current profile.
// Time, file dialogs and the main form's action are replaced too, so nothing waits for a person or
// a real clock.
class FakeMedia : public IRemovableMedia {
 public:
  explicit FakeMedia(std::vector<TRemovableMount>& mounts) : fMounts(mounts) {}
  std::vector<TRemovableMount> RemovableMounts() override { return fMounts; }

 private:
  std::vector<TRemovableMount>& fMounts;
};

class DestinationMenu : public ::testing::Test {
 protected:
  // The replacements go in before a test first activates the window, so the first scan already
  // sees the fake media.
  void SetUp() override {
    fs::create_directories(fXdg.AppDataFolder());
    std::ofstream(fXdg.AppDataFolder() + "/vorpex5_profiles.ini") << "[Web]\r\nWidth=800\r\n";
    fMain = std::make_unique<TfrmMain>(TCommandLine());
    fMain->Settings().SearchDigitalFrames = true;
    fMenu = fMain->DestinationMenu();
    ASSERT_NE(fMenu, nullptr);
    fMenu->SetRemovableMedia(std::make_unique<FakeMedia>(fMounts));
    fMenu->Now = [this] { return fClock; };
    // A dialog no test asked for counts as a failure; the Browse test puts its own functions in
    // place of these two.
    fMenu->SaveDialog = [](const TSaveDialogRequest&) -> std::string {
      ADD_FAILURE() << "unexpected save dialog";
      return {};
    };
    fMenu->PickFolder = [](const std::string&, const std::string&) -> std::string {
      ADD_FAILURE() << "unexpected folder picker";
      return {};
    };
    // The hooks stand in for the action controls: the action and the enabled state land in fixture
    // members that the tests can read and preset.
    TMainFormHooks hooks;
    hooks.Action = [this] { return fAction; };
    hooks.SetAction = [this](foundation::E_Action action) { fAction = action; };
    hooks.EnableActionList = [this](bool enable) { fActionListEnabled = enable; };
    SetMainFormHooks(hooks);
  }
  void TearDown() override {
    // The hooks capture this fixture, so they are taken out before the window closes and before
    // the fixture goes away.
    SetMainFormHooks({});
    if (fMain) {
      fMain->DestinationEdit()->clear();  // nothing to ask about at closing
      fMain.reset();
    }
  }

  // A removable medium at media/u/NAME, holding a frame settings file unless frame is false.
  std::string AddMedium(const std::string& name, const std::string& ini, int64_t free = 3 << 20) {
    const std::string root = fXdg.Dir().File("media/u/" + name);
    fs::create_directories(root);
    // An empty ini text writes no file, which makes the medium a plain stick instead of a frame.
    if (!ini.empty()) std::ofstream(root + "/digitalframe.ini") << "[DigitalFrameData]\n" << ini;
    fMounts.push_back({root, name, free, "vfat"});
    return root;
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (QAction* item : fMenu->FrameItems()) captions.push_back(item->text().toStdString());
    return captions;
  }
  std::string Field() const { return fMain->DestinationEdit()->text().toStdString(); }

  testsupport::ScratchXdg fXdg;
  // Declared before fMain, so the list outlives the window and the menu that reads it through the
  // fake.
  std::vector<TRemovableMount> fMounts;
  std::unique_ptr<TfrmMain> fMain;
  TDestinationMenu* fMenu = nullptr;
  // Starts an hour past the clock's epoch, so a time point still at its default lies far outside
  // the 200 ms guard. Time moves only when a test adds to it.
  std::chrono::steady_clock::time_point fClock = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  foundation::E_Action fAction = foundation::AC_Copies;
  bool fActionListEnabled = true;
};

TEST_F(DestinationMenu, AFrameGetsAnEntryAndAProfileAndBecomesTheDestination) {
  const std::string root =
      AddMedium("FRAME", "Width=800\nHeight=480\nResizePreference=rpCrop\nDefaultOutputFolder=\\\n");
  // Has no settings file, so the captions below must list the frame alone.
  AddMedium("STICK", "");
  // Starts from another action to show that choosing a frame switches to copies and then locks the
  // action list.
  fAction = foundation::AC_Zip;
  fMain->AppEventsActivate();

  const std::string name = "FRAME (" + root + ")";
  ASSERT_EQ(Captions(), std::vector<std::string>{name + "  [" +
                                                 foundation::SafeFormat(foundation::TranslateText("%s free"),
                                                                        {foundation::FormatByteSize(3 << 20)}) +
                                                 "]"});
  EXPECT_TRUE(fMenu->FrameItems()[0]->isChecked());
  // Frames are tagged from 10 upwards in menu order: the first has 10, the second 11.
  EXPECT_EQ(fMain->DestinationTag(), 10);
  EXPECT_TRUE(fMain->IsDigitalFrameDestination());
  EXPECT_EQ(Field(), name);
  EXPECT_EQ(fAction, foundation::AC_Copies);
  EXPECT_FALSE(fActionListEnabled);

  // The frame's profile carries the entry's name in angle brackets. Its size and crop mode come
  // from the settings file, and it is marked as not to be saved.
  const foundation::TVorpexProfile* profile = fMain->Profiles().GetProfileByName("<" + name + ">");
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(fMain->CurrentProfile(), profile);
  EXPECT_EQ(profile->Width, 800);
  EXPECT_EQ(profile->Height, 480);
  EXPECT_EQ(profile->Mode, foundation::RM_Crop);
  EXPECT_EQ(profile->Format, foundation::FM_Jpeg);
  EXPECT_EQ(profile->FilenameMask, "%F");
  EXPECT_FALSE(profile->CanSave);

  std::string folder;
  TProcessField focus = TProcessField::pfNone;
  ASSERT_TRUE(fMenu->DigitalFrameOutput(folder, focus));
  // The settings file names a lone backslash as its folder, which comes out as the root of the
  // medium.
  EXPECT_EQ(folder, root + "/");

  // A menu item other than a frame gives the action list back.
  fMenu->DestinationItemClick(fMenu->Menu()->actions().front());
  EXPECT_TRUE(fActionListEnabled);
  EXPECT_EQ(fMain->DestinationTag(), 1);
}

TEST_F(DestinationMenu, TheFirstFrameIsChosenUnlessTheTargetNamesAnother) {
  const std::string first = AddMedium("ONE", "Width=640\nHeight=480\n");
  const std::string second = AddMedium("TWO", "Width=1024\nHeight=600\n");
  fMain->AppEventsActivate();
  EXPECT_EQ(Field(), "ONE (" + first + ")");
  EXPECT_EQ(fMain->DestinationTag(), 10);

  // The target may be the medium's path, as here, or its name, as in the next call.
  fMenu->FillDestinationDrives(second);
  EXPECT_EQ(Field(), "TWO (" + second + ")");
  EXPECT_EQ(fMain->DestinationTag(), 11);
  EXPECT_EQ(fMain->CurrentProfile()->Width, 1024);
  fMenu->FillDestinationDrives("ONE");
  EXPECT_EQ(Field(), "ONE (" + first + ")");
  // A rebuild keeps the chosen frame.
  fMenu->FillDestinationDrives();
  EXPECT_EQ(Field(), "ONE (" + first + ")");
  // Four fills have run by now, so a count of two shows that a rebuild replaces the entries
  // instead of adding to them.
  EXPECT_EQ(Captions().size(), 2u);
}

TEST_F(DestinationMenu, RemovingTheChosenFrameEmptiesTheDestinationAndDropsItsProfile) {
  const std::string first = AddMedium("ONE", "Width=640\nHeight=480\n");
  AddMedium("TWO", "Width=1024\nHeight=600\n");
  fMain->AppEventsActivate();
  ASSERT_EQ(fMain->DestinationTag(), 10);
  fMounts.erase(fMounts.begin());
  fMenu->FillDestinationDrives();
  // The other frame is still there but is not chosen in its place: the field is emptied, the tag
  // returns to 0 and no entry stays checked.
  EXPECT_EQ(Field(), "");
  EXPECT_EQ(fMain->DestinationTag(), 0);
  EXPECT_EQ(Captions().size(), 1u);
  EXPECT_EQ(fMain->Profiles().GetProfileByName("<ONE (" + first + ")>"), nullptr);
  for (QAction* item : fMenu->FrameItems()) EXPECT_FALSE(item->isChecked());
}

TEST_F(DestinationMenu, AFrameFolderLeadingOffTheMediumKeepsTheOutputsOnIt) {
  // The folder would climb two levels above the medium; the output has to fall back to the
  // medium's root.
  const std::string root = AddMedium("FRAME", "Width=800\nHeight=480\nDefaultOutputFolder=..\\..\\etc\n");
  fMain->AppEventsActivate();
  std::string folder;
  TProcessField focus = TProcessField::pfNone;
  ASSERT_TRUE(fMenu->DigitalFrameOutput(folder, focus));
  EXPECT_EQ(folder, root + "/");

  // A settings file that went away refuses the run with a message.
  fs::remove(root + "/digitalframe.ini");
  // Created just before the second call, so the single prompt counted below belongs to the refused
  // run.
  apptest::TPromptRecorder prompts({0, false});
  EXPECT_FALSE(fMenu->DigitalFrameOutput(folder, focus));
  EXPECT_EQ(focus, TProcessField::pfDestination);
  ASSERT_EQ(prompts.Prompts.size(), 1u);
  EXPECT_NE(prompts.Prompts[0].Content.toStdString().find(root + "/digitalframe.ini"), std::string::npos);
}

TEST_F(DestinationMenu, TypedZipAndPdfNamesSwitchTheAction) {
  const struct {
    const char* Text;
    foundation::E_Action Action;
  } cases[] = {{"x.PDF", foundation::AC_Pdf}, {"out/photos.zip", foundation::AC_Zip}, {"folder", foundation::AC_Move}};
  fMain->AppEventsActivate();
  ASSERT_TRUE(fMain->SelectProfile("Web"));
  for (const auto& c : cases) {
    // Set anew for each name, so an action switched by the one before cannot carry over.
    fAction = foundation::AC_Move;
    QLineEdit* edit = fMain->DestinationEdit();
    edit->clear();
    // Sent as key presses because setText does not emit textEdited, the signal that marks a change
    // made by the user.
    QTest::keyClicks(edit, c.Text);
    EXPECT_EQ(fAction, c.Action) << c.Text;
    EXPECT_EQ(fMain->DestinationTag(), 0);
    EXPECT_TRUE(fMain->SettingsModified());
  }
}

TEST_F(DestinationMenu, WithoutTheActionHooksTheEditedProfileTakesTheAction) {
  // With no hooks to ask, the action belongs to the selected profile, so the typed ending must
  // change it there.
  SetMainFormHooks({});
  fMain->AppEventsActivate();
  ASSERT_TRUE(fMain->SelectProfile("Web"));
  fMain->CurrentProfile()->Action = foundation::AC_Copies;
  QTest::keyClicks(fMain->DestinationEdit(), "x.PDF");
  EXPECT_EQ(fMain->CurrentProfile()->Action, foundation::AC_Pdf);
}

TEST_F(DestinationMenu, TheDropDownIgnoresAClickRightAfterTheMenuClosed) {
  fMain->show();
  fMenu->edDestinationClickBtn();
  ASSERT_TRUE(fMenu->Menu()->isVisible());
  fMenu->Menu()->hide();
  // The clock stands 150 ms after the closing, inside the 200 ms guard, so the click is ignored.
  // Another 100 ms makes 250 and the menu opens, which also shows that the ignored click did not
  // restart the guard.
  fClock += std::chrono::milliseconds(150);
  fMenu->edDestinationClickBtn();
  EXPECT_FALSE(fMenu->Menu()->isVisible());
  fClock += std::chrono::milliseconds(100);
  fMenu->edDestinationClickBtn();
  EXPECT_TRUE(fMenu->Menu()->isVisible());
  fMenu->Menu()->hide();
}

TEST_F(DestinationMenu, BrowseProposesTheFileOfTheActionOrPicksAFolder) {
  const std::string saved = fXdg.Dir().File("out/Resized Images.zip");
  std::vector<TSaveDialogRequest> requests;
  fMenu->SaveDialog = [&](const TSaveDialogRequest& request) {
    requests.push_back(request);
    return saved;
  };
  fAction = foundation::AC_Zip;
  fMain->DestinationEdit()->setText(QString::fromStdString(fXdg.Dir().File("")));
  fMenu->BrowseButton()->click();
  ASSERT_EQ(requests.size(), 1u);
  // The field holds just a folder, so the name proposed is the default one for the action, with
  // that folder as the start.
  EXPECT_EQ(requests[0].ProposedName, "Resized Images.zip");
  EXPECT_EQ(requests[0].Filter, "ZIP Archive (*.zip)|*.zip");
  EXPECT_EQ(requests[0].StartFolder, fXdg.Dir().File(""));
  EXPECT_EQ(Field(), saved);
  EXPECT_EQ(fAction, foundation::AC_Zip);

  fAction = foundation::AC_Pdf;
  fMain->DestinationEdit()->setText(QString::fromStdString(fXdg.Dir().File("report.pdf")));
  fMenu->btBrowseClick();
  ASSERT_EQ(requests.size(), 2u);
  // A file name in the field is split: its last part is proposed and its parent becomes the start
  // folder.
  EXPECT_EQ(requests[1].ProposedName, "report.pdf");
  EXPECT_EQ(requests[1].StartFolder, fXdg.Dir().Path().string());

  std::vector<std::string> titles;
  // Joins title and start folder into one text, so a single comparison checks both.
  fMenu->PickFolder = [&](const std::string& title, const std::string& start) {
    titles.push_back(title + "|" + start);
    return fXdg.Dir().File("pictures");
  };
  fAction = foundation::AC_Copies;
  fMain->DestinationEdit()->setText(QString::fromStdString(fXdg.Dir().File("")));
  fMenu->btBrowseClick();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], "Please select the destination folder:|" + fXdg.Dir().File(""));
  // A picked folder is entered with a slash at its end, unlike the file path from the save dialog,
  // which is taken as it is.
  EXPECT_EQ(Field(), fXdg.Dir().File("pictures") + "/");
}

}  // namespace
