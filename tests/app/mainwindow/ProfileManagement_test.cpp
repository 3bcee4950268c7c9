// The main window's profile management in a scratch user's environment, with profiles files
// the tests write and scripted answers: copies and their names, saving special and new
// profiles, Rename and Delete in the file, the unsaved-changes question, reloading, importing
// and resetting; failed writes on a full file system leave the profiles file as it was.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <set>
#include <QStandardItemModel>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "app/mainwindow/MainForm.h"
#include "app/mainwindow/ProfileNaming.h"
#include "app/mainwindow/ProfilePageHooks.h"
#include "foundation/ini/IniDocument.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/qt/MessageBoxes.h"
#include "foundation/qt/Prompter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
namespace fs = std::filesystem;

// Web is in both this text and kStockProfiles, Print is in this one alone, and Email is in the
// stock text alone. Web is 800 wide here and 1024 there, so a width read back tells which file a
// profile came from.
constexpr const char* kUserProfiles =
    "[Web]\r\nWidth=800\r\nHeight=600\r\nUserDefined=1\r\n\r\n"
    "[Print]\r\nWidth=3000\r\nHeight=2000\r\nUserDefined=1\r\n\r\n";
constexpr const char* kStockProfiles = "[Web]\r\nWidth=1024\r\nHeight=768\r\n\r\n[Email]\r\nWidth=640\r\nHeight=480\r\n";

// Runs a real TfrmMain against files in a scratch environment. Questions and name prompts take
// their replies from queues, and what was asked is recorded, so a test fills a queue, calls the
// form, then checks the recorded prompts, the shown profile and the file on disk.
class ProfileManagement : public ::testing::Test {
 protected:
  void SetUp() override {
    // The prompt is recorded before the queue is looked at, so an unscripted prompt still shows up
    // in fPrompts. With no answer left, a default-constructed answer is returned. An answer that
    // no prompt consumed stays queued for the next one, which is why the tests assign fAnswers
    // anew instead of appending.
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(prompt);
      if (fAnswers.empty()) return foundation::TPromptAnswer{};
      const foundation::TPromptAnswer answer = fAnswers.front();
      fAnswers.erase(fAnswers.begin());
      return answer;
    });
    TProfilePageHooks hooks;
    // An empty fNames plays the user cancelling: the hook returns false and leaves the name as it
    // was. The offered name has to be recorded first, because the scripted one then overwrites it.
    hooks.AskProfileName = [this](const std::string& caption, std::string& name) {
      fNameAsks.push_back({caption, name});
      if (fNames.empty()) return false;
      name = fNames.front();
      fNames.erase(fNames.begin());
      return true;
    };
    // Stands in for the options page. Unless a test sets fControlsWidth, the profile keeps its
    // values when the form collects the controls.
    hooks.ControlsToProfile = [this](foundation::TVorpexProfile& profile) {
      if (fControlsWidth) profile.Width = *fControlsWidth;
    };
    SetProfilePageHooks(hooks);
  }
  // The answerer and the hooks capture this fixture but are stored outside it, so they must be
  // cleared before it is destroyed or a later prompt would call into a dead object.
  void TearDown() override {
    foundation::TPrompter::Instance().SetAnswerer({});
    SetProfilePageHooks({});
  }

  std::string ProfilesPath() const { return fXdg.AppDataFolder() + "/vorpex5_profiles.ini"; }
  // Binary mode keeps the CRLF line ends exactly as written, which the byte comparisons rely on.
  // The temporary stream closes at the end of its statement, so the file is complete on return.
  // The tests call this before Start() so that the form finds the profiles.
  void WriteUserProfiles(const std::string& text = kUserProfiles) {
    fs::create_directories(fXdg.AppDataFolder());
    std::ofstream(ProfilesPath(), std::ios::binary) << text;
  }
  // The stock path is set and its file written before the form is activated, so the scratch stock
  // profiles are in place by the time the form does its start-up work.
  std::unique_ptr<TfrmMain> Start() {
    auto main = std::make_unique<TfrmMain>(TCommandLine(std::vector<std::string>{}));
    main->SetStockProfilesFile(fXdg.Dir().File("stock.ini"));
    std::ofstream(main->StockProfilesFile(), std::ios::binary) << kStockProfiles;
    main->AppEventsActivate();
    return main;
  }
  // Parses the file from disk again at every call, so a check through it sees what was really
  // written and not what the form holds in memory. Keep the result in a variable when several
  // checks should look at one state.
  foundation::TIniDocument File() const {
    foundation::TIniDocument ini(true);
    EXPECT_TRUE(ini.LoadFromFile(ProfilesPath()));
    return ini;
  }
  static std::string Shown(TfrmMain& main) { return main.ProfileBox()->currentText().toStdString(); }

  testsupport::ScratchXdg fXdg;
  std::vector<foundation::TPrompt> fPrompts;
  // Used up from the front, one entry for each prompt.
  std::vector<foundation::TPromptAnswer> fAnswers;
  std::vector<std::string> fNames;
  std::optional<int32_t> fControlsWidth;  // the options page's width, when one was typed
  std::vector<std::pair<std::string, std::string>> fNameAsks;  // caption, name offered
};

TEST(ProfileNaming, CopyNamesDropAnglesAndCountOnFromTwo) {
  std::set<std::string> taken;
  // Captures the set by reference, so a name inserted in the loop below counts as taken in the
  // next call: the first call gives "Web - Copy", the second finds that taken and gives "Web -
  // Copy (2)".
  const auto isTaken = [&](const std::string& name) { return taken.count(name) > 0; };
  for (const char* expected : {"Web - Copy", "Web - Copy (2)", "Web - Copy (3)"}) {
    const std::string name = ProfileCopyName("Web", "Copy", isTaken);
    EXPECT_EQ(name, expected);
    taken.insert(name);
  }
  EXPECT_EQ(ProfileCopyName("<Desktop Resolution>", "Copy", isTaken), "Desktop Resolution - Copy");
  // Just the angle brackets go: the percent sign and the letter between the brackets stay, and the
  // suffix is the word passed in.
  EXPECT_EQ(ProfileCopyName("50% <b>", "Kopie", isTaken), "50% b - Kopie");
}

TEST(ProfileNaming, TheListTakesTheSpaceBelowWithinItsItemsAndSixAtLeast) {
  struct Case {
    int Pitch, Count, Space, Height, MinHeight;
  };
  // The height is pitch times count plus the extra 5, cut to the space but not below the minimum,
  // which is pitch times the smaller of count and 6. For 30 items of 20 that is 605 cut to 500, or
  // raised to 120 when the space is 50. Three items need 65 with a minimum of 60. An empty list
  // keeps the extra 5, and a negative space falls back to the minimum, 4 * 20 = 80.
  for (const Case& c : {Case{20, 3, 500, 65, 60}, Case{20, 30, 500, 500, 120}, Case{20, 30, 50, 120, 120},
                        Case{20, 0, 500, 5, 0}, Case{20, 4, -10, 80, 80}}) {
    const TProfileListSize size = ProfileListSize(c.Pitch, c.Count, c.Space, 5);
    EXPECT_EQ(size.Height, c.Height) << c.Count << " " << c.Space;
    EXPECT_EQ(size.MinHeight, c.MinHeight) << c.Count << " " << c.Space;
  }
}

TEST_F(ProfileManagement, CopiesTakeFreeNamesAndAreSavedAndShown) {
  WriteUserProfiles();
  auto main = Start();
  ASSERT_TRUE(main->ProfileExists("Web"));
  for (const char* expected : {"Web - Copy", "Web - Copy (2)", "Web - Copy (3)"}) {
    // CopyProfile leaves the copy selected, so Web has to be chosen again or the next round would
    // copy the copy.
    main->SelectProfileIndex(main->ProfileBox()->FindProfileItem("Web"));
    main->CopyProfile();
    EXPECT_EQ(Shown(*main), expected);
    EXPECT_EQ(main->CurrentProfile()->Width, 800);
    EXPECT_TRUE(main->CurrentProfile()->UserDefined);
    EXPECT_TRUE(File().SectionExists(expected)) << expected;
  }
  main->SelectProfileIndex(main->ProfileBox()->FindProfileItem("<Desktop Resolution>"));
  main->CopyProfile();
  EXPECT_EQ(Shown(*main), "Desktop Resolution - Copy");
  EXPECT_TRUE(main->CurrentProfile()->CanSave);
  EXPECT_TRUE(File().SectionExists("Desktop Resolution - Copy"));
  // Copying picks its name by itself and asks no question.
  EXPECT_TRUE(fPrompts.empty());
}

TEST_F(ProfileManagement, SavingASpecialProfileAsksForANameAndLeavesItUnchanged) {
  WriteUserProfiles();
  auto main = Start();
  main->SelectProfileIndex(main->ProfileBox()->FindProfileItem("<Original Resolution>"));
  // Kept across the saves below, so the last checks look at this same object and can tell whether
  // saving under a new name altered it.
  foundation::TVorpexProfile* special = main->CurrentProfile();
  ASSERT_FALSE(special->CanSave);

  EXPECT_FALSE(main->SaveProfile());  // the prompt cancelled: nothing saved
  ASSERT_EQ(fNameAsks.size(), 1u);
  // The name offered is empty, since a special profile's own name is no use for the saved one.
  EXPECT_EQ(fNameAsks[0], (std::pair<std::string, std::string>{"Save profile", ""}));
  EXPECT_EQ(Shown(*main), "<Original Resolution>");

  fNames = {"Half"};
  fControlsWidth = 50;  // typed into the options page
  EXPECT_TRUE(main->SaveProfile());
  EXPECT_EQ(Shown(*main), "Half");
  EXPECT_EQ(main->CurrentProfile()->Width, 50);
  EXPECT_TRUE(main->CurrentProfile()->CanSave);
  EXPECT_FALSE(main->CurrentProfile()->FixedRes);
  EXPECT_EQ(File().ReadString("Half", "Width"), "50");
  EXPECT_FALSE(File().SectionExists("<Original Resolution>"));
  EXPECT_EQ(special->DisplayName(), "<Original Resolution>");
  // The typed 50 went into the new profile. Had the controls been read into the special one first,
  // this would be 50 too.
  EXPECT_EQ(special->Width, 100);
  EXPECT_FALSE(special->CanSave);
  // Otherwise the hook would also put 50 into Web when it is saved below.
  fControlsWidth.reset();

  // With the setting on, a saveable profile is offered under its own name.
  main->Settings().NamePromptOnSave = true;
  main->SelectProfile("Web");
  fNames = {"Web"};
  EXPECT_TRUE(main->SaveProfile());
  EXPECT_EQ(fNameAsks.back(), (std::pair<std::string, std::string>{"Save profile", "Web"}));
  EXPECT_EQ(Shown(*main), "Web");
}

TEST_F(ProfileManagement, ANewProfileSurvivesAReloadUnsavedAndADetachedOneIsSavedByName) {
  WriteUserProfiles();
  auto main = Start();
  fNames = {"Fresh"};
  // The name is asked for first; the profile then exists in the list alone, and the file gets its
  // section when it is saved.
  main->NewProfile();
  EXPECT_EQ(fNameAsks.at(0).first, "New profile");
  EXPECT_EQ(Shown(*main), "Fresh");
  EXPECT_TRUE(main->SaveProfileButton()->isEnabled());
  EXPECT_FALSE(File().SectionExists("Fresh"));
  // The file has no section for Fresh, so a reload that simply rebuilt the list from it would lose
  // the profile. It has to be carried over, together with its selection and its unsaved state.
  main->ReloadProfiles();
  EXPECT_TRUE(main->ProfileExists("Fresh"));
  EXPECT_EQ(Shown(*main), "Fresh");
  EXPECT_TRUE(main->CurrentProfile()->NewUnsaved());
  EXPECT_FALSE(File().SectionExists("Fresh"));

  // A drop-down text naming no profile shows a detached profile; Save asks for its name.
  main->ProfileBox()->setCurrentIndex(-1);
  main->ShowProfile();
  EXPECT_EQ(Shown(*main), "");
  EXPECT_FALSE(main->ProfileExists(""));
  fNames = {"Detached"};
  EXPECT_TRUE(main->SaveProfile());
  EXPECT_EQ(Shown(*main), "Detached");
  EXPECT_TRUE(main->ProfileExists("Detached"));
  EXPECT_TRUE(File().SectionExists("Detached"));
}

TEST_F(ProfileManagement, ShowingAProfileDropsTheUnsavedEditsOfTheOneBefore) {
  WriteUserProfiles();
  auto main = Start();
  main->SelectProfile("Web");
  // Changes the object in memory and not the file, so going back to 800 below shows that the
  // stored value was restored.
  main->CurrentProfile()->Width = 1;
  main->SetSettingsModified();
  EXPECT_TRUE(main->SaveProfileButton()->isEnabled());
  // A special profile is edited as well, although it is not the one shown: its values must be
  // restored too, and they do not come from a section in the file.
  main->Profiles().GetProfileByName("<Desktop Resolution>")->Width = 2;
  main->SelectProfile("Print");
  EXPECT_FALSE(main->SettingsModified());
  EXPECT_FALSE(main->SaveProfileButton()->isEnabled());
  EXPECT_EQ(main->Profiles().GetProfileByName("Web")->Width, 800);
  // The real width depends on the screen the test runs on, so the check is just that the edited
  // value is gone.
  EXPECT_NE(main->Profiles().GetProfileByName("<Desktop Resolution>")->Width, 2);  // the screen's again
  EXPECT_EQ(File().ReadString("Web", "Width"), "800");
}

TEST_F(ProfileManagement, RenameMovesTheSectionAndDeleteMarksOnlyStockProfiles) {
  // Email is added to the user's file as a stock profile that is not deleted, so the reload at the
  // end can show that it stays while the marked Web does not.
  WriteUserProfiles(std::string(kUserProfiles) + "[Email]\r\nWidth=640\r\nUserDefined=1\r\n");
  auto main = Start();
  main->SelectProfile("Print");
  // The same menu entry is checked again at the end, where a special profile must have it
  // disabled.
  EXPECT_TRUE(main->ProfileMenu()->actions().at(1)->isEnabled());
  fNames = {"Poster"};
  main->RenameProfile();
  EXPECT_EQ(fNameAsks.at(0), (std::pair<std::string, std::string>{"Rename profile", "Print"}));
  EXPECT_EQ(Shown(*main), "Poster");
  EXPECT_FALSE(main->ProfileExists("Print"));
  EXPECT_FALSE(File().SectionExists("Print"));
  EXPECT_EQ(File().ReadString("Poster", "Width"), "3000");

  EXPECT_TRUE(main->IsStockProfile("Web"));
  EXPECT_FALSE(main->IsStockProfile("Poster"));
  struct Case {
    const char* Name;
    bool Marked;
  };
  // Web has a stock counterpart, so deleting it keeps the section and writes Deleted=* into it.
  // Poster has none, so its section disappears. Marked therefore also says whether the section is
  // still expected in the file.
  for (const Case& c : {Case{"Web", true}, Case{"Poster", false}}) {
    main->SelectProfile(c.Name);
    // Answering No comes first and must leave the profile in place, so the same profile can then
    // be deleted with Yes.
    fAnswers = {{foundation::IDNO, false}};
    main->DeleteProfile();
    EXPECT_TRUE(main->ProfileExists(c.Name));
    fAnswers = {{foundation::IDYES, false}};
    main->DeleteProfile();
    EXPECT_EQ(fPrompts.back().Content.toStdString(), std::string("Are you sure to delete the profile \"") + c.Name + "\"?");
    EXPECT_FALSE(main->ProfileExists(c.Name));
    const foundation::TIniDocument file = File();
    EXPECT_EQ(file.SectionExists(c.Name), c.Marked) << c.Name;
    if (c.Marked) {
      EXPECT_EQ(file.ReadString(c.Name, "Deleted"), "*");
    }
    // The deleted profile must not stay selected; which one takes its place is left open.
    EXPECT_NE(Shown(*main), c.Name);
  }
  // A marked profile is not read again.
  main->ReloadProfiles();
  EXPECT_FALSE(main->ProfileExists("Web"));
  EXPECT_TRUE(main->ProfileExists("Email"));
  // The special profiles cannot be renamed or deleted.
  main->SelectProfile("<Desktop Resolution>");
  EXPECT_FALSE(main->DeleteProfileButton()->isEnabled());
  EXPECT_FALSE(main->ProfileMenu()->actions().at(1)->isEnabled());
}

TEST_F(ProfileManagement, TheUnsavedChangesQuestionFollowsTheSettingAndTheAnswer) {
  // The two numbers from 100 on are the results for the prompt's own buttons, Save and Don't save,
  // in that order.
  enum TAnswer { kSave = 100, kDontSave = 101, kCancel = 2 };
  // The first three fields are the input: the setting, the button pressed and whether the box is
  // ticked. Result is what AskSaveProfile returns, Saved whether the file got the new width, and
  // StoredSetting the setting afterwards.
  struct Case {
    int AutoSave;
    int Answer;
    bool Verified;
    bool Result, Asked, Saved;
    int StoredSetting;
  };
  // AutoSave is 0 for never, 1 for always and 2 for ask. With 2 and the box ticked, Save turns the
  // setting into 1 and Don't save into 0, while Cancel keeps it at 2 even when ticked, because no
  // choice was made that could be remembered.
  const Case cases[] = {
      // Never save, always save: no question, the setting stays.
      {0, kSave, false, true, false, false, 0},      {0, kDontSave, true, true, false, false, 0},
      {0, kCancel, true, true, false, false, 0},     {1, kSave, false, true, false, true, 1},
      {1, kDontSave, true, true, false, true, 1},    {1, kCancel, true, true, false, true, 1},
      // Ask: the answer decides, "Do not ask again" makes it the setting.
      {2, kSave, false, true, true, true, 2},        {2, kSave, true, true, true, true, 1},
      {2, kDontSave, false, true, true, false, 2},   {2, kDontSave, true, true, true, false, 0},
      {2, kCancel, false, false, true, false, 2},    {2, kCancel, true, false, true, false, 2},
  };
  WriteUserProfiles();
  auto main = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.AutoSave << " " << c.Answer << " " << c.Verified);
    main->SelectProfile("Web");
    EXPECT_TRUE(main->AskSaveProfile());  // nothing changed: no question
    main->Settings().AutoSaveProfile = c.AutoSave;
    main->CurrentProfile()->Width = 1234;
    main->SetSettingsModified();
    fPrompts.clear();
    // Assigning replaces an answer left over from a case that asked nothing; appending would hand
    // that old answer to this prompt.
    fAnswers = {{c.Answer, c.Verified}};
    EXPECT_EQ(main->AskSaveProfile(), c.Result);
    EXPECT_EQ(!fPrompts.empty(), c.Asked);
    if (c.Asked) {
      const foundation::TPrompt& prompt = fPrompts.front();
      EXPECT_EQ(prompt.Caption, "Profile not saved");
      EXPECT_EQ(prompt.Instruction, "Some settings in the profile were changed");
      EXPECT_EQ(prompt.Content, "Do you want to save the profile?");
      ASSERT_EQ(prompt.Buttons.size(), 2u);
      EXPECT_EQ(prompt.Buttons[0].Caption, "Save");
      EXPECT_EQ(prompt.Buttons[1].Caption, "Don't save");
      EXPECT_EQ(prompt.Verification, "Do not ask again");
    }
    EXPECT_EQ(File().ReadString("Web", "Width"), c.Saved ? "1234" : "800");
    EXPECT_EQ(main->Settings().AutoSaveProfile, c.StoredSetting);
    // The mark stays when the user cancels and also when the setting is never to save, although
    // AskSaveProfile returns true there. Saving clears it, and so does choosing Don't save.
    EXPECT_EQ(main->SettingsModified(), c.AutoSave == 0 || (c.AutoSave == 2 && c.Answer == kCancel));
    // Back to the stored values for the next case.
    main->CurrentProfile()->Width = 800;
    // Writes the section without any question. Saved cases left 1234 in the file, and the next
    // case expects 800 there unless it saves.
    main->CurrentProfile()->Save();
  }
}

TEST_F(ProfileManagement, AFailedSaveKeepsTheChangesMarkedSoTheyAreAskedForAgain) {
  WriteUserProfiles();
  auto main = Start();
  main->SelectProfile("Web");
  main->SetSettingsModified();
  // Setting these hooks replaces the whole set from SetUp, so in this test no name is supplied and
  // no width is put into the profile.
  TProfilePageHooks hooks;
  hooks.ValidateResolution = [] { return false; };  // the width or height is refused
  SetProfilePageHooks(hooks);
  fAnswers = {{100, true}};  // "Save", "Do not ask again"
  // False tells the caller not to go on, just as Cancel does, since the changes are still unsaved.
  EXPECT_FALSE(main->AskSaveProfile());
  EXPECT_TRUE(main->SettingsModified());
  // The ticked box is remembered even though the save itself was refused.
  EXPECT_EQ(main->Settings().AutoSaveProfile, 1);
}

TEST_F(ProfileManagement, TakingTheNameOfAnotherProfileLeavesOneProfileOfThatName) {
  WriteUserProfiles();
  auto main = Start();
  main->SelectProfile("Print");
  fNames = {"Web"};  // the prompt's overwrite question was answered Yes
  main->RenameProfile();
  std::vector<std::string> names;
  main->GetProfileList(names);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Web"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Print"), 0);
  // Print's 3000 has replaced Web's 800: the renamed profile wins and the old holder of the name
  // is gone from both the list and the file.
  EXPECT_EQ(main->Profiles().GetProfileByName("Web")->Width, 3000);
  EXPECT_EQ(File().ReadString("Web", "Width"), "3000");
  EXPECT_FALSE(File().SectionExists("Print"));

  // Creating a profile under a used name must also replace the old one in the list instead of
  // adding a second entry.
  fNames = {"Web"};
  main->NewProfile();
  names.clear();
  main->GetProfileList(names);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Web"), 1);
  EXPECT_TRUE(main->CurrentProfile()->NewUnsaved());
  EXPECT_TRUE(main->SaveProfile());
  // The new profile starts with width 0, so reading 0 shows that saving replaced the 3000 left by
  // the rename.
  EXPECT_EQ(File().ReadString("Web", "Width"), "0");
}

TEST_F(ProfileManagement, ImportingWithNoAddsNothingAndWithYesKeepsANewUnsavedProfile) {
  WriteUserProfiles();
  auto main = Start();
  const std::string import = fXdg.Dir().File("import.ini");
  std::ofstream(import, std::ios::binary) << "[Web]\r\nWidth=999\r\n\r\n[Print]\r\nWidth=5\r\n";
  main->SelectProfile("Print");
  // Taken before the import, so a refused one can be shown to leave the file identical byte for
  // byte.
  const std::vector<uint8_t> before = testsupport::ReadFileBytes(ProfilesPath());
  fAnswers = {{foundation::IDNO, false}};
  EXPECT_EQ(main->SyncProfiles(import, main->ProfilesFile(), true, false), 0);
  ASSERT_EQ(fPrompts.size(), 1u);  // asked once for both
  EXPECT_EQ(fPrompts[0].Content, "Some profiles already exist. Do you want to overwrite them?");
  main->ReloadProfiles();
  EXPECT_EQ(testsupport::ReadFileBytes(ProfilesPath()), before);
  EXPECT_EQ(Shown(*main), "Print");
  EXPECT_EQ(main->CurrentProfile()->Width, 3000);

  // Opening the stream again truncates the import file. Now one name exists already and one is
  // new, so the question still comes up, for Web.
  std::ofstream(import, std::ios::binary) << "[Web]\r\nWidth=999\r\n\r\n[Extra]\r\nWidth=7\r\n";
  fNames = {"Fresh"};
  // An unsaved profile is put in place before the import to check that the changed file and the
  // reload after it do not drop it.
  main->NewProfile();
  fAnswers = {{foundation::IDYES, false}};
  EXPECT_EQ(main->SyncProfiles(import, main->ProfilesFile(), true, false), 2);  // Web moved to the end, Extra
  // SyncProfiles works from file to file, so the list is reloaded before the imported values are
  // checked.
  main->ReloadProfiles();
  EXPECT_EQ(Shown(*main), "Fresh");
  EXPECT_TRUE(main->CurrentProfile()->NewUnsaved());
  EXPECT_TRUE(main->ProfileExists("Extra"));
  EXPECT_EQ(main->Profiles().GetProfileByName("Web")->Width, 999);
  // Print is not in the second import, so it keeps its own width: an import merges and does not
  // replace the whole file.
  EXPECT_EQ(main->Profiles().GetProfileByName("Print")->Width, 3000);
}

TEST_F(ProfileManagement, ResetPutsTheStockProfilesInPlaceAfterTheQuestion) {
  WriteUserProfiles();
  auto main = Start();
  main->SelectProfile("Print");
  const std::vector<uint8_t> before = testsupport::ReadFileBytes(ProfilesPath());
  fAnswers = {{foundation::IDNO, false}};
  // False covers both a refused question and a failed reset; the prompts tell them apart.
  EXPECT_FALSE(main->ResetProfilesToStock());
  EXPECT_EQ(fPrompts.at(0).Content,
            "This will delete all user defined profiles, and restore stock profiles. Are you sure?");
  EXPECT_EQ(testsupport::ReadFileBytes(ProfilesPath()), before);

  // One answer is enough for two prompts: the question takes it, and the closing message gets the
  // default answer.
  fAnswers = {{foundation::IDYES, false}};
  EXPECT_TRUE(main->ResetProfilesToStock());
  EXPECT_EQ(fPrompts.back().Content, "Profiles have been reset.");
  EXPECT_EQ(testsupport::ReadFileBytes(ProfilesPath()), testsupport::ReadFileBytes(main->StockProfilesFile()));
  EXPECT_FALSE(main->ProfileExists("Print"));
  EXPECT_TRUE(main->ProfileExists("Email"));
  // 1024 is the stock width. No ReloadProfiles call is needed here, as the reset brings the list
  // up to date itself.
  EXPECT_EQ(main->Profiles().GetProfileByName("Web")->Width, 1024);

  // Without a stock file nothing is replaced.
  fs::remove(main->StockProfilesFile());
  const std::vector<uint8_t> stocked = testsupport::ReadFileBytes(ProfilesPath());
  fAnswers = {{foundation::IDYES, false}};
  // The question is still asked and answered with Yes; the missing source then ends in the failure
  // message, with the file as it was.
  EXPECT_FALSE(main->ResetProfilesToStock());
  EXPECT_EQ(fPrompts.back().Content, "Reset failed.");
  EXPECT_EQ(testsupport::ReadFileBytes(ProfilesPath()), stocked);
}

TEST_F(ProfileManagement, OnAFullFileSystemResetAndRenameFailAndLeaveTheFileAsItWas) {
  // Mounted before the profiles are written, because a mount made later would hide them. It is
  // also declared before the form, so the form is destroyed first and the mount goes last.
  const testsupport::SmallTmpfs tmpfs(fXdg.AppDataFolder(), "64k");
  if (!tmpfs.Mounted()) TW_SKIP_MISSING("cannot mount a tmpfs here");
  WriteUserProfiles();
  auto main = Start();
  main->SelectProfile("Print");
  {  // fill what is left
    std::ofstream filler(fXdg.AppDataFolder() + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    // 64 blocks of 4096 bytes are 256 KB, four times the size of the file system, so the loop ends
    // through a failed write. Flushing each block makes the stream report that at once instead of
    // holding the data in its buffer.
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), std::streamsize(block.size())).flush();
  }
  const std::vector<uint8_t> before = testsupport::ReadFileBytes(ProfilesPath());
  // With an empty file to start from, the comparisons below could not show that the contents
  // survived.
  ASSERT_FALSE(before.empty());

  fAnswers = {{foundation::IDYES, false}};
  EXPECT_FALSE(main->ResetProfilesToStock());
  EXPECT_EQ(fPrompts.back().Content, "Reset failed.");
  EXPECT_EQ(testsupport::ReadFileBytes(ProfilesPath()), before);
  EXPECT_TRUE(main->ProfileExists("Print"));

  // Drops the prompts of the failed reset, so the count below covers the rename alone.
  fPrompts.clear();
  fNames = {"Poster"};
  main->RenameProfile();
  ASSERT_EQ(fPrompts.size(), 1u);
  // The mask keeps just the icon bits of the message box flags, so the check does not depend on
  // which buttons are shown.
  EXPECT_EQ(fPrompts[0].Flags & 0xF0, unsigned(foundation::MB_ICONERROR));
  EXPECT_NE(fPrompts[0].Content.indexOf("could not be written"), -1) << fPrompts[0].Content.toStdString();
  EXPECT_EQ(testsupport::ReadFileBytes(ProfilesPath()), before);
  // The failed rename must be undone in memory too: the list and the selection go back to the old
  // name, in step with the untouched file.
  EXPECT_TRUE(main->ProfileExists("Print"));
  EXPECT_FALSE(main->ProfileExists("Poster"));
  EXPECT_EQ(Shown(*main), "Print");

  // Frees the space again. The same form then renames the same profile, which shows that the
  // failure left nothing behind that blocks a second try.
  fs::remove(fXdg.AppDataFolder() + "/filler");
  fNames = {"Poster"};
  main->RenameProfile();  // with room again it works
  EXPECT_TRUE(File().SectionExists("Poster"));
  EXPECT_FALSE(File().SectionExists("Print"));
}

TEST_F(ProfileManagement, TheDropDownHasGreyHeadersAFooterAndOpensWithTheDownKey) {
  WriteUserProfiles();
  auto main = Start();
  // A recent profile puts a header at index 0 with Web right below it, which the checks on the
  // first rows rely on.
  main->Settings().RecentProfile1 = "Web";
  main->FillProfileList();
  TProfileComboBox& box = *main->ProfileBox();
  const auto* model = qobject_cast<const QStandardItemModel*>(box.model());
  ASSERT_TRUE(box.IsHeader(0));
  const QStandardItem* header = model->item(0);
  EXPECT_TRUE(header->font().bold());
  EXPECT_EQ(header->font().pointSizeF(), 8);
  EXPECT_EQ(header->foreground().color(), QColor(96, 96, 96));
  EXPECT_EQ(header->background().color(), QColor(240, 242, 245));
  EXPECT_FALSE(header->flags() & Qt::ItemIsSelectable);
  main->SelectProfileIndex(0);  // a header at the top is skipped
  EXPECT_EQ(Shown(*main), "Web");
  // The page must be current and the window shown before the key is sent, since a hidden box could
  // not take the focus or open its list.
  main->ShowPage(pgOptions);
  main->show();
  box.setFocus();
  QTest::keyClick(&box, Qt::Key_Down);
  ASSERT_TRUE(box.view()->isVisible());
  const QWidget* popup = box.view()->parentWidget();
  EXPECT_EQ(popup->width(), box.width() - 2);
  // One pixel is added to the row height to get the distance from row to row.
  const int pitch = box.view()->sizeHintForRow(0) + 1;
  // The same floor as in ProfileListSize: six rows, or all of them when there are fewer.
  EXPECT_GE(popup->height(), pitch * std::min(box.count(), 6));
  EXPECT_EQ(box.view()->sizeHintForRow(1), 19);
  EXPECT_TRUE(box.Footer()->isVisible());
  EXPECT_EQ(box.Footer()->text(), "Custom Profile");
  // Clicking the footer leads to the name prompt, so a name must be queued first or the hook would
  // act as a cancel.
  fNames = {"From footer"};
  box.Footer()->click();
  EXPECT_EQ(Shown(*main), "From footer");
}

}  // namespace
