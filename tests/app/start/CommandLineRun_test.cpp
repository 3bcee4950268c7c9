// The command line in the main window made in the test process: what "run" skips and when
// its run starts, and the exported script, which run from its folder makes the same outputs
// as the window's run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QContextMenuEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/start/ActivationHooks.h"
#include "app/start/BatchFile.h"
#include "app/run/RunSummary.h"
#include "foundation/qt/MessageBoxes.h"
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

  // The profile the window's run starts from ("Web 100%"): JPEGs of 64 x 64 stretched.
  static void StretchedJpegs(foundation::TVorpexProfile& p) {
    p.FilenameMask = "%F_%N";
    p.Format = foundation::FM_Jpeg;
    p.Quality = 70;
    p.KeepQuality = false;
    p.Mode = foundation::RM_Stretch;
    p.OverwriteBehavior = foundation::OW_Overwrite;
  }
  void ExpectTheScriptMakesTheWindowsOutputs(const std::vector<std::string>& names, const std::string& expected,
                                             const std::function<void()>& exportScript,
                                             const enginetest::TProfileEdit& profile = StretchedJpegs,
                                             const std::function<void(TfrmMain&)>& editWindow = {},
                                             const std::string& undoInScript = {});
  // A profile that keeps the size and writes PNGs, so that pictures compare pixel for pixel.
  static void SameSizePngs(foundation::TVorpexProfile& p) {
    p.ResUnit = foundation::RU_Percent;
    p.Width = p.Height = 100;
    p.Format = foundation::FM_Png;
    p.OverwriteBehavior = foundation::OW_Overwrite;
  }
  // The options the export's question names as those the script cannot carry, one a line
  // between the line that says so and the blank line before the question.
  static std::vector<std::string> NamedAsNotCarried(const std::string& prompt) {
    std::vector<std::string> named;
    size_t at = prompt.find("its run goes without them:\n");
    if (at != std::string::npos) at = prompt.find('\n', at);
    for (size_t end; at != std::string::npos && (end = prompt.find('\n', at + 1)) != std::string::npos; at = end) {
      const std::string line = prompt.substr(at + 1, end - at - 1);
      if (line.empty()) break;
      named.push_back(line);
    }
    return named;
  }
  // The options page's check box clicked as a person clicks it, its tab shown first.
  static void ClickOption(TfrmMain& main, const char* name);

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

// The window's run over the files, then the export that exportScript makes into batch/ and
// the script run from its folder: the same outputs, byte for byte and pixel for pixel. With
// undoInScript (ImageMagick's operations) the script's run lacks what the window's run did:
// its pictures differ, and become the window's pictures through those operations.
void CommandLineRun::ExpectTheScriptMakesTheWindowsOutputs(const std::vector<std::string>& names,
                                                           const std::string& expected,
                                                           const std::function<void()>& exportScript,
                                                           const enginetest::TProfileEdit& profile,
                                                           const std::function<void(TfrmMain&)>& editWindow,
                                                           const std::string& undoInScript) {
  const auto files = fRun.MakeJpegs(names);
  ASSERT_TRUE(fRun.AddProfile("Web 100%", profile));
  Start({"-profile=Web 100%"}, false);
  if (editWindow) {
    editWindow(*fRun.Main);
    fRun.Main->Settings().AutoSaveProfile = 0;  // the changed profile goes unsaved, without a question
  }
  ASSERT_TRUE(fRun.Process(files));
  ASSERT_TRUE(fRun.WaitForEnd());
  ASSERT_TRUE(fPrompts.empty()) << fPrompts.front();
  fs::rename(P("out"), P("window"));
  fs::create_directories(P("out"));

  fs::create_directories(P("batch"));
  fRun.Main->BatchProgram = apptest::ProgramPath();
  exportScript();
  ASSERT_TRUE(fs::exists(P("batch/Go.sh")));
  ASSERT_TRUE(fs::exists(P("batch/Filelist.txt")));
  const auto scriptBytes = testsupport::ReadFileBytes(P("batch/Go.sh"));
  ASSERT_NE(std::string(scriptBytes.begin(), scriptBytes.end()).find(ShellQuote(apptest::ProgramPath())),
            std::string::npos);  // the program, never this test
  enginetest::TDriver script({}, {"QT_QPA_PLATFORM=offscreen"}, P("batch/Go.sh"), P("batch"));
  EXPECT_EQ(script.Finish(), 0) << script.Output();
  const std::string made = enginetest::NamesBelow(P("window"));
  EXPECT_EQ(made, expected);
  ASSERT_EQ(enginetest::NamesBelow(P("out")), made);
  const auto differingPixels = [](const std::string& a, const std::string& b) {
    const auto ae = imtest::CommandOutput("/usr/bin/compare -metric AE " + ShellQuote(a) + " " + ShellQuote(b) +
                                          " null: 2>&1");
    return std::string(ae.begin(), ae.end());
  };
  for (const auto& entry : fs::directory_iterator(P("window"))) {
    const std::string other = P("out/" + entry.path().filename().string());
    if (undoInScript.empty()) {
      EXPECT_EQ(fs::file_size(entry.path()), fs::file_size(other)) << other;
      EXPECT_EQ(differingPixels(entry.path().string(), other), "0") << other;
      continue;
    }
    EXPECT_NE(differingPixels(entry.path().string(), other), "0") << other;
    const std::string undone = P("undone.png");
    ASSERT_TRUE(imtest::Convert(ShellQuote(other) + " " + undoInScript + " " + ShellQuote(undone)));
    EXPECT_EQ(differingPixels(entry.path().string(), undone), "0") << other;
  }
}

void CommandLineRun::ClickOption(TfrmMain& main, const char* name) {
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  main.ShowPage(pgOptions);
  auto* box = main.findChild<QCheckBox*>(name);
  auto* tabs = main.findChild<QTabWidget*>("pcOptions");
  ASSERT_TRUE(box && tabs) << name;
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->widget(i)->isAncestorOf(box))
      QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
  for (QWidget* w = box->parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(box);
  ASSERT_TRUE(box->isVisible()) << name;
  const bool was = box->isChecked();
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  ASSERT_NE(box->isChecked(), was) << name;
}

TEST_F(CommandLineRun, TheExportedScriptMakesTheWindowsOutputs) {
  ExpectTheScriptMakesTheWindowsOutputs({"a.jpg", "b c.jpg", "it's $x.jpg"}, "a_1.jpg,b c_2.jpg,it's $x_3.jpg", [this] {
    fRun.Main->PickBatchFile = [this](const QString& caption) {
      EXPECT_EQ(caption, "Export Batch File");
      return P("batch/Go.sh");
    };
    fRun.Main->ExportBatchFile();
  });
}

// As a person exports: "Export Batch File" of the Process button's menu, the script's name
// chosen in the save dialog and Save clicked. Names with blanks, quotes,
// "$" and backquotes reach the script's run as they are.
TEST_F(CommandLineRun, ExportBatchFileThroughTheMenuAndTheSaveDialogWritesTheScriptAndTheList) {
  ExpectTheScriptMakesTheWindowsOutputs(
      {"a.jpg", "b c.jpg", "it's $x.jpg", "say \"hi\" `id` $(id).jpg"},
      "a_1.jpg,b c_2.jpg,it's $x_3.jpg,say _hi_ `id` $(id)_4.jpg", [this] {
        TfrmMain& main = *fRun.Main;
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        // The save dialog, whenever it shows: the script's name chosen and Save clicked.
        bool typed = false;
        QTimer driver;
        driver.setInterval(50);
        QObject::connect(&driver, &QTimer::timeout, [&] {
          for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible() && !typed) {
              auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
              if (!name) return;
              typed = true;
              EXPECT_EQ(name->text(), "Go.sh");  // proposed
              // The folder chosen, then Save clicked.
              dialog->selectFile(QString::fromStdString(P("batch/Go.sh")));
              if (auto* box = dialog->findChild<QDialogButtonBox*>())
                for (QAbstractButton* button : box->buttons())
                  if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
              if (dialog->isVisible())
                ADD_FAILURE() << "still open: " << name->text().toStdString() << " in "
                              << dialog->directory().absolutePath().toStdString();
            }
        });
        driver.start();
        foundation::TPrompter::Instance().SetAnswerer({});
        foundation::TPrompter::Instance().SetWindowsDrivenByTest(true);
        // Whatever happens, no window waits for ever: after 30 s every dialog is closed.
        QTimer::singleShot(30000, &main, [] {
          for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) dialog->reject();
        });
        QAction* exportItem = main.ProcessMenu()->actions().value(0);
        ASSERT_TRUE(exportItem != nullptr && exportItem->text() == "Export Batch File");
        exportItem->trigger();
        (void)QTest::qWaitFor([&] { return typed && fs::exists(P("batch/Filelist.txt")); });
        driver.stop();
        foundation::TPrompter::Instance().SetWindowsDrivenByTest(false);
        EXPECT_TRUE(typed);
        const std::string list = apptest::ReadText(P("batch/Filelist.txt"));
        EXPECT_NE(list.find("say \"hi\" `id` $(id).jpg\n"), std::string::npos) << list;
      });
}

// The profile's pictures turned a quarter clockwise in the window, the change not saved: the
// script carries the turn and makes the same turned pictures.
TEST_F(CommandLineRun, TheExportedScriptTurnsAsTheWindowsRunOfAChangedProfile) {
  ExpectTheScriptMakesTheWindowsOutputs(
      {"a.jpg", "b.jpg"}, "a.png,b.png",
      [this] {
        fRun.Main->PickBatchFile = [this](const QString&) { return P("batch/Go.sh"); };
        fRun.Main->ExportBatchFile();
        EXPECT_TRUE(fPrompts.empty()) << fPrompts.front();  // nothing it cannot carry
      },
      SameSizePngs, [](TfrmMain& main) { ClickOption(main, "ckRotate"); });
  for (const char* folder : {"window", "out"})
    EXPECT_EQ(enginetest::CommandText("identify -format '%w %h' " + enginetest::Quote(P(folder + std::string("/a.png")))),
              "80 120")
        << folder;
}

// Both flips ticked in the window over a profile without one: a switch adds one flip to the
// defaults the script's run starts from, so none carries the two. The export names exactly
// the two, and the script, exported on Yes, makes the window's pictures unflipped.
TEST_F(CommandLineRun, TheExportNamesBothFlipsThatTheScriptCannotCarry) {
  ExpectTheScriptMakesTheWindowsOutputs(
      {"a.jpg"}, "a.png",
      [this] {
        fRun.Main->PickBatchFile = [this](const QString&) { return P("batch/Go.sh"); };
        foundation::TPrompter::Instance().SetAnswerer([this](const foundation::TPrompt& prompt) {
          fPrompts.push_back(foundation::PromptText(prompt).toStdString());
          foundation::TPromptAnswer yes;
          yes.Id = foundation::IDYES;
          return yes;
        });
        fRun.Main->ExportBatchFile();
        ASSERT_EQ(fPrompts.size(), 1u);
        EXPECT_EQ(NamedAsNotCarried(fPrompts[0]),
                  (std::vector<std::string>{"Flip image horizontally", "Flip image vertically"}))
            << fPrompts[0];
      },
      SameSizePngs,
      [](TfrmMain& main) {
        ClickOption(main, "ckFlipHorizontal");
        ClickOption(main, "ckFlipVertical");
      },
      "-flip -flop");
}

// The vertical flip ticked in the window over a profile that flips horizontally: the switch
// adds the one flip the profile lacks, and the script makes the window's pictures unasked.
TEST_F(CommandLineRun, TheExportedScriptCarriesBothFlipsOverAProfileWithOne) {
  ExpectTheScriptMakesTheWindowsOutputs(
      {"a.jpg"}, "a.png",
      [this] {
        fRun.Main->PickBatchFile = [this](const QString&) { return P("batch/Go.sh"); };
        fRun.Main->ExportBatchFile();
        EXPECT_TRUE(fPrompts.empty()) << fPrompts.front();  // nothing it cannot carry
      },
      [](foundation::TVorpexProfile& p) {
        SameSizePngs(p);
        p.FlipImage = foundation::Flip_Horizontal;
      },
      [](TfrmMain& main) { ClickOption(main, "ckFlipVertical"); });
}

// An option no switch carries ("Improve gamma when resizing") is named before anything is
// written; the export goes on only on Yes.
TEST_F(CommandLineRun, TheExportNamesWhatTheScriptCannotCarryBeforeItWrites) {
  const auto files = fRun.MakeJpegs({"a.jpg"});
  ASSERT_TRUE(fRun.AddProfile("Web"));
  Start({"-profile=Web"}, false);
  fRun.Main->AddPaths(files);
  ClickOption(*fRun.Main, "ckFixGamma");
  fs::create_directories(P("batch"));
  int picked = 0;
  fRun.Main->PickBatchFile = [&](const QString&) {
    ++picked;
    return P("batch/Go.sh");
  };
  fRun.Main->ExportBatchFile();
  ASSERT_EQ(fPrompts.size(), 1u);
  EXPECT_NE(fPrompts[0].find("Improve gamma when resizing"), std::string::npos) << fPrompts[0];
  EXPECT_EQ(fPrompts[0].find("Rotate"), std::string::npos) << fPrompts[0];
  EXPECT_EQ(picked, 0);
  EXPECT_FALSE(fs::exists(P("batch/Go.sh")));

  foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) {
    foundation::TPromptAnswer yes;
    yes.Id = foundation::IDYES;
    return yes;
  });
  fRun.Main->ExportBatchFile();
  EXPECT_EQ(picked, 1);
  EXPECT_TRUE(fs::exists(P("batch/Go.sh")));
}

// How far apart two pictures are: ImageMagick's normalised root-mean-square difference.
double Difference(const std::string& a, const std::string& b) {
  const auto out = imtest::CommandOutput("/usr/bin/compare -metric RMSE " + ShellQuote(a) + " " + ShellQuote(b) +
                                         " null: 2>&1");
  const std::string text(out.begin(), out.end());
  const size_t open = text.find('(');
  return open == std::string::npos ? 1.0 : std::atof(text.c_str() + open + 1);
}

// "90° clockwise" chosen in the window turns as ImageMagick's "-rotate 90" does; the command
// line's angle turns counter-clockwise when positive, as its "-rotate -90".
TEST_F(CommandLineRun, AQuarterTurnGoesTheWayItsNameSays) {
  fs::create_directories(P("in"));
  const std::string source = P("in/r.png"), clockwise = P("clockwise.png"), counter = P("counter.png");
  // Red on the left, blue on the right: a quarter turn clockwise puts the red on top.
  ASSERT_TRUE(imtest::Convert("-size 30x30 xc:red -size 30x30 xc:blue +append " + ShellQuote(source)));
  ASSERT_TRUE(imtest::Convert(ShellQuote(source) + " -rotate 90 " + ShellQuote(clockwise)));
  ASSERT_TRUE(imtest::Convert(ShellQuote(source) + " -rotate -90 " + ShellQuote(counter)));
  ASSERT_GT(Difference(clockwise, counter), 0.5);
  ASSERT_TRUE(fRun.AddProfile("Same size", SameSizePngs));

  // The window: the options page's "Rotate image" clicked; its first kind is chosen.
  Start({"-profile=Same size"}, false);
  TfrmMain& main = *fRun.Main;
  ClickOption(main, "ckRotate");
  ASSERT_TRUE(main.findChild<QCheckBox*>("ckRotate")->isChecked());
  EXPECT_EQ(main.findChild<QComboBox*>("cbRotateKind")->currentText(), "90° clockwise");
  main.Settings().AutoSaveProfile = 0;  // the changed profile goes unsaved, without a question
  ASSERT_TRUE(fRun.Process({source}));
  ASSERT_TRUE(fRun.WaitForEnd());
  ASSERT_TRUE(fs::exists(P("out/r.png")));
  EXPECT_LT(Difference(P("out/r.png"), clockwise), 0.05);

  // The command line: a positive angle.
  fs::remove(P("out/r.png"));
  Start({"-profile=Same size", "-rotate=90", "-run", source}, false);
  ASSERT_TRUE(apptest::SpinUntil([&] { return fRun.Main->PicVorpex() || !fRun.Main->TargetFiles().empty(); }));
  ASSERT_TRUE(fRun.WaitForEnd());
  ASSERT_TRUE(fs::exists(P("out/r.png")));
  EXPECT_LT(Difference(P("out/r.png"), counter), 0.05);
}

// "-w -h -run" without a profile: the run's options start from their defaults (the copy mask
// and the destination among them), not from the last profile shown, which the recent list
// puts first.
TEST_F(CommandLineRun, ASizeAndRunWithoutAProfileNameTheOutputWithTheDefaultMask) {
  const auto files = fRun.MakeJpegs({"photo.jpg"});
  ASSERT_TRUE(fRun.AddProfile("E-mail", [](foundation::TVorpexProfile& p) { p.FilenameMask = "%F (E-mail)"; }));
  fRun.Close();
  fRun.Main = std::make_unique<TfrmMain>(TCommandLine({files[0], "-w=30", "-h=20", "-run"}));
  fRun.Progress = std::make_unique<TfrmProgress>();
  fRun.Main->SetProgressWindow(fRun.Progress.get());
  foundation::TVorpexSettings& settings = fRun.Main->Settings();
  settings.TutorialPrompt = false;
  settings.ShowRecentProfiles = true;
  settings.RecentProfile1 = settings.ProfileStr = "E-mail";
  fRun.Main->FillProfileList();
  fRun.Main->AppEventsActivate();
  ASSERT_TRUE(apptest::SpinUntil([&] { return fRun.Main->PicVorpex() || !fRun.Main->TargetFiles().empty(); }));
  ASSERT_TRUE(fRun.WaitForEnd());
  // Not the recent profile's destination either: beside the source, as for a new user.
  EXPECT_EQ(enginetest::NamesBelow(P("out")), "");
  EXPECT_EQ(enginetest::NamesBelow(P("in")), "photo (Copy).jpg,photo.jpg");
  const auto size = imtest::CommandOutput("/usr/bin/identify -format '%w %h' " + ShellQuote(P("in/photo (Copy).jpg")));
  EXPECT_EQ(std::string(size.begin(), size.end()), "30 20");
}

// A folder named on the command line with "-subfolders" is added as "Folder..." adds it: with
// the folder structure recreated, the outputs go below the folder's own name.
TEST_F(CommandLineRun, AFolderOnTheCommandLineLeadsTheRecreatedStructure) {
  fs::create_directories(P("Photos/A"));
  ASSERT_TRUE(imtest::Convert("-size 40x30 plasma:fractal " + ShellQuote(P("Photos/x.jpg"))));
  fs::copy_file(P("Photos/x.jpg"), P("Photos/A/snow.jpg"));
  ASSERT_TRUE(fRun.AddProfile("Web"));
  fRun.Close();
  fRun.Main = std::make_unique<TfrmMain>(TCommandLine({P("Photos"), "-subfolders", "-profile=Web", "-run"}));
  fRun.Progress = std::make_unique<TfrmProgress>();
  fRun.Main->SetProgressWindow(fRun.Progress.get());
  fRun.Main->Settings().TutorialPrompt = false;
  fRun.Main->Settings().RecreateFolderStruct = true;
  fRun.Main->AppEventsActivate();
  ASSERT_TRUE(apptest::SpinUntil([&] { return fRun.Main->PicVorpex() || !fRun.Main->TargetFiles().empty(); }));
  ASSERT_TRUE(fRun.WaitForEnd());
  EXPECT_EQ(enginetest::NamesBelow(P("out")), "Photos/A/snow.jpg,Photos/x.jpg");
}

// Folders and files named together on the command line with the folder structure recreated
// give the outputs that the same added through the window's buttons give, one after another.
TEST_F(CommandLineRun, PathsOfTheCommandLineRecreateTheTreeAsTheWindowsButtonsDo) {
  for (const char* file : {"Photos/A/x.jpg", "Photos/A/sub/y.jpg", "Photos/B/z.jpg", "Other/w.jpg"}) {
    fs::create_directories(fs::path(P(file)).parent_path());
    ASSERT_TRUE(imtest::Convert("-size 40x30 xc:orange " + ShellQuote(P(file))));
  }
  ASSERT_TRUE(fRun.AddProfile("Web"));
  // The tree below the common folder of the sources, each added folder's name in it.
  const struct {
    const char* Name;
    std::vector<std::string> Paths;
    std::string Outputs;
  } cases[] = {
      {"two folders side by side", {"Photos/A", "Photos/B"}, "A/sub/y.jpg,A/x.jpg,B/z.jpg"},
      {"a folder and a file from elsewhere", {"Photos/A", "Other/w.jpg"},
       "Other/w.jpg,Photos/A/sub/y.jpg,Photos/A/x.jpg"},
      {"a file and a folder", {"Other/w.jpg", "Photos/B"}, "Other/w.jpg,Photos/B/z.jpg"},
      {"two folders apart", {"Photos/A/sub", "Other"}, "Other/w.jpg,Photos/A/sub/y.jpg"},
  };
  const auto settings = [](TfrmMain& main) {
    main.Settings().TutorialPrompt = false;
    main.Settings().RecreateFolderStruct = true;
    main.Settings().IncludeSubfolders = true;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> params = {"-subfolders", "-profile=Web", "-run"};
    for (const std::string& path : c.Paths) params.push_back(P(path));
    fs::remove_all(P("out"));
    fs::create_directories(P("out"));
    fRun.Close();
    fRun.Main = std::make_unique<TfrmMain>(TCommandLine(params));
    fRun.Progress = std::make_unique<TfrmProgress>();
    fRun.Main->SetProgressWindow(fRun.Progress.get());
    settings(*fRun.Main);
    fRun.Main->AppEventsActivate();
    ASSERT_TRUE(apptest::SpinUntil([&] { return fRun.Main->PicVorpex() || !fRun.Main->TargetFiles().empty(); }));
    ASSERT_TRUE(fRun.WaitForEnd());
    const std::string commandLine = enginetest::NamesBelow(P("out"));

    fs::remove_all(P("out"));
    fs::create_directories(P("out"));
    Start({"-profile=Web"}, false);
    TfrmMain& main = *fRun.Main;
    settings(main);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    for (const std::string& path : c.Paths) {
      const bool folder = fs::is_directory(P(path));
      main.PickFolder = [&] { return P(path); };
      main.PickFiles = [&](const QString&) { return std::vector<std::string>{P(path)}; };
      auto* button = main.findChild<QPushButton*>(folder ? "btAddFolder" : "btAddFiles");
      ASSERT_NE(button, nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
    }
    main.ShowPage(pgOptions);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.ProcessButton()->isEnabled(); }));
    QTest::mouseClick(main.ProcessButton(), Qt::LeftButton);
    ASSERT_NE(main.PicVorpex(), nullptr);
    ASSERT_TRUE(fRun.WaitForEnd());
    EXPECT_EQ(commandLine, c.Outputs);
    EXPECT_EQ(enginetest::NamesBelow(P("out")), c.Outputs);
  }
  EXPECT_TRUE(fPrompts.empty()) << fPrompts.front();
}

}  // namespace
