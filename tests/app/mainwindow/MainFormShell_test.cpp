// The main window started by the desktop entry: a drop and a quick-profile action taken over
// once with their launch types, the registry's one-time quick profile, the quick profiles
// published in the registry and the desktop entry, and the program run by a quick profile.
#include <gtest/gtest.h>

#include <QComboBox>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/mainwindow/MainForm.h"
#include "app/shell/ShellIntegration.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/profiles/VorpexSettings.h"
#include "platform/Registry.h"
#include "platform/UserFolders.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
namespace fs = std::filesystem;
using apptest::ReadText;
using apptest::WriteText;

// Starts the main window with the parameters a desktop entry passes and checks what it took over:
// the listed files, the chosen profile, the launch type and the page. Settings, profiles and
// registry values have to be written before Start, so that they are in place when the window is
// built and AppEventsActivate runs. All of it lives in the scratch user's folders of fXdg, so a
// second Start within a test finds what the first window left behind. The last test works on the
// program as a separate process and judges it by its exit code and the files it wrote.
class MainFormShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings folder must exist before EditSettings and AddProfile write into it. The text in
    // a.jpg is enough for tests that only list the file; the test that processes it puts a real
    // picture in its place.
    fs::create_directories(fXdg.AppDataFolder());
    fs::create_directories(P("in"));
    std::ofstream(P("in/a.jpg")) << "not decoded here";
  }
  std::string P(const std::string& name) const { return fXdg.Dir().File(name); }
  // The settings of the scratch user, changed by edit and saved.
  void EditSettings(const std::function<void(foundation::TVorpexSettings&)>& edit) {
    foundation::TVorpexSettings settings(false, P("unused.ini"));
    // Loaded before the edit, so that edit changes only its own settings and Save does not write
    // bare constructor values over the rest. The window keeps a settings object of its own, so
    // this has to happen before Start.
    settings.LoadOrImport();
    edit(settings);
    settings.Save();
  }
  void AddProfile(const std::string& name, bool quick) {
    // Repeated calls add to the same profile file. A failed ASSERT leaves only this helper, not
    // the test that called it.
    ASSERT_TRUE(enginetest::WriteProfile(fXdg.AppDataFolder() + "/vorpex5_profiles.ini", name, P("out"), "%F",
                                         [&](foundation::TVorpexProfile& p) { p.QuickAccess = quick; }));
  }
  std::unique_ptr<TfrmMain> Start(std::vector<std::string> params) {
    auto main = std::make_unique<TfrmMain>(TCommandLine(std::move(params)));
    // Called directly, so the parameters are already taken over when Start returns and the tests
    // can check the window without running an event loop.
    main->AppEventsActivate();
    return main;
  }
  static std::vector<std::string> VerbKeys() {
    platform::TRegistry registry;
    // A key that cannot be opened gives the same empty list as a key without subkeys, so the
    // callers cannot tell the two apart.
    if (!registry.OpenKeyReadOnly(kSubCommandsKey)) return {};
    return registry.GetKeyNames();
  }

  testsupport::ScratchXdg fXdg;
  // Answers each prompt with 101, the Quit button of the tutorial question, so that close() goes
  // through.
  apptest::TPromptRecorder fPrompts{{101, false}};
};

TEST_F(MainFormShell, AQuickProfileActionListsItsFilesOnceAndChoosesTheProfile) {
  EditSettings([](foundation::TVorpexSettings& s) { s.ShowSpecialProfiles = true; });
  // The verb is an internal name: "#<OriginalRes>" has to end up as the profile "<Original
  // Resolution>", and the launch type carries that displayed name, not the verb.
  auto main = Start({"-embedding", "-verb=#<OriginalRes>", P("in/a.jpg")});
  EXPECT_EQ(main->ImageFiles(), std::vector<std::string>{P("in/a.jpg")});
  EXPECT_TRUE(main->QuickProfileChosen());
  EXPECT_EQ(main->ProfileBox()->currentText().toStdString(), "<Original Resolution>");
  EXPECT_EQ(main->LaunchType(), "QuickProfile-<Original Resolution>");
  // The built-in profile, made before the options page, writes copies under the copy name.
  ASSERT_NE(main->CurrentProfile(), nullptr);
  EXPECT_EQ(main->CurrentProfile()->FilenameMask, "%F (Copy)");
  EXPECT_EQ(main->Page(), pgOptions);
  // Once the files are taken over, no poll timer may stay active.
  EXPECT_FALSE(main->PollTimerActive());
  main->close();
}

TEST_F(MainFormShell, AVerbNamingNoProfileChoosesTheFirstOne) {
  AddProfile("Web", true);
  auto main = Start({"-embedding", "-verb=Gone", P("in/a.jpg")});
  EXPECT_TRUE(main->QuickProfileChosen());
  // Compared with row 0 instead of a fixed name, so the test does not depend on how the list is
  // sorted. The check below also shows that this row is a real profile and not a header.
  EXPECT_EQ(main->ProfileBox()->currentText().toStdString(), main->ProfileBox()->itemText(0).toStdString());
  EXPECT_NE(main->CurrentProfile(), nullptr);
  main->close();
}

TEST_F(MainFormShell, ADropListsItsFilesAsADropTarget) {
  // The picture comes in twice, by its own path and through its folder, and must be listed once.
  // Without a -verb the start counts as a drop.
  auto main = Start({"-embedding", P("in/a.jpg"), P("in")});
  EXPECT_EQ(main->ImageFiles(), std::vector<std::string>{P("in/a.jpg")});
  EXPECT_FALSE(main->QuickProfileChosen());
  EXPECT_EQ(main->LaunchType(), "DropTarget");
  EXPECT_EQ(main->Page(), pgOptions);
  main->close();
}

TEST_F(MainFormShell, TheRegistrysQuickProfileIsChosenOnceAndEmptied) {
  AddProfile("Web", false);
  // Mail sorts before Web, so choosing the first ordinary profile by mistake would not pass.
  // Neither is marked for quick access, which the registry's choice does not need.
  AddProfile("Mail", false);
  foundation::WriteRegString(foundation::HKEY_CURRENT_USER, foundation::kRegistrySettingsKey, "QuickProfile", "Web");
  auto main = Start({});
  EXPECT_EQ(main->ProfileBox()->currentText().toStdString(), "Web");
  EXPECT_EQ(main->LaunchType(), "QuickProfile-Web");
  // The default "missing" tells an emptied value from a deleted one: the value must still exist
  // and be empty.
  EXPECT_EQ(foundation::ReadRegString(foundation::HKEY_CURRENT_USER, foundation::kRegistrySettingsKey, "QuickProfile",
                                      false, "missing"),
            "");
  main->close();
  main.reset();
  auto again = Start({});
  EXPECT_FALSE(again->QuickProfileChosen());
  EXPECT_EQ(again->LaunchType(), "normal");
  again->close();
}

TEST_F(MainFormShell, AListFileIsFollowedByTheRegistrysQuickProfile) {
  AddProfile("Web", false);
  AddProfile("Mail", false);
  std::ofstream(P("list.txt")) << P("in/a.jpg") << "\n";
  foundation::WriteRegString(foundation::HKEY_CURRENT_USER, foundation::kRegistrySettingsKey, "QuickProfile", "Web");
  // The list file holds one path per line. It brings only files, so the profile still has to come
  // from the registry, and the value is used up just as in a start without parameters.
  auto main = Start({"-fl=" + P("list.txt")});
  EXPECT_EQ(main->ImageFiles(), std::vector<std::string>{P("in/a.jpg")});
  EXPECT_TRUE(main->QuickProfileChosen());
  EXPECT_EQ(main->ProfileBox()->currentText().toStdString(), "Web");
  EXPECT_EQ(foundation::ReadRegString(foundation::HKEY_CURRENT_USER, foundation::kRegistrySettingsKey, "QuickProfile",
                                      false, "missing"),
            "");
  main->close();
}

TEST_F(MainFormShell, QuickProfilesArePublishedInTheRegistryAndTheDesktopEntry) {
  AddProfile("Web", true);
  AddProfile("Mail", true);
  AddProfile("Print", false);
  auto main = Start({});
  // The window's creation found the checksum stale and published the two.
  EXPECT_EQ(VerbKeys(), (std::vector<std::string>{"Mail", "Web"}));
  const std::string entry = ReadText(DesktopEntryPath());
  // The running program by its absolute path: the test program stands for it here.
  const std::string program = platform::ProgramFile();
  ASSERT_TRUE(fs::path(program).is_absolute());
  // The line breaks around the text pin the entry's main command as a whole line; the actions'
  // commands have -verb between -embedding and %F and cannot match it.
  EXPECT_NE(entry.find("\nExec=" + program + " -embedding %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Exec=" + program + " -embedding -verb=Mail %F"), std::string::npos);
  EXPECT_NE(entry.find("Exec=" + program + " -embedding -verb=Web %F"), std::string::npos);
  EXPECT_NE(entry.find("image/jpeg;"), std::string::npos);
  // The names are given in the order the profiles were added, while the registry keys above come
  // back sorted.
  EXPECT_EQ(main->Settings().QuickProfilesChecksum, QuickProfilesHash({"Web", "Mail"}));

  auto list = main->FillQuickProfiles();
  // The list offers all profiles, built-in ones included, and ticks those with quick access: Mail
  // and Web, but not Print.
  ASSERT_EQ(list, (std::vector<std::pair<std::string, bool>>{{"<Desktop Resolution>", false},
                                                             {"<Original Resolution>", false},
                                                             {"Mail", true},
                                                             {"Print", false},
                                                             {"Web", true}}));
  // Taken by reference, so the ticks are cleared in the list itself that is handed to
  // UpdateQuickProfiles.
  for (auto& entryTick : list) entryTick.second = false;
  EXPECT_TRUE(main->UpdateQuickProfiles(list, true));
  EXPECT_EQ(VerbKeys(), std::vector<std::string>{});
  EXPECT_EQ(ReadText(DesktopEntryPath()).find("[Desktop Action"), std::string::npos);
  // The same list again, now without the second argument set, reports that there was nothing to
  // change.
  EXPECT_FALSE(main->UpdateQuickProfiles(list, false));

  main->Settings().ShellExtSubmenu = true;
  // The setting is changed first because SetShellSubmenu takes no argument and works from the
  // window's settings.
  main->SetShellSubmenu();
  platform::TRegistry registry;
  ASSERT_TRUE(registry.OpenKeyReadOnly(kFolderVerbKey));
  EXPECT_EQ(registry.ReadString("ExtendedSubCommandsKey"), kSubCommandsName);
  main->close();
}

TEST_F(MainFormShell, TheProgramRunsAQuickProfileByItselfAndCloses) {
  if (const std::string why = apptest::WhyProgramCannotRun(); !why.empty()) TW_SKIP_MISSING(why);
  // The placeholder text cannot be decoded, so a real 120x80 picture takes its place.
  fs::remove(P("in/a.jpg"));
  ASSERT_TRUE(imtest::Convert("-size 120x80 xc:orange " + enginetest::Quote(P("in/a.jpg"))));
  // A profile of its own at the original size writing into out/, and the built-in one writing
  // a copy beside the original under the default copy name.
  fs::create_directories(P("out"));
  ASSERT_TRUE(enginetest::WriteProfile(fXdg.AppDataFolder() + "/vorpex5_profiles.ini", "Same size", P("out"), "%F",
                                       [](foundation::TVorpexProfile& p) {
                                         // 100 percent keeps the original size, so both cases can
                                         // be checked against the same 120x80.
                                         p.ResUnit = foundation::RU_Percent;
                                         p.Width = p.Height = 100;
                                         p.QuickAccess = true;
                                       }));
  EditSettings([](foundation::TVorpexSettings& s) {
    // This setting starts the run without a click and AutoClose ends the program after it;
    // together they let Finish get an exit code with nobody at the window.
    s.QuickProfilesImmediate = true;
    s.AutoClose = true;
    s.ShowSpecialProfiles = true;
  });
  struct Case {
    // After the run, folder must hold exactly names, joined by commas; copy is the one file in it
    // whose size is measured.
    std::string verb, folder, names, copy;
  };
  // The first case leaves the original alone and puts a.jpg into the empty out folder. The second
  // writes into in, where "a (Copy).jpg" then stands beside a.jpg, so two names are expected and
  // only the copy is measured.
  for (const Case& c : {Case{"Same size", "out", "a.jpg", "a.jpg"},
                        Case{kOriginalResVerb, "in", "a (Copy).jpg,a.jpg", "a (Copy).jpg"}}) {
    SCOPED_TRACE(c.verb);
    // A file listed twice would be written twice and ask about the overwrite, which a
    // headless run cannot answer.
    enginetest::TDriver program({"-embedding", "-verb=" + c.verb, P("in/a.jpg")}, {"QT_QPA_PLATFORM=offscreen"},
                                apptest::ProgramPath(), P(""));
    EXPECT_EQ(program.Finish(), 0) << program.Output();
    EXPECT_EQ(enginetest::NamesBelow(P(c.folder)), c.names) << program.Output();
    const auto size = imtest::CommandOutput("identify -format %wx%h " + enginetest::Quote(P(c.folder + "/" + c.copy)));
    EXPECT_EQ(std::string(size.begin(), size.end()), "120x80");
  }
}

}  // namespace
