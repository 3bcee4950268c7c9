// Whole runs through the runprofile driver that write outputs: conflicts renamed and skipped,
// originals replaced with byte-equal backups or kept whole on a full file system, a ZIP run
// with mirrored folders, the size, number and Exif tags of masks (never leaving the output
// folder), mirrored folders of similar names and the source's date kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/Spawn.h"
#include "tests/engine/DriverTestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

class WriteOutputRun : public TDriverTest {
 protected:
  WriteOutputRun() : TDriverTest("%f") {}

  // Runs the driver with the profile; a build without a step the run needs skips the test.
  TDriverRun Run(const std::string& profile, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"--profiles", Profiles(), "--profile", profile};
    argv.insert(argv.end(), args.begin(), args.end());
    TDriverRun run = RunDriver(argv);
    if (std::string step = run.MissingStep(); !step.empty()) missing = std::move(step);
    return run;
  }

  std::string Jpeg(const std::string& name, int width = 40, int height = 30) {
    fs::create_directories(fs::path(dir.File(name)).parent_path());
    return MakeTwoColourJpeg(dir, name, width, height);
  }

  std::string missing;  // the step this build lacks, when a run said so
};

#define SKIP_IF_STEP_MISSING() \
  if (!missing.empty()) GTEST_SKIP() << missing

TEST_F(WriteOutputRun, ConflictsAreRenamedToTheNextFreeNumberAndSkippingKeepsTheFileAndItsTime) {
  const std::string source = Jpeg("in/a.jpg");
  fs::create_directories(Out());
  const std::string taken = dir.File("out/a.jpg");
  testsupport::WriteFileBytes(taken, {1, 2, 3});
  AddProfile("Rename", [](auto& p) { p.OverwriteBehavior = foundation::OW_Rename; });
  AddProfile("Skip", [](auto& p) { p.OverwriteBehavior = foundation::OW_Skip; });
  for (int i = 0; i < 2; ++i) {
    const TDriverRun r = Run("Rename", {source});
    SKIP_IF_STEP_MISSING();
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
  EXPECT_EQ(NamesBelow(Out()), "a (2).jpg,a (3).jpg,a.jpg");
  EXPECT_EQ(testsupport::ReadFileBytes(taken), (std::vector<uint8_t>{1, 2, 3}));

  const auto old = fs::last_write_time(taken) - std::chrono::hours(50);
  fs::last_write_time(taken, old);
  const TDriverRun skip = Run("Skip", {source});
  EXPECT_EQ(skip.ExitCode, 0) << skip.Output;
  // Nothing was made: the file is skipped, and its size counts on neither side.
  EXPECT_EQ(skip.Counter("processed"), 0);
  EXPECT_EQ(skip.Counter("skipped"), 1);
  EXPECT_EQ(skip.Counter("errors"), 0);
  EXPECT_EQ(skip.Counter("space before"), 0);
  EXPECT_EQ(skip.Counter("space after"), 0);
  EXPECT_EQ(fs::last_write_time(taken), old);
  EXPECT_EQ(testsupport::ReadFileBytes(taken), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(NamesBelow(Out()), "a (2).jpg,a (3).jpg,a.jpg");
}

TEST_F(WriteOutputRun, AnAnswerForAllConflictsIsAskedOnceAndCancellingWritesAndCountsNothingMore) {
  std::vector<std::string> sources;
  fs::create_directories(Out());
  for (const char* name : {"a", "b", "c"}) {
    sources.push_back(Jpeg(std::string("in/") + name + ".jpg"));
    testsupport::WriteFileBytes(dir.File(std::string("out/") + name + ".jpg"), {1});
  }
  AddProfile("Ask", [](auto& p) { p.OverwriteBehavior = foundation::OW_Prompt; });
  const auto questions = [](const TDriverRun& r) {
    size_t count = 0;
    for (size_t at = r.Output.find("QUESTION\toverwrite"); at != std::string::npos;
         at = r.Output.find("QUESTION\toverwrite", at + 1))
      ++count;
    return count;
  };
  const TDriverRun cancelled = Run("Ask", {"--threads", "1", "--answers", "overwrite:2", dir.File("in")});
  SKIP_IF_STEP_MISSING();
  EXPECT_EQ(questions(cancelled), 1u) << cancelled.Output;
  EXPECT_TRUE(cancelled.Has("Operation cancelled by user")) << cancelled.Output;
  EXPECT_EQ(cancelled.Counter("processed"), 0);
  EXPECT_EQ(cancelled.Counter("errors"), 0);
  EXPECT_EQ(NamesBelow(Out()), "a.jpg,b.jpg,c.jpg");

  const TDriverRun renamed = Run("Ask", {"--threads", "8", "--answers", "overwrite:112", dir.File("in")});
  EXPECT_EQ(questions(renamed), 1u) << renamed.Output;
  EXPECT_EQ(renamed.Counter("processed"), 3);
  EXPECT_EQ(NamesBelow(Out()), "a (2).jpg,a.jpg,b (2).jpg,b.jpg,c (2).jpg,c.jpg");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File(std::string("out/") + name)), std::vector<uint8_t>{1});
}

TEST_F(WriteOutputRun, ReplacingOriginalsWithBackupsLeavesAByteEqualBackup) {
  const std::string source = Jpeg("in/a.jpg", 120, 90);
  const auto before = testsupport::ReadFileBytes(source);
  AddProfile("Small");
  const TDriverRun r = Run("Small", {"--action", "Original", "--backup", source});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("in/Tarnowell_Backups/a.jpg.bak")), before);
  EXPECT_NE(testsupport::ReadFileBytes(source), before);
  EXPECT_EQ(NamesBelow(dir.File("in")), "Tarnowell_Backups/a.jpg.bak,a.jpg");
}

TEST_F(WriteOutputRun, ReplacingAnOriginalOnAFullFileSystemFailsTheFileAndKeepsTheOriginal) {
  const fs::path small = dir.Path() / "small";
  const testsupport::SmallTmpfs tmpfs(small, "96k");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Noise compresses badly: the source at low quality nearly fills the disk, the output at
  // full size and the best quality does not fit beside it.
  const std::string source = (small / "a.jpg").string();
  ASSERT_TRUE(imtest::Convert("-size 400x400 xc: +noise Random -quality 40 " + Quote(source)));
  ASSERT_LT(fs::file_size(source), 64u * 1024);
  const auto before = testsupport::ReadFileBytes(source);
  AddProfile("Large", [](auto& p) {
    p.Width = 400;
    p.Height = 400;
    p.Quality = 100;
  });
  const TDriverRun r = Run("Large", {"--action", "Original", source});
  SKIP_IF_STEP_MISSING();
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 1);
  EXPECT_EQ(r.Counter("processed"), 0);
  EXPECT_TRUE(r.Has("Error saving \"" + source + "\"")) << r.Output;
  EXPECT_EQ(testsupport::ReadFileBytes(source), before);
  EXPECT_EQ(NamesBelow(small), "a.jpg");
}

TEST_F(WriteOutputRun, AZipRunWithMirroredFoldersHoldsTheSubFoldersAndTestsWhole) {
  if (!fs::exists("/usr/bin/zipinfo") || !fs::exists("/usr/bin/unzip")) TW_SKIP_MISSING("zipinfo or unzip missing");
  const std::string x = Jpeg("in/Photos/2019/x.jpg"), y = Jpeg("in/Photos/2020/y.jpg");
  fs::create_directories(Out());
  const std::string archive = dir.File("out/run.zip");
  AddProfile("Zip");
  const TDriverRun r = Run("Zip", {"--action", "Zip", "--dest", archive, "--mirror", x, y});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 2);
  // Tasks add their entries as they finish, in any order.
  std::string listing = platform::RunProgram({"zipinfo", "-1", archive}, 30000, true).Output;
  std::vector<std::string> entries;
  for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1)
    entries.push_back(listing.substr(at, end - at));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"2019/x.jpg", "2020/y.jpg"})) << listing;
  const auto test = platform::RunProgram({"unzip", "-tq", archive}, 30000, true);
  EXPECT_TRUE(test.Exited && test.ExitCode == 0) << test.Output;
  EXPECT_EQ(NamesBelow(Out()), "run.zip");
}

TEST_F(WriteOutputRun, SizeTagsGiveTheOutputsFinalSize) {
  const std::string source = Jpeg("in/a.jpg", 1200, 800);
  AddProfile("Sized", [](auto& p) {
    p.Width = 800;
    p.Height = 600;
    p.FilenameMask = "%f_%wx%h";
  });
  const TDriverRun r = Run("Sized", {source});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(NamesBelow(Out()), "a_800x533.jpg");
}

TEST_F(WriteOutputRun, NumbersFollowTheSourcesOrderWithOneTaskAndWithEight) {
  // Each source of its own width, so each number's output can be told apart.
  Jpeg("in/b.jpg", 50, 30);
  Jpeg("in/c.jpg", 60, 30);
  Jpeg("in/a.jpg", 40, 30);
  AddProfile("Numbered", [](auto& p) { p.FilenameMask = "Image_%NNN=7"; });
  for (const char* threads : {"1", "8"}) {
    const std::string out = dir.File(std::string("out") + threads);
    const TDriverRun r = Run("Numbered", {"--threads", threads, "--dest", out, dir.File("in")});
    SKIP_IF_STEP_MISSING();
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(NamesBelow(out), "Image_007.jpg,Image_008.jpg,Image_009.jpg") << threads << " tasks";
    // One task says where each file went; several also say which source it came from.
    const std::string saved = "Saved as \"" + out + "/Image_007.jpg\"";
    if (std::string(threads) == "1")
      EXPECT_TRUE(r.Has("\t" + saved)) << r.Output;
    else
      EXPECT_TRUE(r.Has("Resizing \"" + dir.File("in/a.jpg") + "\" [JPG] from 40x30 to 64x48. " + saved)) << r.Output;
  }
  // The folder's files run in name order (a, b, c) whatever the number of tasks.
  for (const char* name : {"Image_007.jpg", "Image_008.jpg", "Image_009.jpg"})
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File(std::string("out1/") + name)),
              testsupport::ReadFileBytes(dir.File(std::string("out8/") + name)))
        << name;
  EXPECT_NE(testsupport::ReadFileBytes(dir.File("out1/Image_007.jpg")),
            testsupport::ReadFileBytes(dir.File("out1/Image_008.jpg")));
}

TEST_F(WriteOutputRun, AHostileCameraModelNeverLeadsOutsideTheOutputFolder) {
  const std::string source = Jpeg("in/a.jpg");
  ASSERT_TRUE(ExifTool("-Model=../../evil " + Quote(source)));
  const std::string dots = Jpeg("in/b.jpg");
  ASSERT_TRUE(ExifTool("-Model=.. " + Quote(dots)));
  AddProfile("Camera", [](auto& p) { p.FilenameMask = "%x-camera\\%f"; });
  const TDriverRun r = Run("Camera", {source, dots});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(NamesBelow(Out()), ".._.._evil/a.jpg,_/b.jpg");
  EXPECT_EQ(NamesBelow(dir.Path()), "in/a.jpg,in/b.jpg,out/.._.._evil/a.jpg,out/_/b.jpg,profiles.ini");
}

TEST_F(WriteOutputRun, MirroredSourcesInFoldersOfSimilarNamesStayInsideTheOutputFolder) {
  const std::string x = Jpeg("in/Photos/x.jpg"), y = Jpeg("in/Photos2/y.jpg"), z = Jpeg("in/Photos/2019/z.jpg");
  AddProfile("Small");
  const TDriverRun r = Run("Small", {"--mirror", x, y, z});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(NamesBelow(Out()), "Photos/2019/z.jpg,Photos/x.jpg,Photos2/y.jpg");
  EXPECT_EQ(NamesBelow(dir.File("in")), "Photos/2019/z.jpg,Photos/x.jpg,Photos2/y.jpg");
}

TEST_F(WriteOutputRun, KeepFileDateGivesTheOutputTheSourcesTime) {
  const std::string source = Jpeg("in/a.jpg");
  const auto date = fs::last_write_time(source) - std::chrono::hours(24 * 900);
  fs::last_write_time(source, date);
  AddProfile("Dated", [](auto& p) { p.KeepFileDate = true; });
  const TDriverRun r = Run("Dated", {source});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(fs::last_write_time(dir.File("out/a.jpg")), date);
}

}  // namespace
