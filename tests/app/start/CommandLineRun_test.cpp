// The command line in the main window made in the test process: what "run" skips and when
// its run starts, and the exported script, which run from its folder makes the same outputs
// as the window's run.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <filesystem>

#include "app/start/ActivationHooks.h"
#include "app/start/BatchFile.h"
#include "app/run/RunSummary.h"
#include "tests/app/RunWindows.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace app;
namespace fs = std::filesystem;

class CommandLineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = apptest::WhyProgramCannotRun(); !why.empty()) TW_SKIP_MISSING(why);
    foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
      fPrompts.push_back(foundation::PromptText(prompt).toStdString());
      return foundation::TPromptAnswer{};
    });
    TActivationHooks hooks;
    hooks.ShowStartHints = [this] { fCalls.push_back("hints"); };
    hooks.CheckUpdate = [this] { fCalls.push_back("update"); };
    SetActivationHooks(std::move(hooks));
  }
  void TearDown() override {
    fRun.Close();
    SetActivationHooks({});
    foundation::TPrompter::Instance().SetAnswerer({});
  }
  std::string P(const std::string& name) const { return fRun.P(name); }
  // The windows with this command line, activated with the setting FirstRun as given.
  void Start(const std::vector<std::string>& params, bool firstRun) {
    fRun.Close();
    fRun.Main = std::make_unique<TfrmMain>(TCommandLine(params));
    fRun.Progress = std::make_unique<TfrmProgress>();
    fRun.Main->SetProgressWindow(fRun.Progress.get());
    fRun.Main->Settings().TutorialPrompt = false;
    fRun.Main->Settings().FirstRun = firstRun;
    fRun.Main->AppEventsActivate();
  }

  apptest::TRunWindows fRun;
  std::vector<std::string> fPrompts, fCalls;
};

TEST_F(CommandLineRun, RunSkipsTheHintsAndTheUpdateCheckAndStartsAfterTheActivation) {
  const auto files = fRun.MakeJpegs({"a.jpg"});
  ASSERT_TRUE(fRun.AddProfile("Web"));
  Start({"-profile=Web"}, true);
  Start({"-profile=Web"}, false);
  EXPECT_EQ(fCalls, (std::vector<std::string>{"hints", "update"}));
  fCalls.clear();
  QElapsedTimer clock;
  clock.start();
  Start({"-profile=Web", "-run", files[0]}, true);
  EXPECT_EQ(fRun.Main->PicVorpex(), nullptr);
  ASSERT_TRUE(apptest::SpinUntil([&] { return fRun.Main->PicVorpex() || !fRun.Main->TargetFiles().empty(); }));
  EXPECT_GE(clock.elapsed(), 200);
  ASSERT_TRUE(fRun.WaitForEnd());
  EXPECT_EQ(enginetest::NamesBelow(P("out")), "a.jpg");
  EXPECT_TRUE(fCalls.empty());
  EXPECT_TRUE(fPrompts.empty()) << fPrompts.front();
  EXPECT_EQ(fRun.Main->LaunchType(), "CommandLine");
}

// "-action=zip" or "-action=pdf" with "-dest": the archive or document goes into the folder
// under its usual name, or is the file named; nothing is written beside the sources.
TEST_F(CommandLineRun, AZipOrPdfRunWritesIntoTheDestinationGiven) {
  const auto files = fRun.MakeJpegs({"a.jpg", "b.jpg"});
  ASSERT_TRUE(fRun.AddProfile("Web"));
  const std::string target = P("target");
  fs::create_directories(target);
  const struct {
    std::vector<std::string> Switches;
    std::string Written;
  } cases[] = {
      {{"-action=zip", "-dest=" + target}, "Resized Images.zip"},
      {{"-action=pdf", "-dest=" + target}, "Output.pdf"},
      {{"-action=zip", "-dest=" + target + "/run.zip"}, "run.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    fs::remove_all(target);
    fs::create_directories(target);
    std::vector<std::string> params = {"-profile=Web", "-run"};
    params.insert(params.end(), c.Switches.begin(), c.Switches.end());
    params.insert(params.end(), files.begin(), files.end());
    Start(params, false);
    ASSERT_TRUE(apptest::SpinUntil([&] { return fRun.Main->PicVorpex() || !fRun.Main->TargetFiles().empty(); }));
    ASSERT_TRUE(fRun.WaitForEnd());
    EXPECT_EQ(enginetest::NamesBelow(target), c.Written);
    EXPECT_EQ(enginetest::NamesBelow(P("in")), "a.jpg,b.jpg");
    EXPECT_EQ(fRun.Main->ExitCode(), 0);
  }
}

// The exit code of a command line that cannot be carried out, decided in this process: it needs
// no picture, so it guards the code whatever tools the machine has.
TEST(CommandLineExit, ARefusedCommandLineEndsWithThreeAndAValidOneWithZero) {
  foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  struct TCase {
    std::vector<std::string> Params;
    int ExitCode;
  };
  apptest::TRunWindows run;
  const std::vector<TCase> cases = {
      {{"-mode=foo"}, kExitRunFailed},
      {{"-run", "-rotate=abc"}, kExitRunFailed},
      {{"-fl=" + run.P("none.txt")}, kExitRunFailed},
      {{"-WmFile=" + run.P("none.png")}, kExitRunFailed},
      {{"-mode=crop"}, kExitClean},
  };
  for (const TCase& c : cases) {
    run.Close();
    run.Main = std::make_unique<TfrmMain>(TCommandLine(c.Params));
    run.Progress = std::make_unique<TfrmProgress>();
    run.Main->SetProgressWindow(run.Progress.get());
    run.Main->Settings().TutorialPrompt = false;
    run.Main->AppEventsActivate();
    EXPECT_EQ(run.Main->ExitCode(), c.ExitCode) << c.Params.back();
  }
  run.Close();
  foundation::TPrompter::Instance().SetAnswerer({});
}

TEST_F(CommandLineRun, TheExportedScriptMakesTheWindowsOutputs) {
  const auto files = fRun.MakeJpegs({"a.jpg", "b c.jpg", "it's $x.jpg"});
  ASSERT_TRUE(fRun.AddProfile("Web 100%", [](foundation::TVorpexProfile& p) {
    p.FilenameMask = "%F_%N";
    p.Format = foundation::FM_Jpeg;
    p.Quality = 70;
    p.KeepQuality = false;
    p.Mode = foundation::RM_Stretch;
    p.OverwriteBehavior = foundation::OW_Overwrite;
  }));
  Start({"-profile=Web 100%"}, false);
  ASSERT_TRUE(fRun.Process(files));
  ASSERT_TRUE(fRun.WaitForEnd());
  ASSERT_TRUE(fPrompts.empty()) << fPrompts.front();
  fs::rename(P("out"), P("window"));
  fs::create_directories(P("out"));

  fs::create_directories(P("batch"));
  fRun.Main->PickBatchFile = [this](const QString& caption) {
    EXPECT_EQ(caption, "Export Batch File");
    return P("batch/Go.sh");
  };
  fRun.Main->BatchProgram = apptest::ProgramPath();
  fRun.Main->ExportBatchFile();
  ASSERT_TRUE(fs::exists(P("batch/Filelist.txt")));
  const auto scriptBytes = testsupport::ReadFileBytes(P("batch/Go.sh"));
  ASSERT_NE(std::string(scriptBytes.begin(), scriptBytes.end()).find(ShellQuote(apptest::ProgramPath())),
            std::string::npos);  // the program, never this test
  enginetest::TDriver script({}, {"QT_QPA_PLATFORM=offscreen"}, P("batch/Go.sh"), P("batch"));
  EXPECT_EQ(script.Finish(), 0) << script.Output();
  const std::string names = enginetest::NamesBelow(P("window"));
  EXPECT_EQ(names, "a_1.jpg,b c_2.jpg,it's $x_3.jpg");
  ASSERT_EQ(enginetest::NamesBelow(P("out")), names);
  for (const auto& entry : fs::directory_iterator(P("window"))) {
    const std::string other = P("out/" + entry.path().filename().string());
    EXPECT_EQ(fs::file_size(entry.path()), fs::file_size(other)) << other;
    const auto ae = imtest::CommandOutput("/usr/bin/compare -metric AE " + ShellQuote(entry.path().string()) + " " +
                                          ShellQuote(other) + " null: 2>&1");
    EXPECT_EQ(std::string(ae.begin(), ae.end()), "0") << other;
  }
}

}  // namespace
