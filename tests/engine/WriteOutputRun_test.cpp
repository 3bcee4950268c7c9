// Whole runs through the runprofile driver that write outputs: conflicts renamed and skipped,
// originals replaced with byte-equal backups or kept whole on a full file system, a ZIP run
// with mirrored folders, the size, number and Exif tags of masks (never leaving the output
// folder), mirrored folders of similar names and the source's date kept.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "foundation/VorpexProfileList.h"
#include "platform/Spawn.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

constexpr std::string_view kMissingStep = "Processing step not available in this build";
constexpr int kDriverWaitMs = 120'000;

struct TRun {
  int ExitCode = -1;
  std::string Output;
  bool Has(std::string_view part) const { return Output.find(part) != std::string::npos; }
  int64_t Counter(const std::string& name) const {
    const size_t at = Output.rfind("\n" + name + ": ");
    return at == std::string::npos ? -1 : std::strtoll(Output.c_str() + at + name.size() + 3, nullptr, 10);
  }
};

// Every regular file below the folder, by path relative to it, sorted, joined by ",".
std::string FilesBelow(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ",") + n;
  return text;
}

class WriteOutputRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "ImageMagick or exiftool missing";
    if (!fs::exists(testsupport::ToolPath("runprofile"))) GTEST_SKIP() << "runprofile not built";
    fs::create_directories(dir.Path() / "in");
  }

  // A profile of that name: JPEG outputs of at most 64 x 64 pixels into out/, named "%f".
  void AddProfile(const std::string& name, const std::function<void(foundation::TVorpexProfile&)>& edit = {}) {
    foundation::TVorpexProfileList list(foundation::TProfileListServices{
        {}, {}, [] { return std::string("5.0.0.0"); }, [] { return false; }, {}});
    list.Filename = dir.File("profiles.ini");
    list.Load();
    foundation::TVorpexProfile& p = list.Add(true);
    p.SetDisplayName(name);
    p.Width = 64;
    p.Height = 64;
    p.Format = foundation::FM_Jpeg;
    p.Quality = 85;
    p.FilenameMask = "%f";
    p.OverwriteBehavior = foundation::OW_Overwrite;
    p.Destination = Out();
    if (edit) edit(p);
    ASSERT_TRUE(list.Save(p));
  }

  // Runs the driver with the profile; a build without a step the run needs skips the test.
  TRun Run(const std::string& profile, std::vector<std::string> args) {
    std::vector<std::string> argv = {testsupport::ToolPath("runprofile"), "--profiles", dir.File("profiles.ini"),
                                     "--profile", profile};
    argv.insert(argv.end(), args.begin(), args.end());
    const platform::TSpawnResult r = platform::RunProgram(argv, kDriverWaitMs, true);
    TRun run{r.Exited ? r.ExitCode : -1, r.Output};
    if (const size_t at = run.Output.find(kMissingStep); at != std::string::npos)
      missing = run.Output.substr(at, run.Output.find('\n', at) - at);
    return run;
  }

  std::string Jpeg(const std::string& name, int width = 40, int height = 30) {
    fs::create_directories(fs::path(dir.File(name)).parent_path());
    return MakeTwoColourJpeg(dir, name, width, height);
  }
  std::string Out() const { return dir.File("out"); }

  testsupport::ScratchDir dir;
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
    const TRun r = Run("Rename", {source});
    SKIP_IF_STEP_MISSING();
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
  EXPECT_EQ(FilesBelow(Out()), "a (2).jpg,a (3).jpg,a.jpg");
  EXPECT_EQ(testsupport::ReadFileBytes(taken), (std::vector<uint8_t>{1, 2, 3}));

  const auto old = fs::last_write_time(taken) - std::chrono::hours(50);
  fs::last_write_time(taken, old);
  const TRun skip = Run("Skip", {source});
  EXPECT_EQ(skip.ExitCode, 0) << skip.Output;
  EXPECT_EQ(skip.Counter("processed"), 1);
  EXPECT_EQ(fs::last_write_time(taken), old);
  EXPECT_EQ(testsupport::ReadFileBytes(taken), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FilesBelow(Out()), "a (2).jpg,a (3).jpg,a.jpg");
}

TEST_F(WriteOutputRun, AnAnswerForAllConflictsIsAskedOnceAndCancellingWritesAndCountsNothingMore) {
  std::vector<std::string> sources;
  fs::create_directories(Out());
  for (const char* name : {"a", "b", "c"}) {
    sources.push_back(Jpeg(std::string("in/") + name + ".jpg"));
    testsupport::WriteFileBytes(dir.File(std::string("out/") + name + ".jpg"), {1});
  }
  AddProfile("Ask", [](auto& p) { p.OverwriteBehavior = foundation::OW_Prompt; });
  const auto questions = [](const TRun& r) {
    size_t count = 0;
    for (size_t at = r.Output.find("QUESTION\toverwrite"); at != std::string::npos;
         at = r.Output.find("QUESTION\toverwrite", at + 1))
      ++count;
    return count;
  };
  const TRun cancelled = Run("Ask", {"--threads", "1", "--answers", "overwrite:2", dir.File("in")});
  SKIP_IF_STEP_MISSING();
  EXPECT_EQ(questions(cancelled), 1u) << cancelled.Output;
  EXPECT_TRUE(cancelled.Has("Operation cancelled by user")) << cancelled.Output;
  EXPECT_EQ(cancelled.Counter("processed"), 0);
  EXPECT_EQ(cancelled.Counter("errors"), 0);
  EXPECT_EQ(FilesBelow(Out()), "a.jpg,b.jpg,c.jpg");

  const TRun renamed = Run("Ask", {"--threads", "8", "--answers", "overwrite:112", dir.File("in")});
  EXPECT_EQ(questions(renamed), 1u) << renamed.Output;
  EXPECT_EQ(renamed.Counter("processed"), 3);
  EXPECT_EQ(FilesBelow(Out()), "a (2).jpg,a.jpg,b (2).jpg,b.jpg,c (2).jpg,c.jpg");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File(std::string("out/") + name)), std::vector<uint8_t>{1});
}

TEST_F(WriteOutputRun, ReplacingOriginalsWithBackupsLeavesAByteEqualBackup) {
  const std::string source = Jpeg("in/a.jpg", 120, 90);
  const auto before = testsupport::ReadFileBytes(source);
  AddProfile("Small");
  const TRun r = Run("Small", {"--action", "Original", "--backup", source});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("in/Tarnowell_Backups/a.jpg.bak")), before);
  EXPECT_NE(testsupport::ReadFileBytes(source), before);
  EXPECT_EQ(FilesBelow(dir.File("in")), "Tarnowell_Backups/a.jpg.bak,a.jpg");
}

TEST_F(WriteOutputRun, ReplacingAnOriginalOnAFullFileSystemFailsTheFileAndKeepsTheOriginal) {
  const fs::path small = dir.Path() / "small";
  fs::create_directories(small);
  if (::mount("tnwtest", small.c_str(), "tmpfs", 0, "size=96k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct TUnmount {
    std::string path;
    ~TUnmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small.string()};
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
  const TRun r = Run("Large", {"--action", "Original", source});
  SKIP_IF_STEP_MISSING();
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 1);
  EXPECT_EQ(r.Counter("processed"), 0);
  EXPECT_TRUE(r.Has("Error saving \"" + source + "\"")) << r.Output;
  EXPECT_EQ(testsupport::ReadFileBytes(source), before);
  EXPECT_EQ(FilesBelow(small), "a.jpg");
}

TEST_F(WriteOutputRun, AZipRunWithMirroredFoldersHoldsTheSubFoldersAndTestsWhole) {
  if (!fs::exists("/usr/bin/zipinfo") || !fs::exists("/usr/bin/unzip")) GTEST_SKIP() << "zipinfo or unzip missing";
  const std::string x = Jpeg("in/Photos/2019/x.jpg"), y = Jpeg("in/Photos/2020/y.jpg");
  fs::create_directories(Out());
  const std::string archive = dir.File("out/run.zip");
  AddProfile("Zip");
  const TRun r = Run("Zip", {"--action", "Zip", "--dest", archive, "--mirror", x, y});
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
  EXPECT_EQ(FilesBelow(Out()), "run.zip");
}

TEST_F(WriteOutputRun, SizeTagsGiveTheOutputsFinalSize) {
  const std::string source = Jpeg("in/a.jpg", 1200, 800);
  AddProfile("Sized", [](auto& p) {
    p.Width = 800;
    p.Height = 600;
    p.FilenameMask = "%f_%wx%h";
  });
  const TRun r = Run("Sized", {source});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(FilesBelow(Out()), "a_800x533.jpg");
}

TEST_F(WriteOutputRun, NumbersFollowTheSourcesOrderWithOneTaskAndWithEight) {
  // Each source of its own width, so each number's output can be told apart.
  Jpeg("in/b.jpg", 50, 30);
  Jpeg("in/c.jpg", 60, 30);
  Jpeg("in/a.jpg", 40, 30);
  AddProfile("Numbered", [](auto& p) { p.FilenameMask = "Image_%NNN=7"; });
  for (const char* threads : {"1", "8"}) {
    const std::string out = dir.File(std::string("out") + threads);
    const TRun r = Run("Numbered", {"--threads", threads, "--dest", out, dir.File("in")});
    SKIP_IF_STEP_MISSING();
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(FilesBelow(out), "Image_007.jpg,Image_008.jpg,Image_009.jpg") << threads << " tasks";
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
  const TRun r = Run("Camera", {source, dots});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(FilesBelow(Out()), ".._.._evil/a.jpg,_/b.jpg");
  EXPECT_EQ(FilesBelow(dir.Path()), "in/a.jpg,in/b.jpg,out/.._.._evil/a.jpg,out/_/b.jpg,profiles.ini");
}

TEST_F(WriteOutputRun, MirroredSourcesInFoldersOfSimilarNamesStayInsideTheOutputFolder) {
  const std::string x = Jpeg("in/Photos/x.jpg"), y = Jpeg("in/Photos2/y.jpg"), z = Jpeg("in/Photos/2019/z.jpg");
  AddProfile("Small");
  const TRun r = Run("Small", {"--mirror", x, y, z});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(FilesBelow(Out()), "Photos/2019/z.jpg,Photos/x.jpg,Photos2/y.jpg");
  EXPECT_EQ(FilesBelow(dir.File("in")), "Photos/2019/z.jpg,Photos/x.jpg,Photos2/y.jpg");
}

TEST_F(WriteOutputRun, KeepFileDateGivesTheOutputTheSourcesTime) {
  const std::string source = Jpeg("in/a.jpg");
  const auto date = fs::last_write_time(source) - std::chrono::hours(24 * 900);
  fs::last_write_time(source, date);
  AddProfile("Dated", [](auto& p) { p.KeepFileDate = true; });
  const TRun r = Run("Dated", {source});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(fs::last_write_time(dir.File("out/a.jpg")), date);
}

}  // namespace
