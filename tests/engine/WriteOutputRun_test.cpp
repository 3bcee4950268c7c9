// Whole runs through the runprofile driver that write outputs: conflicts renamed and skipped,
// originals replaced with byte-equal backups or kept whole on a full file system, a ZIP run
// with mirrored folders, the size, number and Exif tags of masks (never leaving the output
// folder), mirrored folders of similar names and the source's date kept; copies of the longest
// names, planted backup folders, later runs in place and private sources.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/OutputFile.h"
#include "platform/Spawn.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/support/TestSupport.h"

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
  if (!missing.empty()) TW_SKIP_MISSING(missing)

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

// Replacing an original with backups leaves a byte-equal backup. A second run in place: that
// backup already holds the original, so the run goes on with a warning and the backup stays.
// A new picture under the name is another original, which no backup holds: it fails and stays.
TEST_F(WriteOutputRun, ReplacingOriginalsWithBackupsLeavesAByteEqualBackupThatLaterRunsKeep) {
  const std::string source = Jpeg("in/a.jpg", 120, 90);
  const auto before = testsupport::ReadFileBytes(source);
  AddProfile("Small");
  const TDriverRun r = Run("Small", {"--action", "Original", "--backup", source});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("in/Tarnowell_Backups/a.jpg.bak")), before);
  EXPECT_NE(testsupport::ReadFileBytes(source), before);
  EXPECT_EQ(NamesBelow(dir.File("in")), "Tarnowell_Backups/a.jpg.bak,a.jpg");

  const TDriverRun second = Run("Small", {"--action", "Original", "--backup", source});
  EXPECT_EQ(second.ExitCode, 2) << second.Output;
  EXPECT_EQ(second.Counter("processed"), 1) << second.Output;
  EXPECT_TRUE(second.Has("already holds the original of \"" + source + "\"")) << second.Output;
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("in/Tarnowell_Backups/a.jpg.bak")), before);
  EXPECT_EQ(NamesBelow(In()), "Tarnowell_Backups/a.jpg.bak,a.jpg");

  fs::remove(source);
  Jpeg("in/a.jpg", 90, 120);
  const auto another = testsupport::ReadFileBytes(source);
  const TDriverRun third = Run("Small", {"--action", "Original", "--backup", source});
  EXPECT_EQ(third.ExitCode, 1) << third.Output;
  EXPECT_TRUE(third.Has("no backup could be made")) << third.Output;
  EXPECT_EQ(testsupport::ReadFileBytes(source), another);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("in/Tarnowell_Backups/a.jpg.bak")), before);
}

// Resizing originals into a new format: a file that already holds the new name is another
// picture (a blue a.png beside a red a.jpg) and stays; the output takes a free name, and only
// the source goes to the trash, whatever the order of the tasks and with backups or without.
// Moving into the sources' own folder never replaces another source of the run either.
TEST_F(WriteOutputRun, AnOutputInPlaceNeverReplacesAnotherPictureOfItsNewName) {
  AddProfile("Png", [](auto& p) {
    p.Format = foundation::FM_Png;
    p.Width = 32;
    p.Height = 32;
  });
  struct TCase {
    const char* Action;
    std::vector<std::string> Listed;
    bool Backup;
    const char* Threads;
  };
  const TCase cases[] = {
      {"Original", {"a.jpg", "a.png"}, false, "1"}, {"Original", {"a.png", "a.jpg"}, false, "1"},
      {"Original", {"a.jpg", "a.png"}, true, "8"},  {"Original", {"a.jpg"}, false, "1"},
      {"Original", {"a.jpg"}, true, "1"},           {"Move", {"a.jpg", "a.png"}, false, "1"},
      {"Move", {"a.png", "a.jpg"}, true, "1"},
  };
  // Which of red and blue fills the middle of a picture.
  const auto colour = [](const std::string& path) {
    const auto rgba = imtest::DecodeRGBA(path);
    const size_t middle = rgba.size() / 2 / 4 * 4;
    if (rgba.size() < 4) return std::string("none");
    return rgba[middle] > rgba[middle + 2] ? std::string("red") : std::string("blue");
  };
  for (const TCase& c : cases) {
    std::string label = std::string(c.Action) + (c.Backup ? " with backups," : ",") + " tasks " + c.Threads + ":";
    for (const auto& name : c.Listed) label += " " + name;
    SCOPED_TRACE(label);
    fs::remove_all(In());
    fs::remove_all(dir.File("data"));
    fs::create_directories(In());
    ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:red-darkred " + Quote(dir.File("in/a.jpg"))));
    ASSERT_TRUE(imtest::Convert("-size 40x30 gradient:blue-navy " + Quote(dir.File("in/a.png"))));
    const auto blue = testsupport::ReadFileBytes(dir.File("in/a.png"));
    std::vector<std::string> args = {"--profiles", Profiles(), "--profile", "Png", "--action", c.Action,
                                     "--threads", c.Threads, "--dest", In()};
    if (c.Backup) args.push_back("--backup");
    for (const auto& name : c.Listed) args.push_back(dir.File("in/" + name));
    const TDriverRun r = RunDriver(args, {"XDG_DATA_HOME=" + dir.File("data")});
    if (std::string step = r.MissingStep(); !step.empty()) GTEST_SKIP() << step;
    EXPECT_NE(r.ExitCode, 1) << r.Output;
    EXPECT_EQ(r.Counter("processed"), int64_t(c.Listed.size())) << r.Output;
    EXPECT_EQ(r.Counter("errors"), 0) << r.Output;
    // The red picture, resized, under a free name; the blue one where it was.
    EXPECT_EQ(colour(dir.File("in/a (2).png")), "red") << r.Output;
    EXPECT_EQ(colour(dir.File("in/a.png")), "blue") << r.Output;
    const bool pngListed = c.Listed.size() == 2;
    if (!pngListed) {
      EXPECT_EQ(testsupport::ReadFileBytes(dir.File("in/a.png")), blue);
    } else if (c.Backup) {
      EXPECT_EQ(testsupport::ReadFileBytes(dir.File("in/Tarnowell_Backups/a.png.bak")), blue);
    }
    EXPECT_EQ(NamesBelow(dir.File("data/Trash/files")), "a.jpg") << r.Output;
    const std::string pictures = NamesBelow(In());
    EXPECT_EQ(pictures.substr(pictures.find("a (2).png")), "a (2).png,a.png") << r.Output;
    // The log says where the output went when another file held its name.
    if (c.Listed.front() == "a.jpg" && std::string(c.Threads) == "1") {
      EXPECT_TRUE(r.Has("\"" + dir.File("in/a.png") + "\" already exists and is not the file being processed; the output "
                        "is saved as \"" + dir.File("in/a (2).png") + "\".")) << r.Output;
    }
  }
}

TEST_F(WriteOutputRun, ReplacingAnOriginalOnAFullFileSystemFailsTheFileAndKeepsTheOriginal) {
  const fs::path small = dir.Path() / "small";
  const testsupport::SmallTmpfs tmpfs(small, "96k");
  if (!tmpfs.Mounted()) TW_SKIP_MISSING(tmpfs.Refusal());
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
  // The log names each entry in the archive, never a file beside its source.
  for (const std::string& entry : entries)
    EXPECT_TRUE(r.Has("Saved as \"" + entry + "\" in \"" + archive + "\"")) << r.Output;
  const auto test = platform::RunProgram({"unzip", "-tq", archive}, 30000, true);
  EXPECT_TRUE(test.Exited && test.ExitCode == 0) << test.Output;
  EXPECT_EQ(NamesBelow(Out()), "run.zip");
}

// An archive that cannot be written whole (the disk fills while it is closed) fails every
// file it would have held: in the counters, the exit code and the log, which gives the real
// reason. Nothing of it stays.
TEST_F(WriteOutputRun, AZipThatCannotBeWrittenFailsEveryFileItHeld) {
  const fs::path small = dir.Path() / "small";
  const testsupport::SmallTmpfs tmpfs(small, "64k");
  if (!tmpfs.Mounted()) TW_SKIP_MISSING(tmpfs.Refusal());
  // Noise compresses badly: the entries fit while they wait, not twice over in the archive.
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    ASSERT_TRUE(imtest::Convert("-size 100x100 xc: +noise Random -quality 95 " + Quote(dir.File(std::string("in/") + name))));
  const std::string archive = (small / "run.zip").string();
  AddProfile("Zip", [](auto& p) {
    p.Width = 100;
    p.Height = 100;
    p.Quality = 95;
  });
  const TDriverRun r = Run("Zip", {"--action", "Zip", "--dest", archive, "--threads", "1", In()});
  SKIP_IF_STEP_MISSING();
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 0) << r.Output;
  EXPECT_EQ(r.Counter("errors"), 3) << r.Output;
  EXPECT_TRUE(r.Has("ZIP: Error saving \"" + archive + "\"")) << r.Output;
  // The reason is the full disk, and the files named are the user's, never the run's own.
  EXPECT_TRUE(r.Has("No space left on device")) << r.Output;
  EXPECT_FALSE(r.Has("No such file or directory")) << r.Output;
  EXPECT_FALSE(r.Has(".tmp")) << r.Output;
  EXPECT_EQ(NamesBelow(small), "");

  // A disk that is full before the run: no entry can be kept at all.
  // The largest filler, in steps of 1 KiB, that the disk takes.
  for (size_t kib = 63; kib > 0; --kib) {
    const std::string filler = (small / "filler").string();
    testsupport::WriteFileBytes(filler, std::vector<uint8_t>(kib * 1024, 0x5A));
    if (fs::file_size(filler) == kib * 1024) break;
  }
  const TDriverRun full = Run("Zip", {"--action", "Zip", "--dest", archive, "--threads", "1", In()});
  EXPECT_EQ(full.ExitCode, 1) << full.Output;
  EXPECT_EQ(full.Counter("processed"), 0) << full.Output;
  EXPECT_TRUE(full.Has("ZIP: Error saving \"" + archive + "\"")) << full.Output;
  EXPECT_TRUE(full.Has("No space left on device")) << full.Output;
  EXPECT_FALSE(full.Has("No such file or directory")) << full.Output;
  EXPECT_FALSE(full.Has(".tmp")) << full.Output;
  EXPECT_EQ(NamesBelow(small), "filler");
}

// Beside a picture that is written, a TIFF of floating-point samples that is refused when it
// is read: the space figures compare only what was written (the file, or the entry as unzip
// lists it) with the source it came from.
TEST_F(WriteOutputRun, SpaceFiguresCountOnlyWhatWasWrittenBesideARefusedFile) {
  if (!fs::exists("/usr/bin/unzip")) TW_SKIP_MISSING("unzip missing");
  const std::string good = Jpeg("in/good.jpg");
  const std::string floats = dir.File("in/floats.tif");
  // ImageMagick writes the file but fails on a tag it cannot set on it (the predictor).
  imtest::Convert("-size 64x48 gradient:red-blue -depth 64 -define quantum:format=floating-point " + Quote(floats));
  ASSERT_TRUE(fs::exists(floats));
  AddProfile("Small");
  for (const bool zip : {false, true}) {
    SCOPED_TRACE(zip ? "zip" : "copies");
    fs::remove_all(Out());
    fs::create_directories(Out());
    const std::string archive = dir.File("out/run.zip");
    std::vector<std::string> args = {"--threads", "1", good, floats};
    if (zip) args.insert(args.begin(), {"--action", "Zip", "--dest", archive});
    const TDriverRun r = Run("Small", args);
    SKIP_IF_STEP_MISSING();
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_EQ(r.Counter("processed"), 1) << r.Output;
    EXPECT_EQ(r.Counter("errors"), 1) << r.Output;
    EXPECT_EQ(r.Counter("space before"), int64_t(fs::file_size(good))) << r.Output;
    int64_t written = -1;
    if (zip) {
      const std::string listing = platform::RunProgram({"unzip", "-l", archive}, 30000, true).Output;
      std::istringstream lines(listing);
      for (std::string line; std::getline(lines, line);)
        if (line.ends_with(" good.jpg")) written = std::strtoll(line.c_str(), nullptr, 10);
    } else {
      EXPECT_EQ(NamesBelow(Out()), "good.jpg");
      written = int64_t(fs::file_size(dir.File("out/good.jpg")));
    }
    EXPECT_GT(written, 0);
    EXPECT_EQ(r.Counter("space after"), written) << r.Output;
  }
}

// A file name that is not UTF-8 goes into the archive as its bytes, without the UTF-8 flag.
TEST_F(WriteOutputRun, ANameThatIsNotUtf8EntersTheArchiveAsItsBytes) {
  const std::string latin1 = "caf\xE9.jpg";
  const std::string source = Jpeg("in/" + latin1);
  fs::create_directories(Out());
  const std::string archive = dir.File("out/run.zip");
  AddProfile("Zip");
  const TDriverRun r = Run("Zip", {"--action", "Zip", "--dest", archive, source, Jpeg("in/b\xC3\xA9.jpg")});
  SKIP_IF_STEP_MISSING();
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // The central directory's records: general purpose flags at 8, name length at 28, name at 46.
  const auto bytes = testsupport::ReadFileBytes(archive);
  std::map<std::string, bool> names;  // name -> UTF-8 flag
  for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
    if (bytes[at] != 'P' || bytes[at + 1] != 'K' || bytes[at + 2] != 1 || bytes[at + 3] != 2) continue;
    const size_t length = bytes[at + 28] | size_t(bytes[at + 29]) << 8;
    if (at + 46 + length > bytes.size()) break;
    names[std::string(bytes.begin() + long(at + 46), bytes.begin() + long(at + 46 + length))] = (bytes[at + 9] & 0x08) != 0;
  }
  EXPECT_EQ(names, (std::map<std::string, bool>{{latin1, false}, {"b\xC3\xA9.jpg", true}}));
}

// Moving photos from a second mount of the same file system (a bind mount): the trash on the
// first mount takes them by copying, and no source is left behind.
TEST_F(WriteOutputRun, MovingFromAnotherMountOfTheFileSystemEmptiesTheSourceFolder) {
  Jpeg("in/a.jpg");
  Jpeg("in/b.jpg");
  const testsupport::BindMount bind(In(), dir.Path() / "bind");
  if (!bind.Mounted()) TW_SKIP_MISSING(bind.Refusal());
  AddProfile("Small");
  const TDriverRun r = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--action", "Move", dir.File("bind")},
                                 {"XDG_DATA_HOME=" + dir.File("data")});
  if (std::string step = r.MissingStep(); !step.empty()) GTEST_SKIP() << step;
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Counter("processed"), 2) << r.Output;
  EXPECT_EQ(NamesBelow(Out()), "a.jpg,b.jpg");
  EXPECT_EQ(NamesBelow(In()), "");
  EXPECT_EQ(NamesBelow(dir.File("data/Trash/files")), "a.jpg,b.jpg");
}

// A name of 255 bytes: its backup and its trash record would be longer, and are shortened.
TEST_F(WriteOutputRun, ALongestNameIsBackedUpAndMovedToTheTrash) {
  const std::string name = std::string(251, 'n') + ".jpg";
  const std::string source = Jpeg("in/" + name, 120, 90);
  const auto before = testsupport::ReadFileBytes(source);
  AddProfile("Small");
  const TDriverRun original = Run("Small", {"--action", "Original", "--backup", source});
  SKIP_IF_STEP_MISSING();
  EXPECT_EQ(original.ExitCode, 0) << original.Output;
  const auto backups = PathsBelow(dir.File("in/Tarnowell_Backups"));
  ASSERT_EQ(backups.size(), 1u) << original.Output;
  EXPECT_TRUE(backups.front().ends_with(".jpg.bak")) << backups.front();
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("in/Tarnowell_Backups/" + backups.front())), before);
  EXPECT_NE(testsupport::ReadFileBytes(source), before);

  const TDriverRun moved = RunDriver({"--profiles", Profiles(), "--profile", "Small", "--action", "Move", source},
                                     {"XDG_DATA_HOME=" + dir.File("data")});
  EXPECT_EQ(moved.ExitCode, 0) << moved.Output;
  EXPECT_FALSE(fs::exists(source)) << moved.Output;
  EXPECT_TRUE(fs::exists(dir.File("out/" + name)));
  const auto trashed = PathsBelow(dir.File("data/Trash/files"));
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_TRUE(fs::exists(dir.File("data/Trash/info/" + trashed.front() + ".trashinfo")));
}

// What a run killed part-way left in a folder (a temporary output, an archive's spool, both
// marked as the program's own) is removed by the next run that writes there; files of the
// user's that only look alike, by name, owner and age, stay.
TEST_F(WriteOutputRun, TheNextRunInAFolderRemovesWhatAKilledRunLeftThereAndNothingThatOnlyLooksAlike) {
  const std::string source = Jpeg("in/a.jpg");
  fs::create_directories(dir.File("out/.notes.abcdef0123.tmp.abc123"));
  for (const char* name : {".a.jpg.0123456789.tmp", ".report.pdf.00aa11bb22.tmp", ".notes.abcdef0123.tmp",
                           ".notes.abcdef0123.tmp.abc123/0", "a.jpg.0123456789.tmp", ".mine.0123456789.tmp.txt"})
    testsupport::WriteFileBytes(dir.File(std::string("out/") + name), {1});
  // What a killed run leaves: its temporary file (the lock went with the process) and the
  // archive's spool folder beside it.
  std::string leftover, spool;
  {
    platform::TReservedTempFile reserved = platform::ReserveTempFile(dir.File("out/run.zip"));
    leftover = reserved.Path;
    const int folder = platform::MakeTempFolder(leftover, spool);
    platform::WriteNewFileAt(folder, "0", spool + "/0", std::vector<uint8_t>{1, 2});
    ::close(folder);
  }
  AddProfile("Small");
  const TDriverRun r = Run("Small", {source});
  SKIP_IF_STEP_MISSING();
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(r.Has("Removed 2 temporary files that an interrupted run left in \"" + Out() + "\".")) << r.Output;
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_FALSE(fs::exists(spool));
  std::string names;
  for (const std::string& path : PathsBelow(Out())) names += (names.empty() ? "" : ",") + path;
  EXPECT_EQ(names,
            ".a.jpg.0123456789.tmp,.mine.0123456789.tmp.txt,.notes.abcdef0123.tmp,.notes.abcdef0123.tmp.abc123/0,"
            ".report.pdf.00aa11bb22.tmp,a.jpg,a.jpg.0123456789.tmp");
}

// A copy beside its source, with a name too long for " (Copy)": the shortened name is never
// the source's, so the source stays whatever the overwrite rule; shorter names get the
// suffix whole. A numbered free name is shortened to fit too.
TEST_F(WriteOutputRun, ACopyBesideASourceOfALongestNameNeverReplacesIt) {
  AddProfile("Copy", [](auto& p) { p.FilenameMask = "%F (Copy)"; });
  AddProfile("Again", [](auto& p) {
    p.FilenameMask = "%F (Copy)";
    p.OverwriteBehavior = foundation::OW_Rename;
  });
  for (const size_t stem : {size_t(251), size_t(246), size_t(240)}) {
    SCOPED_TRACE(stem);
    fs::remove_all(In());
    const std::string source = Jpeg("in/" + std::string(stem, 'n') + ".jpg", 120, 90);
    const auto before = testsupport::ReadFileBytes(source);
    const TDriverRun r = Run("Copy", {"--dest", In(), source});
    SKIP_IF_STEP_MISSING();
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Counter("processed"), 1) << r.Output;
    EXPECT_EQ(testsupport::ReadFileBytes(source), before);
    const auto names = PathsBelow(In());
    ASSERT_EQ(names.size(), 2u) << r.Output;
    for (const std::string& name : names) {
      EXPECT_LE(name.size(), 255u);
      EXPECT_TRUE(name.ends_with(".jpg")) << name;
    }
    if (stem == 240) {
      EXPECT_TRUE(fs::exists(dir.File("in/" + std::string(stem, 'n') + " (Copy).jpg")));
    }
    // Again: the copy's name is taken, and the numbered free name fits as well.
    const TDriverRun again = Run("Again", {"--dest", In(), source});
    EXPECT_EQ(again.ExitCode, 0) << again.Output;
    EXPECT_EQ(testsupport::ReadFileBytes(source), before);
    const auto all = PathsBelow(In());
    EXPECT_EQ(all.size(), 3u) << again.Output;
    for (const std::string& name : all) EXPECT_LE(name.size(), 255u);
  }
}

// The backup folder is never followed when another user planted a link there (or made it
// theirs): the file fails, stays as it was, and nothing reaches the other folder.
TEST_F(WriteOutputRun, APlantedBackupFolderIsNeverFollowedNorWrittenInto) {
  const std::string source = Jpeg("in/a.jpg", 120, 90);
  const auto before = testsupport::ReadFileBytes(source);
  const std::string backups = dir.File("in/Tarnowell_Backups");
  fs::create_directories(dir.File("thief"));
  fs::create_directory_symlink(dir.File("thief"), backups);
  AddProfile("Small");
  const TDriverRun linked = Run("Small", {"--action", "Original", "--backup", source});
  SKIP_IF_STEP_MISSING();
  EXPECT_EQ(linked.ExitCode, 1) << linked.Output;
  EXPECT_TRUE(linked.Has("\"" + backups + "\" is a symbolic link")) << linked.Output;
  EXPECT_EQ(NamesBelow(dir.File("thief")), "");
  EXPECT_EQ(testsupport::ReadFileBytes(source), before);

  if (::geteuid() != 0) return;  // only the superuser can give the folder to someone else
  fs::remove(backups);
  fs::create_directory(backups);
  ASSERT_EQ(::chown(backups.c_str(), 4242, 4242), 0);
  const TDriverRun owned = Run("Small", {"--action", "Original", "--backup", source});
  EXPECT_EQ(owned.ExitCode, 1) << owned.Output;
  EXPECT_TRUE(owned.Has("\"" + backups + "\" belongs to another user")) << owned.Output;
  EXPECT_EQ(NamesBelow(backups), "");
  EXPECT_EQ(testsupport::ReadFileBytes(source), before);
}

// Outputs of a source only its owner may read are for the owner only: copies, and the
// source resized in place into another format.
TEST_F(WriteOutputRun, APrivateSourceGivesPrivateOutputs) {
  const std::string source = Jpeg("in/a.jpg", 120, 90);
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  AddProfile("Png", [](auto& p) { p.Format = foundation::FM_Png; });
  const auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::mask; };
  const TDriverRun copies = Run("Png", {source});
  SKIP_IF_STEP_MISSING();
  EXPECT_EQ(copies.ExitCode, 0) << copies.Output;
  EXPECT_EQ(mode(dir.File("out/a.png")), fs::perms::owner_read | fs::perms::owner_write);
  const TDriverRun inPlace = RunDriver({"--profiles", Profiles(), "--profile", "Png", "--action", "Original", source},
                                       {"XDG_DATA_HOME=" + dir.File("data")});
  EXPECT_EQ(inPlace.ExitCode, 0) << inPlace.Output;
  EXPECT_EQ(mode(dir.File("in/a.png")), fs::perms::owner_read | fs::perms::owner_write);
}

// An archive or a document is for whom every one of its sources is: with a 0600 source
// among 0644 ones, wherever it stands in the list, a 0600 archive (whose private entry unpacks
// as 0600) and a 0600 document, also where an older, wider file held the name; sources all
// 0644 give a file as open as a new one.
TEST_F(WriteOutputRun, AnArchiveOrADocumentIsAsPrivateAsItsMostPrivateSource) {
  const std::string a = Jpeg("in/a.jpg"), b = Jpeg("in/b.jpg"), c = Jpeg("in/c.jpg");
  fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write);
  for (const std::string& source : {b, c})
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
  fs::create_directories(Out());
  AddProfile("Small");
  const auto mode = [](const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 07777u;
  };
  const unsigned shared = 0644u & platform::NewFileReadWriteBits();
  struct TCase {
    std::vector<std::string> Sources;
    unsigned Mode;
  };
  const TCase cases[] = {{{a, b, c}, 0600u}, {{b, c, a}, 0600u}, {{b, a, c}, 0600u}, {{b, c}, shared}};
  for (const char* action : {"Zip", "Pdf"}) {
    for (const TCase& k : cases) {
      SCOPED_TRACE(testing::Message() << action << " of " << k.Sources.size() << " ending " << k.Sources.back());
      const std::string target = dir.File(std::string("out/run.") + (action[0] == 'Z' ? "zip" : "pdf"));
      fs::remove(target);
      if (k.Mode == 0600u) {
        testsupport::WriteFileBytes(target, {1});
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
      }
      std::vector<std::string> args = {"--action", action, "--dest", target};
      args.insert(args.end(), k.Sources.begin(), k.Sources.end());
      const TDriverRun r = Run("Small", args);
      SKIP_IF_STEP_MISSING();
      ASSERT_EQ(r.ExitCode, 0) << r.Output;
      EXPECT_EQ(r.Counter("processed"), int(k.Sources.size()));
      EXPECT_EQ(mode(target), k.Mode) << std::oct << mode(target);
      if (action[0] != 'Z' || k.Mode != 0600u || !fs::exists("/usr/bin/zipinfo")) continue;
      // The private source's entry alone unpacks as private.
      const std::string listing = platform::RunProgram({"zipinfo", target}, 30000, true).Output;
      EXPECT_NE(listing.find("-rw-------"), std::string::npos) << listing;
      EXPECT_NE(listing.find("-rw-r--r--"), std::string::npos) << listing;
    }
  }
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
    // A multithreaded run, of one task or of several, says in one line which source each
    // output came from and where it went.
    const std::string saved = "Saved as \"" + out + "/Image_007.jpg\"";
    EXPECT_TRUE(r.Has("Resizing \"" + dir.File("in/a.jpg") + "\" [JPG] from 40x30 to 64x48. " + saved)) << r.Output;
    EXPECT_FALSE(r.Has("from 40x30 to 64x48\n")) << r.Output;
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
