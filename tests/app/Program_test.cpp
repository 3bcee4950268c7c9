// The built program run headless with a fresh user: command-line runs over folders, an
// unknown profile, a question nobody can answer, the single instance with its hand-over,
// a socket left by a killed instance, a runtime folder another user could have made, and the
// private mutex.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/start/Entry.h"
#include "app/start/InstanceLink.h"
#include "app/mainwindow/MainForm.h"
#include "app/start/HandOver.h"
#include "app/run/RunSummary.h"
#include "platform/NamedMutex.h"
#include "platform/Spawn.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/imageio/DngBytes.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"
#include "foundation/ini/IniDocument.h"
#include "foundation/profiles/VorpexSettings.h"
#include "imageio/system/PxCameraRaw.h"

namespace {

using namespace app;
namespace fs = std::filesystem;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = apptest::WhyProgramCannotRun(); !why.empty()) TW_SKIP_MISSING(why);
    fs::create_directories(UserAppData());
  }
  std::string UserAppData() const { return fXdg.AppDataFolder(); }
  std::string P(const std::string& name) const { return fXdg.Dir().File(name); }
  // JPEGs of 120 x 80 pixels in the folder.
  void MakeJpegs(const std::string& folder, const std::vector<std::string>& names) {
    fs::create_directories(folder);
    for (const std::string& name : names)
      ASSERT_TRUE(imtest::Convert("-size 120x80 xc:orange " + enginetest::Quote(folder + "/" + name)));
  }
  // A profile of JPEGs of at most 64 x 64 pixels into out/ (made), unless edit says otherwise.
  void AddProfile(const std::string& name, const enginetest::TProfileEdit& edit = {}) {
    fs::create_directories(P("out"));
    ASSERT_TRUE(enginetest::WriteProfile(UserAppData() + "/vorpex5_profiles.ini", name, P("out"), "%F",
                                         [&](foundation::TVorpexProfile& p) {
                                           p.Width = 64;
                                           p.Height = 64;
                                           if (edit) edit(p);
                                         }));
  }
  enginetest::TDriverRun RunProgram(const std::vector<std::string>& args, const std::string& folder = {}) {
    enginetest::TDriver driver(args, {"QT_QPA_PLATFORM=offscreen"}, apptest::ProgramPath(), folder);
    enginetest::TDriverRun run;
    run.ExitCode = driver.Finish();
    run.Output = driver.Output();
    return run;
  }

  testsupport::ScratchXdg fXdg;
};

TEST_F(Program, RunsTheFoldersOfTheCommandLineWhereverTheSwitchesStand) {
  MakeJpegs(P("in"), {"a.jpg", "b.jpg"});
  MakeJpegs(P("more"), {"c.jpg"});
  AddProfile("Web");
  const auto first = RunProgram({P("in") + "/", "-profile=Web", "-run", "-autoclose"});
  EXPECT_EQ(first.ExitCode, 0) << first.Output;
  EXPECT_TRUE(first.Has("2 images processed in ")) << first.Output;
  EXPECT_EQ(enginetest::NamesBelow(P("out")), "a.jpg,b.jpg");
  fs::remove_all(P("out"));
  fs::create_directories(P("out"));
  const auto both = RunProgram({"-run", "-autoclose", "-profile=Web", P("in"), P("more")});
  EXPECT_EQ(both.ExitCode, 0) << both.Output;
  EXPECT_TRUE(both.Has("3 images processed in ")) << both.Output;
  EXPECT_EQ(enginetest::NamesBelow(P("out")), "a.jpg,b.jpg,c.jpg");
}

TEST_F(Program, AnUnknownProfileIsAnInvalidParameter) {
  MakeJpegs(P("in"), {"a.jpg"});
  const auto run = RunProgram({P("in"), "-profile=Nope", "-run"});
  EXPECT_EQ(run.ExitCode, kExitRunFailed);
  EXPECT_TRUE(run.Has("Invalid parameter or value:\nprofile=Nope")) << run.Output;
  EXPECT_FALSE(fs::exists(P("out")));
}

TEST_F(Program, AQuestionWithoutAPersonGoesToStderrAndEndsTheRun) {
  MakeJpegs(P("in"), {"a.jpg"});
  MakeJpegs(P("out"), {"a.jpg"});
  AddProfile("Ask", [](foundation::TVorpexProfile& p) { p.OverwriteBehavior = foundation::OW_Prompt; });
  const auto before = testsupport::ReadFileBytes(P("out/a.jpg"));
  const auto run = RunProgram({P("in"), "-profile=Ask", "-run"});
  EXPECT_EQ(run.ExitCode, kExitRunFailed) << run.Output;
  EXPECT_TRUE(run.Has("There is already a file with the same name in this location.")) << run.Output;
  EXPECT_TRUE(run.Has("answered cancel")) << run.Output;
  EXPECT_EQ(testsupport::ReadFileBytes(P("out/a.jpg")), before);
}

TEST_F(Program, APrivateMutexThatIsTakenEndsTheProgramAtOnce) {
  platform::TNamedMutex held;
  ASSERT_EQ(held.Create("j1"), platform::TNamedMutex::TOutcome::Created);
  MakeJpegs(P("in"), {"a.jpg"});
  AddProfile("Web");
  const auto run = RunProgram({P("in"), "-profile=Web", "-run", "-mutex=j1"});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_FALSE(run.Has("processed")) << run.Output;
  EXPECT_TRUE(fs::is_empty(P("out")));
}

TEST_F(Program, ARunRefusedBecauseItsFolderIsMissingEndsWithThree) {
  MakeJpegs(P("in"), {"a.jpg"});
  AddProfile("Web");
  fs::remove_all(P("out"));
  const auto run = RunProgram({P("in") + "/", "-profile=Web", "-run"});
  EXPECT_EQ(run.ExitCode, kExitRunFailed) << run.Output;
  EXPECT_TRUE(run.Has("The specified folder does not exist. Do you want to create it?")) << run.Output;
  EXPECT_TRUE(run.Has("answered cancel")) << run.Output;
  EXPECT_FALSE(run.Has("processed")) << run.Output;
  EXPECT_FALSE(fs::exists(P("out")));
}

// "identify"'s width x height and JPEG quality of the file.
std::string SizeAndQuality(const std::string& file) {
  const auto out = imtest::CommandOutput("/usr/bin/identify -format '%wx%h %Q' " + enginetest::Quote(file));
  return std::string(out.begin(), out.end());
}

TEST_F(Program, SwitchesAloneRunWithoutAskingAndLeaveTheProfilesFileAsItWas) {
  MakeJpegs(P("in"), {"a.jpg"});
  AddProfile("Web");
  const std::string profiles = UserAppData() + "/vorpex5_profiles.ini";
  // A first start merges the stock profiles beside the program into the user's file; the runs
  // after it leave the file as it is.
  ASSERT_EQ(RunProgram({"-run", "-autoclose", "-w=10", "-h=10", "-dest=" + P("first"), "-ForceDest", "in/a.jpg"},
                       fXdg.Dir().Path().string())
                .ExitCode,
            0);
  const auto before = testsupport::ReadFileBytes(profiles);
  const auto run = RunProgram({"-run", "-autoclose", "-w=800", "-h=600", "-mode=stretch", "-format=jpg",
                               "-quality=85", "-dest=made", "-ForceDest", "-conflict=overwrite", "-mask=%F",
                               "in/a.jpg"},
                              fXdg.Dir().Path().string());
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(run.Has("1 image processed in ")) << run.Output;
  EXPECT_FALSE(run.Has("answered cancel")) << run.Output;
  // The relative folder is the one of the current folder that the switch checked.
  EXPECT_EQ(SizeAndQuality(P("made/a.jpg")), "800x600 85");
  EXPECT_EQ(testsupport::ReadFileBytes(profiles), before);
  // Moving without a mask or a profile keeps the names.
  const auto move = RunProgram({"-run", "-autoclose", "-action=move", "-dest=" + P("moved"), "-ForceDest", P("in/a.jpg")});
  EXPECT_EQ(move.ExitCode, 0) << move.Output;
  EXPECT_EQ(enginetest::NamesBelow(P("moved")), "a.jpg");
  EXPECT_FALSE(fs::exists(P("in/a.jpg")));
  EXPECT_EQ(testsupport::ReadFileBytes(profiles), before);
}

TEST_F(Program, ACommandLineThatCannotBeCarriedOutSaysSoAndEndsWithThree) {
  MakeJpegs(P("in"), {"a.jpg"});
  AddProfile("Web");
  struct TCase {
    std::vector<std::string> Switches;
    std::vector<std::string> Texts;
  };
  const std::vector<TCase> cases = {
      {{"-mode=foo"}, {"Invalid parameter or value:", "mode=foo"}},
      {{"-run", "-rotate=abc"}, {"Invalid parameter or value:", "rotate=abc"}},
      {{"-WmFile=" + P("none.png")}, {"Watermark file not found: \"" + P("none.png") + "\""}},
      {{"-fl=" + P("none.txt")}, {"Filelist not found \"" + P("none.txt") + "\""}},
      {{"-run", "-dest=" + P("out/new")}, {"Invalid parameter or value:", "dest=" + P("out/new")}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args{P("in"), "-profile=Web", "-autoclose"};
    args.insert(args.end(), c.Switches.begin(), c.Switches.end());
    const auto run = RunProgram(args);
    EXPECT_EQ(run.ExitCode, kExitRunFailed) << c.Switches.back() << "\n" << run.Output;
    for (const std::string& text : c.Texts) EXPECT_TRUE(run.Has(text)) << text << "\n" << run.Output;
    EXPECT_TRUE(fs::is_empty(P("out"))) << c.Switches.back();
  }
  // Forced, the missing folder is made by the run, also for the archive or the document that
  // takes its usual name inside it.
  const auto forced = RunProgram({P("in"), "-profile=Web", "-run", "-autoclose", "-dest=" + P("out/new"), "-ForceDest"});
  EXPECT_EQ(forced.ExitCode, 0) << forced.Output;
  EXPECT_EQ(enginetest::NamesBelow(P("out/new")), "a.jpg");
  for (const std::string action : {"zip", "pdf"}) {
    const std::string folder = P("out/" + action + "/made");
    const auto made = RunProgram({P("in"), "-profile=Web", "-run", "-autoclose", "-action=" + action, "-dest=" + folder,
                                  "-ForceDest"});
    EXPECT_EQ(made.ExitCode, 0) << action << "\n" << made.Output;
    EXPECT_EQ(enginetest::NamesBelow(folder), action == "zip" ? "Resized Images.zip" : "Output.pdf") << made.Output;
  }
}

TEST_F(Program, AListFileReadsTheSameWithOrWithoutTheEqualsSignAndExifCanBeDropped) {
  MakeJpegs(P("in"), {"a.jpg", "b.jpg", "c.jpg"});
  ASSERT_EQ(std::system(("/usr/bin/exiftool -q -overwrite_original -Artist=Someone " +
                         enginetest::Quote(P("in/a.jpg")) + " " + enginetest::Quote(P("in/b.jpg")))
                            .c_str()),
            0);
  AddProfile("Web", [](foundation::TVorpexProfile& p) { p.OverwriteBehavior = foundation::OW_Overwrite; });
  std::ofstream(P("list.txt")) << P("in/a.jpg") << "\n" << P("in/b.jpg") << "\n";
  for (const auto& form : std::vector<std::vector<std::string>>{{"-fl=list.txt"}, {"-fl", "list.txt"}}) {
    fs::remove_all(P("out"));
    fs::create_directories(P("out"));
    std::vector<std::string> args{"-profile=Web", "-run", "-autoclose", "-exif"};
    args.insert(args.end(), form.begin(), form.end());
    const auto run = RunProgram(args, fXdg.Dir().Path().string());
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(enginetest::NamesBelow(P("out")), "a.jpg,b.jpg") << form.back();
  }
  const auto artist = imtest::CommandOutput("/usr/bin/exiftool -s3 -Artist " + enginetest::Quote(P("out/a.jpg")));
  EXPECT_TRUE(artist.empty()) << std::string(artist.begin(), artist.end());
}

TEST_F(Program, TerminatingARunEndsWithThreeAndLeavesNoTemporaryFile) {
  fs::create_directories(P("in"));
  ASSERT_TRUE(imtest::Convert("-size 3000x2000 plasma:fractal -quality 95 " + enginetest::Quote(P("in/p0.jpg"))));
  for (int i = 1; i < 40; ++i) fs::copy_file(P("in/p0.jpg"), P("in/p" + std::to_string(i) + ".jpg"));
  AddProfile("Big", [](foundation::TVorpexProfile& p) {
    p.Width = 2900;
    p.Height = 1900;
  });
  enginetest::TDriver driver({P("in"), "-profile=Big", "-run"}, {"QT_QPA_PLATFORM=offscreen"}, apptest::ProgramPath());
  ASSERT_TRUE(apptest::SpinUntil([&] { return !fs::is_empty(P("out")); }, testsupport::kHangLimit));
  driver.Signal(SIGTERM);
  EXPECT_EQ(driver.Finish(), kExitRunFailed) << driver.Output();
  EXPECT_FALSE(driver.Output().find("processed in") != std::string::npos) << driver.Output();
  for (const auto& entry : fs::directory_iterator(P("out"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.starts_with("p") && name.ends_with(".jpg")) << name;
  }
}

// SIGTERM while a decoder is at work in its child on a ZIP run: the child is killed with the
// run (a filtered SVG would keep it busy until its processor-time share ran out), and nothing
// of the archive stays in the destination.
TEST_F(Program, TerminatingAZipRunKillsTheDecoderChildAndLeavesNoArchive) {
  MakeJpegs(P("in"), {"a.jpg", "b.jpg", "c.jpg"});
  std::ofstream(P("in/spin.svg"))
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\"><filter id=\"f\">"
         "<feMorphology radius=\"400\"/><feGaussianBlur stdDeviation=\"300\"/></filter>"
         "<rect width=\"2000\" height=\"2000\" fill=\"red\" filter=\"url(#f)\"/></svg>";
  AddProfile("Web");
  enginetest::TDriver driver({P("in"), "-profile=Web", "-action=zip", "-dest=" + P("out"), "-ForceDest", "-run"},
                             {"QT_QPA_PLATFORM=offscreen"}, apptest::ProgramPath());
  ASSERT_TRUE(driver.Started());
  std::vector<pid_t> children;
  ASSERT_TRUE(apptest::SpinUntil([&] { return !(children = driver.Children()).empty(); }, testsupport::kHangLimit))
      << driver.Output();
  driver.Signal(SIGTERM);
  // Killed at once, the child ends before its 10 s share of processor time could end it (that
  // takes at least 10 s of wall time); the bound leaves room for a loaded machine and only
  // catches a child left to spin.
  EXPECT_TRUE(apptest::SpinUntil(
      [&] { return std::none_of(children.begin(), children.end(), enginetest::TDriver::Alive); },
      std::chrono::seconds(9)))
      << "the decoder child was left to spin";
  EXPECT_EQ(driver.Finish(testsupport::kHangLimit), kExitRunFailed) << driver.Output();
  EXPECT_TRUE(std::none_of(children.begin(), children.end(), enginetest::TDriver::Alive))
      << "a decoder child outlived the program";
  EXPECT_EQ(driver.Output().find("s of processor time"), std::string::npos) << driver.Output();
  EXPECT_TRUE(fs::is_empty(P("out"))) << enginetest::NamesBelow(P("out"));
}

TEST_F(Program, TerminatingTheProgramWithoutARunEndsItWithThreeAndNoQuestion) {
  enginetest::TDriver idle({}, {"QT_QPA_PLATFORM=offscreen"}, apptest::ProgramPath());
  ASSERT_TRUE(apptest::SpinUntil([&] { return fs::exists(InstanceSocketPath(kInstanceMutexName)); }));
  idle.Signal(SIGINT);
  EXPECT_EQ(idle.Finish(testsupport::kHangLimit), kExitRunFailed) << idle.Output();
  EXPECT_EQ(idle.Output().find("answered cancel"), std::string::npos) << idle.Output();
}

TEST_F(Program, ATargetSizeThatCannotBeMetEndsWithThreeInsteadOfWaiting) {
  fs::create_directories(P("in"));
  ASSERT_TRUE(apptest::MakeNoisyPhoto(P("in/noise.jpg")));
  AddProfile("Tiny", apptest::AskForFiveKilobytes);
  const auto run = RunProgram({P("in"), "-profile=Tiny", "-run"});
  EXPECT_EQ(run.ExitCode, kExitRunFailed) << run.Output;
  EXPECT_TRUE(run.Has("Poor output quality")) << run.Output;
}

// Resizing the originals of a folder into PNG, as a user types it: the unrelated blue a.png
// beside the red a.jpg is another picture and stays; a.jpg's output takes a free name.
TEST_F(Program, ResizingOriginalsIntoANewFormatKeepsAnotherPictureOfTheNewName) {
  fs::create_directories(P("in"));
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:red-darkred " + enginetest::Quote(P("in/a.jpg"))));
  ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:blue-navy " + enginetest::Quote(P("in/a.png"))));
  const auto run = RunProgram({P("in") + "/", "-run", "-autoclose", "-w=32", "-h=32", "-format=png", "-action=original"});
  EXPECT_TRUE(run.Has("2 images processed in ")) << run.Output;
  EXPECT_EQ(enginetest::NamesBelow(P("in")), "a (2).png,a.png") << run.Output;
  const auto redder = [](const std::string& path) {
    const auto rgba = imtest::DecodeRGBA(path);
    return rgba.size() == 32u * 24 * 4 && rgba[rgba.size() / 2 / 4 * 4] > rgba[rgba.size() / 2 / 4 * 4 + 2];
  };
  EXPECT_TRUE(redder(P("in/a (2).png")));
  EXPECT_FALSE(redder(P("in/a.png")));
  EXPECT_EQ(imtest::DecodeRGBA(P("in/a.png")).size(), 32u * 24 * 4);
}

// What a "Saved as" line names: a file, or an entry and the archive that holds it.
struct TSavedPlace {
  std::string Name, Archive;
};

// The places the run log's "Saved as" lines name, in the log's order.
std::vector<TSavedPlace> SavedPlaces(const std::string& log) {
  std::vector<TSavedPlace> places;
  const std::string saved = "Saved as \"", in = "\" in \"";
  for (size_t at = log.find(saved); at != std::string::npos; at = log.find(saved, at)) {
    at += saved.size();
    const size_t end = log.find_first_of("\"\n", at);
    if (end == std::string::npos || log[end] != '"') break;
    TSavedPlace place{log.substr(at, end - at), {}};
    if (log.compare(end, in.size(), in) == 0) {
      const size_t archiveEnd = log.find('"', end + in.size());
      if (archiveEnd != std::string::npos) place.Archive = log.substr(end + in.size(), archiveEnd - end - in.size());
    }
    places.push_back(place);
    at = end;
  }
  return places;
}

// The entries of an archive as unzip lists them, one a line.
std::vector<std::string> ArchiveEntries(const std::string& archive) {
  const auto listing = platform::RunProgram({"unzip", "-Z1", archive}, 30000, true);
  std::vector<std::string> entries;
  for (size_t at = 0, end; (end = listing.Output.find('\n', at)) != std::string::npos; at = end + 1)
    entries.push_back(listing.Output.substr(at, end - at));
  return entries;
}

// Every road names where each picture went: a ZIP run the entry and its archive (two sources
// of one name get two entries), a PDF run no file at all (its pages are no files), resizing in
// place and moving the file written, under the free name it took.
TEST_F(Program, EverySavedLineNamesWhereThePictureWent) {
  if (!platform::ProgramAvailable("unzip", false)) TW_SKIP_MISSING("unzip is needed");
  MakeJpegs(P("src"), {"c01.jpg"});
  MakeJpegs(P("src/more"), {"c01.jpg"});
  MakeJpegs(P("orig"), {"a.jpg"});
  ASSERT_TRUE(imtest::Convert("-size 20x20 xc:blue " + enginetest::Quote(P("orig/a.png"))));
  MakeJpegs(P("mv"), {"e.jpg"});
  MakeJpegs(P("moved"), {"e.jpg"});
  fs::create_directories(P("out"));
  const struct {
    const char* Road;
    std::vector<std::string> Args;
    std::vector<std::string> Expected;  // the files or entries named, in any order
    std::string Archive;
  } cases[] = {
      {"zip",
       {"src/c01.jpg", "src/more/c01.jpg", "-action=zip", "-dest=" + P("out/r.zip")},
       {"c01 (Copy) (2).jpg", "c01 (Copy).jpg"},
       P("out/r.zip")},
      {"pdf", {"src/c01.jpg", "src/more/c01.jpg", "-action=pdf", "-dest=" + P("out/r.pdf")}, {}, ""},
      {"in place", {"orig/a.jpg", "-w=32", "-h=32", "-format=png", "-action=original"}, {P("orig/a (2).png")}, ""},
      {"move",
       {"mv/e.jpg", "-w=32", "-h=32", "-action=move", "-dest=" + P("moved"), "-conflict=rename"},
       {P("moved/e (2).jpg")},
       ""},
  };
  const std::string log = UserAppData() + "/Tarnowell.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Road);
    fs::remove(log);
    std::vector<std::string> args = c.Args;
    args.push_back("-run");
    const auto run = RunProgram(args, fXdg.Dir().Path().string());
    ASSERT_TRUE(run.Has(" processed in ")) << run.Output;
    const std::string text = apptest::ReadText(log);
    std::vector<std::string> named;
    const std::vector<std::string> entries = c.Archive.empty() ? std::vector<std::string>{} : ArchiveEntries(c.Archive);
    for (const TSavedPlace& place : SavedPlaces(text)) {
      named.push_back(place.Name);
      EXPECT_EQ(place.Archive, c.Archive) << text;
      if (c.Archive.empty())
        EXPECT_TRUE(fs::is_regular_file(place.Name)) << place.Name << "\n" << text;
      else
        EXPECT_NE(std::ranges::find(entries, place.Name), entries.end()) << place.Name << "\n" << text;
    }
    std::ranges::sort(named);
    EXPECT_EQ(named, c.Expected) << text;
  }
}

// Backups that no trash takes: the photo's folder is a second mount of its file system (so the
// trash at that file system's top is across mounts from it) and the home trash lies on a
// read-only file system. The run still replaces the photo, keeps the backup, logs why, and ends
// with warnings: in its summary and its exit code.
TEST_F(Program, BackupsThatCannotBeRecycledEndTheRunWithWarnings) {
  const fs::path medium = P("medium");
  const testsupport::SmallTmpfs tmpfs(medium, "8m");
  if (!tmpfs.Mounted()) TW_SKIP_MISSING(tmpfs.Refusal());
  fs::create_directories(medium / "store");
  const testsupport::BindMount photos(medium / "store", medium / "photos");
  if (!photos.Mounted()) TW_SKIP_MISSING(photos.Refusal());
  const testsupport::SmallTmpfs homeTrash(P("data/Trash"), "64k", true);
  if (!homeTrash.Mounted()) TW_SKIP_MISSING(homeTrash.Refusal());
  MakeJpegs((medium / "photos").string(), {"a.jpg"});
  const std::string photo = (medium / "photos" / "a.jpg").string();
  const auto original = testsupport::ReadFileBytes(photo);

  const auto run = RunProgram({photo, "-run", "-autoclose", "-w=32", "-h=32", "-action=original"});
  EXPECT_EQ(run.ExitCode, kExitWarnings) << run.Output;
  EXPECT_TRUE(run.Has("1 image processed in ")) << run.Output;
  EXPECT_TRUE(run.Has("There were warnings, check details for more information.")) << run.Output;
  EXPECT_NE(apptest::ReadText(UserAppData() + "/Tarnowell.log").find("Recycling failed: "), std::string::npos);
  EXPECT_EQ(SizeAndQuality(photo).substr(0, 3), "32x");  // the photo itself was resized
  EXPECT_EQ(testsupport::ReadFileBytes((medium / "photos" / "Tarnowell_Backups" / "a.jpg.bak").string()), original);
}

// "-subfolders" written alone, as the README has it, adds the files below a folder too.
TEST_F(Program, TheBareSubfoldersSwitchAddsTheFilesBelowAFolder) {
  MakeJpegs(P("in"), {"a.jpg"});
  MakeJpegs(P("in/sub"), {"b.jpg"});
  AddProfile("Web");
  const auto run = RunProgram({P("in"), "-subfolders", "-profile=Web", "-run", "-autoclose"});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(run.Has("2 images processed in ")) << run.Output;
  EXPECT_EQ(enginetest::NamesBelow(P("out")), "a.jpg,b.jpg");
}

// This process runs the first instance; others are started while its event loop runs.
class SingleInstance : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    foundation::TPrompter::Instance().SetAnswerer([](const foundation::TPrompt&) { return foundation::TPromptAnswer{}; });
  }
  void TearDown() override { foundation::TPrompter::Instance().SetAnswerer({}); }

  // Runs the first instance until act(main) returns true (polled), then closes it.
  int RunFirst(const std::function<bool(TfrmMain&)>& act, const std::vector<std::string>& params = {}) {
    TEntryServices services = DefaultEntryServices();
    services.OnMainWindow = [act](TfrmMain& main) {
      auto* poll = new QTimer(&main);
      QObject::connect(poll, &QTimer::timeout, &main, [&main, poll, act] {
        if (!main.AppEventsDone() || !act(main)) return;
        poll->stop();
        main.close();
      });
      poll->start(10);
    };
    return TarnowellMain(params, services);
  }
};

TEST_F(SingleInstance, AShellStartFromAnotherFolderHandsItsPathOver) {
  MakeJpegs(P("elsewhere"), {"b.png"});
  std::unique_ptr<enginetest::TDriver> second;
  int secondExit = -1;
  std::vector<std::string> listed;
  RunFirst([&](TfrmMain& main) {
    if (!second) second = std::make_unique<enginetest::TDriver>(std::vector<std::string>{"-shell", "b.png"},
                                                                std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"},
                                                                apptest::ProgramPath(), P("elsewhere"));
    if (main.ImageFiles().empty()) return false;
    listed = main.ImageFiles();
    return true;
  });
  secondExit = second->Finish(std::chrono::seconds(30));
  EXPECT_EQ(secondExit, 0) << second->Output();
  EXPECT_EQ(listed, std::vector<std::string>{P("elsewhere/b.png")});
}

TEST_F(SingleInstance, ASocketLeftByAKilledInstanceDoesNotBlockTheNextStart) {
  const std::string socket = InstanceSocketPath(kInstanceMutexName);
  {
    enginetest::TDriver killed({}, {"QT_QPA_PLATFORM=offscreen"}, apptest::ProgramPath());
    ASSERT_TRUE(apptest::SpinUntil([&] { return fs::exists(socket); }));
    killed.Signal(SIGKILL);
    killed.Finish();
  }
  ASSERT_TRUE(fs::exists(socket));
  MakeJpegs(P("elsewhere"), {"c.jpg"});
  std::unique_ptr<enginetest::TDriver> second;
  std::vector<std::string> listed;
  RunFirst([&](TfrmMain& main) {
    if (!second) second = std::make_unique<enginetest::TDriver>(std::vector<std::string>{"-shell", P("elsewhere/c.jpg")},
                                                                std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"},
                                                                apptest::ProgramPath());
    listed = main.ImageFiles();
    return !listed.empty();
  });
  EXPECT_EQ(second->Finish(testsupport::kHangLimit), 0) << second->Output();
  EXPECT_EQ(listed, std::vector<std::string>{P("elsewhere/c.jpg")});
}

}  // namespace

namespace {

TEST_F(Program, ARunDoesNotReportAMissingLanguageFile) {
  MakeJpegs(P("in"), {"a.jpg"});
  AddProfile("Web");
  foundation::WriteRegString(foundation::HKEY_CURRENT_USER, foundation::kSettingsKey, "locale_file",
                             "VPX_Missing.ini");
  const auto run = RunProgram({P("in") + "/", "-profile=Web", "-run", "-autoclose"});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(run.Has("1 image processed in ")) << run.Output;
  EXPECT_FALSE(run.Has("Unable to load locale file")) << run.Output;
}

// The first start of a fresh user: the stock profiles beside the program reach the user's
// profiles file and one of them runs by its name.
TEST_F(Program, AFirstStartListsTheStockProfilesAndRunsOneByItsName) {
  fs::remove_all(UserAppData());
  MakeJpegs(P("in"), {"a.jpg"});
  ASSERT_TRUE(imtest::Convert("-size 1600x1200 xc:teal " + enginetest::Quote(P("in/big.jpg"))));
  const auto run = RunProgram({P("in") + "/", "-profile=E-mail (800 px)", "-run", "-autoclose"});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(run.Has("2 images processed in ")) << run.Output;
  EXPECT_EQ(SizeAndQuality(P("in/big (E-mail).jpg")), "800x600 80");
  EXPECT_EQ(SizeAndQuality(P("in/a (E-mail).jpg")), "120x80 80");  // reduced only

  foundation::TIniDocument stock(true), user(true);
  ASSERT_TRUE(stock.LoadFromFile((fs::path(apptest::ProgramPath()).parent_path() / "profiles.ini").string()));
  ASSERT_TRUE(user.LoadFromFile(UserAppData() + "/vorpex5_profiles.ini"));
  ASSERT_GE(stock.Sections().size(), 8u);
  for (const auto& section : stock.Sections()) EXPECT_TRUE(user.SectionExists(section.Name)) << section.Name;
}

// Every stock profile runs as shipped, headless, without a question its own settings raise
// (a PDF page that does not match the profile's resolution would ask one and end with 3).
TEST_F(Program, EveryStockProfileRunsAsShippedOverTwoPhotos) {
  fs::remove_all(UserAppData());
  foundation::TIniDocument stock(true);
  ASSERT_TRUE(stock.LoadFromFile((fs::path(apptest::ProgramPath()).parent_path() / "profiles.ini").string()));
  ASSERT_GE(stock.Sections().size(), 8u);
  int index = 0;
  for (const auto& section : stock.Sections()) {
    const std::string folder = P("in" + std::to_string(index++));
    fs::create_directories(folder);
    ASSERT_TRUE(imtest::Convert("-size 900x600 gradient:orange-navy " + enginetest::Quote(folder + "/a.jpg")));
    ASSERT_TRUE(imtest::Convert("-seed 3 -size 600x900 plasma:fractal " + enginetest::Quote(folder + "/b.jpg")));
    const auto run = RunProgram({folder + "/", "-profile=" + section.Name, "-run", "-autoclose"});
    EXPECT_EQ(run.ExitCode, 0) << section.Name << "\n" << run.Output;
    EXPECT_TRUE(run.Has("2 images processed in ")) << section.Name << "\n" << run.Output;
    // Sizes in centimetres or inches are hundredths: every picture made is a real picture.
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name == "a.jpg" || name == "b.jpg" || entry.path().extension() == ".pdf") continue;
      const std::string side = enginetest::CommandText("identify -format '%[fx:max(w,h)]' " +
                                                       enginetest::Quote(entry.path().string()));
      EXPECT_GE(std::atoi(side.c_str()), 160) << section.Name << ": " << name;
    }
    if (section.Name == "Print 10 x 15 cm (300 dpi)") {
      EXPECT_EQ(enginetest::CommandText("identify -format '%w %h' " + enginetest::Quote(folder + "/a (Print).jpg")),
                "1772 1181");
    }
  }
}

// A run of the command line starts from the defaults whatever ran before it: after a run of
// each stock profile (which puts that profile first among the recent ones), a size and a
// format alone make what they make for a new user.
TEST_F(Program, ASizeAndFormatRunMakesTheSameAfterARunOfAnyStockProfile) {
  fs::remove_all(UserAppData());
  fs::create_directories(P("in"));
  ASSERT_TRUE(imtest::Convert("-size 64x48 gradient:orange-navy " + enginetest::Quote(P("in/base.png"))));
  ASSERT_TRUE(imtest::Convert("-size 64x48 xc:teal " + enginetest::Quote(P("in/A.jpg"))));
  const auto plainRun = [&](const std::string& folder) {
    return RunProgram({P("in/base.png"), "-w=128", "-h=96", "-format=png", "-dest=" + P(folder), "-ForceDest", "-run",
                       "-autoclose"});
  };
  const auto sizeOf = [](const std::string& file) {
    return enginetest::CommandText("identify -format '%w %h' " + enginetest::Quote(file));
  };
  const auto fresh = plainRun("fresh");
  ASSERT_EQ(fresh.ExitCode, 0) << fresh.Output;
  const std::string expected = P("fresh/base (Copy).png");
  ASSERT_EQ(sizeOf(expected), "128 96");

  foundation::TIniDocument stock(true);
  ASSERT_TRUE(stock.LoadFromFile((fs::path(apptest::ProgramPath()).parent_path() / "profiles.ini").string()));
  ASSERT_GE(stock.Sections().size(), 8u);
  int index = 0;
  for (const auto& section : stock.Sections()) {
    SCOPED_TRACE(section.Name);
    const std::string n = std::to_string(index++);
    const auto profileRun = RunProgram(
        {P("in/A.jpg"), "-profile=" + section.Name, "-dest=" + P("profile" + n), "-ForceDest", "-run", "-autoclose"});
    EXPECT_EQ(profileRun.ExitCode, 0) << profileRun.Output;
    const auto plain = plainRun("plain" + n);
    EXPECT_EQ(plain.ExitCode, 0) << plain.Output;
    EXPECT_EQ(enginetest::NamesBelow(P("plain" + n)), "base (Copy).png");
    const std::string made = P("plain" + n + "/base (Copy).png");
    EXPECT_EQ(sizeOf(made), "128 96");
    EXPECT_EQ(enginetest::CommandText("compare -metric AE " + enginetest::Quote(made) + " " +
                                      enginetest::Quote(expected) + " null: 2>&1"),
              "0");
  }
}

// With "-run" the options start from the first profile of the whole list, the unit of its size
// among them: after that profile in percent, "-w=50 -h=50" makes a 200 x 100 picture half as
// large, as the profile's own 40 percent makes it 80 x 40.
TEST_F(Program, ASizeAloneKeepsTheUnitOfTheFirstProfile) {
  fs::create_directories(P("in"));
  ASSERT_TRUE(imtest::Convert("-size 200x100 gradient:orange-navy " + enginetest::Quote(P("in/a.png"))));
  foundation::TVorpexSettings settings(false, P("unused.ini"));
  settings.LoadOrImport();
  settings.ShowSpecialProfiles = false;  // the built-in ones would come first
  settings.Save();
  AddProfile("0 Percent", [](foundation::TVorpexProfile& p) {
    p.ResUnit = foundation::RU_Percent;
    p.Width = p.Height = 40;
  });
  const auto sizeMade = [&](const std::vector<std::string>& size) {
    const std::string folder = P("made" + std::to_string(size.size()));
    std::vector<std::string> args{P("in/a.png"), "-format=png", "-dest=" + folder, "-ForceDest", "-run", "-autoclose"};
    args.insert(args.end(), size.begin(), size.end());
    const auto run = RunProgram(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    return enginetest::CommandText("identify -format '%w %h' " + enginetest::Quote(folder + "/a (Copy).png"));
  };
  ASSERT_EQ(sizeMade({}), "80 40");  // the first profile is the one in percent
  EXPECT_EQ(sizeMade({"-w=50", "-h=50"}), "100 50");
}

// Camera raw files are taken from a folder and decoded by the program's own decoder, without a
// raw plug-in beside the program.
TEST_F(Program, CameraRawFilesOfAFolderBecomeJpegs) {
  if (!imageio::CameraRawAvailable()) TW_SKIP_MISSING("built without LibRaw");
  fs::create_directories(P("raw"));
  const std::vector<uint8_t> dng = dngtest::MakeDng(64, 48);
  for (const char* name : {"a.CR2", "b.dng", "c.nef"})
    std::ofstream(P("raw/") + name, std::ios::binary).write(reinterpret_cast<const char*>(dng.data()),
                                                            std::streamsize(dng.size()));
  AddProfile("Web");
  const auto run = RunProgram({P("raw") + "/", "-profile=Web", "-run", "-autoclose"});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(run.Has("3 images processed in ")) << run.Output;
  EXPECT_EQ(enginetest::NamesBelow(P("out")), "a.jpg,b.jpg,c.jpg");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(P("out/") + name);
    ASSERT_GE(bytes.size(), 3u) << name;
    EXPECT_EQ(bytes[0], 0xFF) << name;
    EXPECT_EQ(bytes[1], 0xD8) << name;
  }
}

}  // namespace

namespace {

// Without a private runtime folder the mutex and the socket fall back to a folder in the
// temporary folder. When that folder is open to others, whoever holds the mutex and listens
// there may be another user: a "-shell" start hands nothing over and opens its own window.
TEST_F(SingleInstance, AShellStartRefusesASquattedRuntimeFolderAndOpensItsOwnWindow) {
  MakeJpegs(P("elsewhere"), {"d.jpg"});
  fs::create_directories(P("shared-run"));
  fs::permissions(P("shared-run"), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", P("shared-run"));  // not private: passed over
  const fs::path squatted = fs::path(std::getenv("TMPDIR")) / ("tarnowell-" + std::to_string(::getuid()));
  fs::create_directories(squatted);
  fs::permissions(squatted, fs::perms::all);
  const int lock = ::open((squatted / "PMBK_Tarnowell.mutex").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  QLocalServer squatter;
  squatter.setSocketOptions(QLocalServer::WorldAccessOption);
  ASSERT_TRUE(squatter.listen(QString::fromStdString((squatted / "PMBK_Tarnowell.socket").string())));
  EXPECT_EQ(InstanceSocketPath(kInstanceMutexName), "");

  std::vector<std::string> listed;
  const int exitCode = RunFirst(
      [&](TfrmMain& main) {
        listed = main.ImageFiles();
        return !listed.empty();
      },
      {"-shell", P("elsewhere/d.jpg")});
  QCoreApplication::processEvents();
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(listed, std::vector<std::string>{P("elsewhere/d.jpg")});
  EXPECT_FALSE(squatter.hasPendingConnections()) << "the path went to the squatted socket";
  ::close(lock);
}

}  // namespace
