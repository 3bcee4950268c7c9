// The program's entry run in this process with a fresh user: the memory check (79 MB ends
// before any window, 80 MB starts), the user's DebugInfo winning over the machine's, the
// migration of the previous version's settings and profiles, the hand-over receiver's
// answers before the first activation, after it and while a worker exists.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/start/Entry.h"
#include "app/start/HandOver.h"
#include "app/run/RunSummary.h"
#include "app/mainwindow/MainForm.h"
#include "engine/PicVorpex.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/qt/Prompter.h"
#include "imageio/drivers/WebPBinding.h"
#include "platform/Registry.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;

// Fixture whose scratch folders, recorded prompts and window count live for one test. A test may
// call Run several times: later runs then see the files and settings earlier ones left, and
// fPrompts and fWindows keep adding up unless the test clears them.
class Entry : public ::testing::Test {
 protected:
  // Each prompt's text is recorded in the order shown and gets a default-constructed answer, so no
  // test depends on a person replying.
  void SetUp() override {
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(prompt.Content.toStdString());
      return foundation::TPromptAnswer{};
    });
  }
  // The prompter is a process-wide instance and the answerer captures this fixture, so it must be
  // removed before the fixture is destroyed.
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }

  // Runs the program here; onMain (when given) acts once the windows exist.
  int Run(const std::vector<std::string>& params, int64_t megabytes,
          std::function<void(TfrmMain&)> onMain = {}) {
    TEntryServices services;
    // The program is given bytes: 79 becomes 82,837,504, just under the limit, and 80 becomes
    // 83,886,080, which is enough. The multiplication is done in 64 bits.
    services.AvailableMemory = [megabytes] { return megabytes * 1024 * 1024; };
    services.OnMainWindow = [&, onMain](TfrmMain& main) {
      ++fWindows;
      if (onMain) onMain(main);
    };
    return TarnowellMain(params, services);
  }
  // Closes the window once its first activation is done, after check ran.
  static std::function<void(TfrmMain&)> CloseAfterActivation(std::function<void(TfrmMain&)> check = {}) {
    // The check is captured by value because the returned function runs long after this parameter
    // is gone.
    return [check](TfrmMain& main) {
      // The window owns the timer, so the timer dies with it and cannot fire on a destroyed
      // window.
      auto* poll = new QTimer(&main);
      QObject::connect(poll, &QTimer::timeout, &main, [&main, poll, check] {
        if (!main.AppEventsDone()) return;
        // Stopping first keeps a later tick from running the check or the close a second time,
        // should either of them process events.
        poll->stop();
        if (check) check(main);
        main.close();
      });
      poll->start(5);
    };
  }
  std::string UserAppData() const { return fXdg.AppDataFolder(); }

  testsupport::ScratchXdg fXdg;
  std::vector<std::string> fPrompts;
  int fWindows = 0;
};

TEST_F(Entry, BelowEightyMegabytesTheProgramEndsWithItsMessageBeforeAnyWindow) {
  const std::string message =
      "Tarnowell requires at least 80 MB of memory. Try closing other applications to free memory.";
  // The same lack of memory ends with a different exit code depending on whether -run was asked
  // for.
  EXPECT_EQ(Run({"-run"}, 79), kExitRunFailed);
  EXPECT_EQ(Run({}, 79), kExitClean);
  EXPECT_EQ(Run({}, 0), kExitClean);  // memory that cannot be read counts as too little
  EXPECT_EQ(fPrompts, std::vector<std::string>(3, message));
  EXPECT_EQ(fWindows, 0);
  fPrompts.clear();
  EXPECT_EQ(Run({"-run", "-profile=Nope"}, 80), kExitRunFailed);
  // The count is still that of the whole test, so 1 also confirms that the three earlier runs
  // opened none.
  EXPECT_EQ(fWindows, 1);
  // The window closes as a user would close it: no run was started, but without a tutorial
  // address (the default build's) no tutorial is offered.
  EXPECT_EQ(fPrompts, (std::vector<std::string>{"Invalid parameter or value:\nprofile=Nope"}));
}

TEST_F(Entry, WebPIsBoundWhileTheProgramRunsAndFreedWhenItEnds) {
  bool boundInWindow = false;
  // The binding has to be sampled from inside the window's callback, since it is gone again by the
  // time Run returns.
  EXPECT_EQ(Run({}, 80, CloseAfterActivation([&](TfrmMain&) { boundInWindow = imageio::LibWebPAvailable(); })),
            kExitClean);
  EXPECT_TRUE(boundInWindow) << "the system's libwebp.so.7 is needed";
  EXPECT_FALSE(imageio::LibWebPAvailable());
}

TEST_F(Entry, TheUsersDebugInfoWinsOverTheMachines) {
  std::filesystem::create_directories(fXdg.MachineHiveFolder());
  std::ofstream(fXdg.MachineHiveFolder() + "/machine.reg")
      << "[Software\\Pemberlake\\Tarnowell\\5.0]\n\"DebugInfo\"=dword:00000001\n";
  // The user has no value of their own yet, so the machine's 1 decides.
  Run({}, 80, CloseAfterActivation());
  EXPECT_TRUE(foundation::DebugInfo);
  platform::TRegistry user;
  ASSERT_TRUE(user.OpenKey(foundation::kRegistrySettingsKey, true));
  // The user's 0 contradicts the machine's 1, which stays in place; a false result can then only
  // come from the user's value taking precedence.
  user.WriteInteger("DebugInfo", 0);
  Run({}, 80, CloseAfterActivation());
  EXPECT_FALSE(foundation::DebugInfo);
}

// A start removes the crash logs that killed sessions left behind once they are 30 days old, before
// the window is even used; younger ones and the main log stay.
TEST_F(Entry, AStartDeletesCrashLogsThirtyDaysOld) {
  namespace fs = std::filesystem;
  fs::create_directories(UserAppData());
  const auto make = [&](const std::string& name, int days) {
    const std::string path = UserAppData() + "/" + name;
    // The temporary stream closes at the end of this statement. If it were still open when the
    // time is set below, its later flush would make the file look new.
    std::ofstream(path) << "x";
    // The extra minute puts the file clearly on one side of the limit: 30 days and a minute is due
    // for deletion, 29 days and a minute is not.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days) - std::chrono::minutes(1));
    return path;
  };
  const std::string old = make("Tarnowell_crash_PID4242.log", 30);
  // The upper-case name checks that crash logs are recognised whatever their case.
  const std::string older = make("TARNOWELL_CRASH_PID4241.log", 45);
  const std::string recent = make("Tarnowell_crash_PID4243.log", 29);
  // As old as the oldest crash log, so only its name can be what spares it.
  const std::string mainLog = make("Tarnowell.log", 45);
  std::vector<std::string> left;
  EXPECT_EQ(Run({}, 80,
                [&](TfrmMain& main) {
                  // The files are looked up as soon as the window exists, before its first
                  // activation, so a deletion that came later would leave them in the list.
                  for (const std::string& path : {old, older, recent, mainLog})
                    if (fs::exists(path)) left.push_back(fs::path(path).filename().string());
                  // This callback replaces the usual one, so it has to arrange the closing itself
                  // or the run would not end.
                  CloseAfterActivation()(main);
                }),
            kExitClean);
  EXPECT_EQ(left, (std::vector<std::string>{"Tarnowell_crash_PID4243.log", "Tarnowell.log"}));
}

TEST_F(Entry, ThePreviousVersionsSettingsAndProfilesAreMigrated) {
  platform::TRegistry old;
  ASSERT_TRUE(old.OpenKey(foundation::kOldSettingsKey, true));
  old.WriteString("ProfileStr", "Old Web");
  std::filesystem::create_directories(UserAppData());
  std::ofstream(UserAppData() + "/vorpex4_profiles.ini") << "[Old Web]\r\nWidth=640\r\nHeight=480\r\n";
  std::string chosen;
  int width = 0;
  EXPECT_EQ(Run({}, 80, CloseAfterActivation([&](TfrmMain& main) {
              // Without a profile the values fall back to an empty name and width 0, so a failed
              // migration shows as a mismatch and not as a null dereference.
              chosen = main.CurrentProfile() ? main.CurrentProfile()->DisplayName() : "";
              width = main.CurrentProfile() ? main.CurrentProfile()->Width : 0;
            })),
            kExitClean);
  EXPECT_EQ(chosen, "Old Web");
  EXPECT_EQ(width, 640);
  EXPECT_TRUE(std::filesystem::exists(UserAppData() + "/vorpex5_profiles.ini"));
  // Read from the current version's key, whereas the test wrote the value only to the old one.
  EXPECT_EQ(foundation::ReadRegString(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, "ProfileStr", true, ""),
            "Old Web");
}

TEST_F(Entry, TheReceiverKeepsPathsUntilTheFirstActivationAndAnswersBusyDuringARun) {
  if (const std::string why = apptest::WhyProgramCannotRun(); !why.empty()) TW_SKIP_MISSING(why);
  const std::string in = fXdg.Dir().File("in"), out = fXdg.Dir().File("out");
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    ASSERT_TRUE(imtest::Convert("-size 300x200 xc:green " + enginetest::Quote(in + "/" + name)));
  std::filesystem::create_directories(UserAppData());
  ASSERT_TRUE(enginetest::WriteProfile(UserAppData() + "/vorpex5_profiles.ini", "Web", out, "%F",
                                       [](foundation::TVorpexProfile& p) { p.Width = p.Height = 64; }));
  // This picture lies outside the input folder, so it can enter the list only through the
  // hand-over.
  const std::string early = fXdg.Dir().File("early.jpg");
  ASSERT_TRUE(imtest::Convert("-size 30x20 xc:red " + enginetest::Quote(early)));
  int beforeActivation = 0, duringRun = 0;
  std::vector<std::string> listed;
  const int code = Run({in, "-profile=Web", "-run", "-autoclose"}, 80, [&](TfrmMain& main) {
    // Handed over while the window exists but has not been activated, so the receiver must keep
    // the path until the file list is built.
    beforeActivation = main.WMCopyData(early);
    auto* poll = new QTimer(&main);
    QObject::connect(poll, &QTimer::timeout, &main, [&, poll] {
      // The worker exists only while a run is going on, so its presence marks the moment to test
      // the busy answer.
      if (!main.PicVorpex()) return;
      poll->stop();
      listed = main.ImageFiles();
      duringRun = main.WMCopyData(fXdg.Dir().File("late.jpg"));
    });
    // An interval of 0 polls on every pass of the event loop, to catch the short run of four small
    // pictures before it ends.
    poll->start(0);
  });
  EXPECT_EQ(code, kExitClean);
  EXPECT_EQ(beforeActivation, kHandOverTaken);
  EXPECT_EQ(duringRun, kHandOverBusy);
  // The path kept from before the activation comes first, followed by the folder's files.
  EXPECT_EQ(listed, (std::vector<std::string>{early, in + "/a.jpg", in + "/b.jpg", in + "/c.jpg"}));
  EXPECT_EQ(enginetest::NamesBelow(out), "a.jpg,b.jpg,c.jpg,early.jpg");
}

}  // namespace
