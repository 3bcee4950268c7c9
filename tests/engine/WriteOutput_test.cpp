// Writing one output with its bytes already encoded: the overwrite rules and answers, free
// numbered names, backups made before anything is replaced, a full disk that leaves the old
// file whole, outputs of one run never replacing each other, the source's date, the run's
// archive with safe entry names, cancellation counted neither way, and the PNG optimiser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "engine/ImageItem.h"
#include "engine/OutputFile.h"
#include "engine/RunArchive.h"
#include "engine/WriteOutput.h"
#include "engine/WriteOutputSteps.h"
#include "foundation/profiles/ProfileEnums.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Spawn.h"
#include "platform/SystemInfo.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace engine;
using namespace enginetest;
using namespace foundation;
namespace fs = std::filesystem;

const std::vector<uint8_t> kOldBytes = {'o', 'l', 'd', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
const std::vector<uint8_t> kNewBytes = {'n', 'e', 'w', ' ', 'o', 'u', 't', 'p', 'u', 't', ' ', 'b', 'y', 't', 'e', 's'};

std::string Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ",") + n;
  return text;
}

// A worker with one run whose items carry their encoded bytes (as the frame loop leaves them),
// saved on a task of their own while the test's thread serves the owner thread's questions.
class WriteOutput : public ::testing::Test {
 protected:
  explicit WriteOutput(TRunAnswers answers = {}) : rig(answers) {}
  void SetUp() override {
    run = MakeRun({dir.File("src/a.jpg")});
    fs::create_directories(dir.Path() / "src");
    fs::create_directories(dir.Path() / "out");
    Profile().OverwriteBehavior = OW_Overwrite;
    run->OverwriteBehavior = OW_Overwrite;
  }
  void TearDown() override {
    SetOutputWriteLimitForTests(-1);
    platform::SetTempFileHookForTests({});
  }

  TVorpexProfile& Profile() { return *run->ProfileCopy; }
  void Behaviour(E_OverwriteBehavior rule) { run->OverwriteBehavior = rule; }

  std::unique_ptr<TImageItem> Item(const std::string& output, const std::vector<uint8_t>& bytes = kNewBytes) {
    auto item = std::make_unique<TImageItem>(*run);
    item->Filename = dir.File("src/a.jpg");
    item->OutputFilename = output;
    item->MultiStream = std::make_unique<raster::TPxMemoryStream>();
    item->MultiStream->Bytes() = bytes;
    return item;
  }

  TSaveResult Save(TImageItem& item) {
    auto result = std::async(std::launch::async, [&] { return SaveImage(*rig.worker, item); });
    rig.host.RunUntil([&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                      testsupport::kHangLimit);
    return result.get();
  }

  TWorkerRig rig;
  testsupport::ScratchDir dir;
  std::shared_ptr<TRunState> run;
};

TEST_F(WriteOutput, ANewOutputIsWrittenWholeListedCountedAndLeavesNoTemporaryFile) {
  auto item = Item(dir.File("out/a.jpg"));
  const TSaveResult saved = Save(*item);
  EXPECT_TRUE(saved.Success);
  EXPECT_TRUE(saved.Written);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("out/a.jpg")), kNewBytes);
  EXPECT_EQ(Names(dir.File("out")), "a.jpg");
  EXPECT_EQ(rig.worker->FilesOut, std::vector<std::string>{dir.File("out/a.jpg")});
  EXPECT_EQ(run->SpaceAfter.load(), int64_t(kNewBytes.size()));
  EXPECT_TRUE(rig.Logged("Saved as \"" + dir.File("out/a.jpg") + "\""));
}

TEST_F(WriteOutput, RenameTakesTheFirstFreeNumberEachTime) {
  testsupport::WriteFileBytes(dir.File("out/a.jpg"), kOldBytes);
  Behaviour(OW_Rename);
  for (const char* expected : {"a (2).jpg", "a (3).jpg"}) {
    auto item = Item(dir.File("out/a.jpg"));
    ASSERT_TRUE(Save(*item).Written);
    EXPECT_EQ(item->OutputFilename, dir.File(std::string("out/") + expected));
    EXPECT_EQ(testsupport::ReadFileBytes(item->OutputFilename), kNewBytes);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("out/a.jpg")), kOldBytes);
}

TEST_F(WriteOutput, SkipKeepsTheExistingFileAndItsTimeAndCountsTheFileAsSkipped) {
  const std::string existing = dir.File("out/a.jpg");
  testsupport::WriteFileBytes(existing, kOldBytes);
  const auto old = fs::file_time_type(fs::last_write_time(existing) - std::chrono::hours(30));
  fs::last_write_time(existing, old);
  Behaviour(OW_Skip);
  auto item = Item(existing);
  const TSaveResult saved = Save(*item);
  EXPECT_FALSE(saved.Success);
  EXPECT_TRUE(saved.Skipped);
  EXPECT_FALSE(saved.Written);
  EXPECT_EQ(testsupport::ReadFileBytes(existing), kOldBytes);
  EXPECT_EQ(fs::last_write_time(existing), old);
  EXPECT_TRUE(rig.worker->FilesOut.empty());
  EXPECT_EQ(run->SpaceAfter.load(), 0);
}

TEST_F(WriteOutput, ReplacingInPlaceWithBackupsLeavesAByteEqualBackupFirstThatLaterRunsKeep) {
  const std::string original = dir.File("src/a.jpg");
  testsupport::WriteFileBytes(original, kOldBytes);
  run->Settings.Action = AC_Original;
  run->Settings.BackupOnOverwrite = true;
  auto item = Item(original);
  ASSERT_TRUE(Save(*item).Success);
  EXPECT_EQ(testsupport::ReadFileBytes(original), kNewBytes);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("src/Tarnowell_Backups/a.jpg.bak")), kOldBytes);
  EXPECT_EQ(rig.worker->FilesBak, std::vector<std::string>{dir.File("src/Tarnowell_Backups")});

  // A later run's replacement: the backup there already holds the original that the first
  // replacement took the place of, so it is kept and the file is replaced with a warning.
  rig.worker->FilesOut.clear();
  auto again = Item(original, {'x'});
  EXPECT_TRUE(Save(*again).Success);
  EXPECT_EQ(testsupport::ReadFileBytes(original), std::vector<uint8_t>{'x'});
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("src/Tarnowell_Backups/a.jpg.bak")), kOldBytes);
  EXPECT_TRUE(rig.Logged("already holds the original of \"" + original + "\""));

  // Another file under that name, which the backup does not hold: it fails and stays.
  fs::remove(original);
  testsupport::WriteFileBytes(original, kOldBytes);
  rig.worker->FilesOut.clear();
  auto other = Item(original, {'y'});
  EXPECT_FALSE(Save(*other).Success);
  EXPECT_EQ(testsupport::ReadFileBytes(original), kOldBytes);
  EXPECT_TRUE(rig.Logged("Unable to rename \"" + original + "\""));
  EXPECT_TRUE(rig.Logged("Error saving \"" + original + "\""));
}

// What a user does to an output in place or to its backup keeps the output's mark (a copy
// over the output keeps its inode and attributes; a backup put back may even get the old
// inode number), but not the bytes the mark names: then no backup holds the file, and it is
// never replaced. A mark of older versions, without digests, proves nothing either.
struct TTamperCase {
  const char* Name;
  bool Replaced;  // the next run in place replaces the file without a new backup
  std::function<void(const std::string& output, const std::string& backup)> Do;
};

void PrintTo(const TTamperCase& c, std::ostream* os) { *os << c.Name; }

const std::vector<uint8_t> kNewPhoto = {'n', 'e', 'w', ' ', 'p', 'h', 'o', 't', 'o'};

void Copy(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"cp"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = platform::RunProgram(argv, 30000, true);
  ASSERT_TRUE(r.Exited && r.ExitCode == 0) << r.Output;
}

class WriteOutputTamper : public WriteOutput, public ::testing::WithParamInterface<TTamperCase> {};

TEST_P(WriteOutputTamper, AnOutputInPlaceIsReplacedWithoutABackupOnlyWhileItAndItsBackupKeepTheirBytes) {
  const std::string original = dir.File("src/a.jpg");
  const std::string backup = dir.File("src/Tarnowell_Backups/a.jpg.bak");
  testsupport::WriteFileBytes(original, kOldBytes);
  run->Settings.Action = AC_Original;
  run->Settings.BackupOnOverwrite = true;
  auto first = Item(original);
  ASSERT_TRUE(Save(*first).Success);
  ASSERT_EQ(testsupport::ReadFileBytes(backup), kOldBytes);

  GetParam().Do(original, backup);
  const auto fileBefore = testsupport::ReadFileBytes(original);
  const auto backupBefore = testsupport::ReadFileBytes(backup);
  rig.worker->FilesOut.clear();
  auto next = Item(original, {'x'});
  const bool saved = Save(*next).Success;
  EXPECT_EQ(saved, GetParam().Replaced);
  EXPECT_EQ(testsupport::ReadFileBytes(backup), backupBefore);
  if (GetParam().Replaced) {
    EXPECT_EQ(testsupport::ReadFileBytes(original), std::vector<uint8_t>{'x'});
    EXPECT_TRUE(rig.Logged("already holds the original of \"" + original + "\""));
  } else {
    EXPECT_EQ(testsupport::ReadFileBytes(original), fileBefore);
    EXPECT_FALSE(rig.Logged("already holds the original"));
    EXPECT_TRUE(rig.Logged("Error saving \"" + original + "\""));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteOutputTamper,
    ::testing::Values(
        TTamperCase{"untouched", true, [](const std::string&, const std::string&) {}},
        TTamperCase{"a new photo copied over the output",
                    false,
                    [](const std::string& output, const std::string&) {
                      const std::string photo = output + ".photo";
                      testsupport::WriteFileBytes(photo, kNewPhoto);
                      Copy({photo, output});
                      fs::remove(photo);
                    }},
        TTamperCase{"another file copied in the backup's place",
                    false,
                    [](const std::string&, const std::string& backup) {
                      const std::string other = backup + ".other";
                      testsupport::WriteFileBytes(other, kNewPhoto);
                      Copy({"--remove-destination", other, backup});
                      fs::remove(other);
                    }},
        TTamperCase{"a mark of older versions naming the backup by device and inode",
                    false,
                    [](const std::string& output, const std::string& backup) {
                      struct stat info{};
                      ASSERT_EQ(::stat(backup.c_str(), &info), 0);
                      const std::string identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
                      ASSERT_TRUE(platform::SetExtendedAttribute(output, std::string(kOriginalBackupAttribute), identity));
                    }}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(WriteOutput, AReplacedFileKeepsItsPermissionsAndSoDoesItsBackup) {
  const std::string original = dir.File("src/a.jpg");
  testsupport::WriteFileBytes(original, kOldBytes);
  fs::permissions(original, fs::perms::owner_read | fs::perms::owner_write);
  run->Settings.Action = AC_Original;
  run->Settings.BackupOnOverwrite = true;
  auto item = Item(original);
  ASSERT_TRUE(Save(*item).Success);
  EXPECT_EQ(testsupport::ReadFileBytes(original), kNewBytes);
  const auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(original), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(dir.File("src/Tarnowell_Backups/a.jpg.bak")), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WriteOutput, AWriteFailingMidwayFailsTheFileAndLeavesTheOriginalWhole) {
  const std::string original = dir.File("src/a.jpg");
  testsupport::WriteFileBytes(original, kOldBytes);
  run->Settings.Action = AC_Original;
  SetOutputWriteLimitForTests(5);  // the disk fills after five bytes
  auto item = Item(original);
  const TSaveResult saved = Save(*item);
  EXPECT_FALSE(saved.Success);
  EXPECT_FALSE(saved.Written);
  EXPECT_EQ(testsupport::ReadFileBytes(original), kOldBytes);
  EXPECT_EQ(Names(dir.File("src")), "a.jpg");
  EXPECT_TRUE(rig.Logged("Error saving \"" + original + "\": " + std::strerror(ENOSPC)));
  EXPECT_TRUE(rig.worker->FilesOut.empty());
}

TEST_F(WriteOutput, ReplacingOnASmallFullFileSystemLeavesTheOriginalWhole) {
  const fs::path mount = dir.Path() / "small";
  const testsupport::SmallTmpfs tmpfs(mount, "64k");
  if (!tmpfs.Mounted()) TW_SKIP_MISSING(tmpfs.Refusal());
  const std::string original = (mount / "a.jpg").string();
  testsupport::WriteFileBytes(original, kOldBytes);
  run->Settings.Files = {original};
  run->Settings.Action = AC_Original;
  auto item = Item(original, std::vector<uint8_t>(256 * 1024, 7));
  item->Filename = original;
  EXPECT_FALSE(Save(*item).Success);
  EXPECT_EQ(testsupport::ReadFileBytes(original), kOldBytes);
  EXPECT_EQ(Names(mount.string()), "a.jpg");
}

// The saved line and a file's error line take their long forms (naming the source) in
// multithreaded runs, whatever their number of tasks: a run of one task (as every PDF run is)
// too. Single-threaded runs take the short forms.
TEST_F(WriteOutput, SavedAndErrorLinesFollowMultithreadNotTheNumberOfTasks) {
  const auto logged = [&](const std::string& line) {
    for (const auto& [kind, text] : rig.host.LogLines())
      if (text == line) return true;
    return false;
  };
  for (const bool multithread : {true, false}) {
    SCOPED_TRACE(multithread ? "multithread" : "single");
    run->Settings.Multithread = multithread;
    run->TaskCount = 1;
    const std::string output = dir.File(multithread ? "out/m.jpg" : "out/s.jpg");
    auto item = Item(output);
    ASSERT_TRUE(Save(*item).Success);
    rig.worker->LogException("Unable to draw watermark image: broken", *item);
    const std::string saved = "Saved as \"" + output + "\"";
    const std::string error = "Unable to draw watermark image: broken";
    std::string all;
    for (const auto& [kind, text] : rig.host.LogLines()) all += text + "\n";
    SCOPED_TRACE(all);
    if (multithread) {
      EXPECT_TRUE(logged("Resizing \"" + item->Filename + "\" [" + SourceFormatName(*item) + "] from 0x0 to 0x0. " +
                         saved));
      EXPECT_TRUE(logged(error + " [a.jpg]"));
    } else {
      EXPECT_TRUE(logged(saved));
      EXPECT_TRUE(logged(error));
    }
  }
}

TEST_F(WriteOutput, TwoOutputsOfOneRunWithTheSameNameNeverReplaceEachOther) {
  for (int i = 0; i < 2; ++i) {
    auto item = Item(dir.File("out/a.jpg"), {uint8_t('0' + i)});
    ASSERT_TRUE(Save(*item).Success);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("out/a.jpg")), std::vector<uint8_t>{'0'});
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("out/a (2).jpg")), std::vector<uint8_t>{'1'});
  EXPECT_EQ(rig.worker->FilesOut.size(), 2u);
}

TEST_F(WriteOutput, KeepFileDateGivesTheOutputTheSourcesModificationTime) {
  Profile().KeepFileDate = true;
  auto item = Item(dir.File("out/a.jpg"));
  item->OriginalDate = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  ASSERT_TRUE(Save(*item).Success);
  EXPECT_EQ(fs::last_write_time(dir.File("out/a.jpg")), item->OriginalDate);
}

TEST_F(WriteOutput, AnOutputWhoseFolderCannotBeMadeFailsWithTheSystemsReason) {
  testsupport::WriteFileBytes(dir.File("out/file"), kOldBytes);
  auto item = Item(dir.File("out/file/a.jpg"));
  EXPECT_FALSE(Save(*item).Success);
  EXPECT_TRUE(rig.Logged("Unable to create directory \"" + dir.File("out/file") + "\""));
  EXPECT_TRUE(rig.Logged("Error saving \"" + dir.File("out/file/a.jpg") + "\": "));
}

// The collage's destination file that the user agreed to replace goes to the trash only once
// its replacement is written, and nobody is asked again; a write that fails leaves it in place.
TEST_F(WriteOutput, AConfirmedReplacementSendsTheOldFileToTheTrashOnlyOnceTheOutputIsWritten) {
  const testsupport::ScopedEnv data("XDG_DATA_HOME", dir.File("data"));
  const std::string out = dir.File("out/collage.jpg"), trashed = dir.File("data/Trash/files/collage.jpg");
  testsupport::WriteFileBytes(out, kOldBytes);
  run->Settings.Action = AC_Collage;
  run->Settings.ConfirmedReplace = out;
  Behaviour(OW_Prompt);
  SetOutputWriteLimitForTests(5);  // the disk fills after five bytes
  auto failing = Item(out);
  EXPECT_FALSE(Save(*failing).Success);
  SetOutputWriteLimitForTests(-1);
  EXPECT_EQ(testsupport::ReadFileBytes(out), kOldBytes);
  EXPECT_FALSE(fs::exists(trashed));
  auto item = Item(out);
  EXPECT_TRUE(Save(*item).Success);
  EXPECT_EQ(testsupport::ReadFileBytes(out), kNewBytes);
  EXPECT_EQ(testsupport::ReadFileBytes(trashed), kOldBytes);
  EXPECT_TRUE(rig.host.Questions().empty());
  EXPECT_EQ(Names(dir.File("out")), "collage.jpg");
}

// A collage is for whom each of its pictures is: one private picture makes it private.
TEST_F(WriteOutput, ACollageIsAsPrivateAsItsMostPrivatePicture) {
  const std::string shared = dir.File("src/a.jpg"), secret = dir.File("src/b.jpg");
  for (const std::string& picture : {shared, secret}) testsupport::WriteFileBytes(picture, kOldBytes);
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  run->Settings.Action = AC_Collage;
  run->Settings.Files = {shared, secret};
  auto item = Item(dir.File("out/collage.jpg"));
  item->IsCollage = true;
  item->Filename = item->OutputFilename;
  ASSERT_TRUE(Save(*item).Success);
  EXPECT_EQ(fs::status(dir.File("out/collage.jpg")).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The user's answers to the conflict question.
struct TAnswerCase {
  int Answer;
  bool Written, Counted, Cancelled;
  const char* WrittenName;  // under out/
  E_OverwriteBehavior RuleAfter;
  const char* Line;
};

void PrintTo(const TAnswerCase& c, std::ostream* os) { *os << "answer " << c.Answer; }

class WriteOutputAnswers : public WriteOutput, public ::testing::WithParamInterface<TAnswerCase> {
 protected:
  WriteOutputAnswers() : WriteOutput(TRunAnswers{GetParam().Answer, {}}) {}
};

TEST_P(WriteOutputAnswers, EachAnswerDecidesTheFileAndTheRuleForLaterConflicts) {
  const TAnswerCase& c = GetParam();
  testsupport::WriteFileBytes(dir.File("out/a.jpg"), kOldBytes);
  Behaviour(OW_Prompt);
  auto item = Item(dir.File("out/a.jpg"));
  const TSaveResult saved = Save(*item);
  EXPECT_EQ(saved.Written, c.Written);
  EXPECT_EQ(saved.Dropped, !c.Counted);
  EXPECT_EQ(saved.Skipped, c.Answer == 101 || c.Answer == 111);
  EXPECT_EQ(run->Cancel.load(), c.Cancelled);
  EXPECT_EQ(run->OverwriteBehavior.load(), c.RuleAfter);
  if (c.Written) {
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File(std::string("out/") + c.WrittenName)), kNewBytes);
  }
  if (!c.Written || std::string(c.WrittenName) != "a.jpg") {
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("out/a.jpg")), kOldBytes);
  }
  EXPECT_TRUE(rig.Logged(c.Line));
  ASSERT_EQ(rig.host.Questions().size(), 1u);
  EXPECT_EQ(rig.host.Questions()[0], "overwrite " + dir.File("out/a.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WriteOutputAnswers,
    ::testing::Values(
        TAnswerCase{2, false, false, true, "", OW_Prompt, "Operation cancelled by user"},
        TAnswerCase{100, true, true, false, "a.jpg", OW_Prompt, "user selected to overwrite the file."},
        TAnswerCase{101, false, true, false, "", OW_Prompt, "user selected to skip the file."},
        TAnswerCase{102, true, true, false, "a (2).jpg", OW_Prompt, "user selected to rename the new file."},
        TAnswerCase{110, true, true, false, "a.jpg", OW_Overwrite, "overwrite the file and all following."},
        TAnswerCase{111, false, true, false, "", OW_Skip, "skip the file and all following."},
        TAnswerCase{112, true, true, false, "a (2).jpg", OW_Rename, "rename the new file and all following."}),
    [](const ::testing::TestParamInfo<TAnswerCase>& info) { return "Answer" + std::to_string(info.param.Answer); });

// ---- the run's archive ------------------------------------------------------------------

std::string ZipListing(const std::string& archive) {
  const auto r = platform::RunProgram({"zipinfo", "-1", archive}, 30000, true);
  return r.Output;
}

bool ZipTestPasses(const std::string& archive) {
  const auto r = platform::RunProgram({"unzip", "-tq", archive}, 30000, true);
  return r.Exited && r.ExitCode == 0;
}

TEST_F(WriteOutput, ArchiveEntriesBelowTheRootAreMirroredAndNeverLeaveTheArchive) {
  if (!fs::exists("/usr/bin/zipinfo") || !fs::exists("/usr/bin/unzip")) TW_SKIP_MISSING("zipinfo or unzip missing");
  const std::string destination = dir.File("out/run.zip"), other = dir.File("out/run (2).zip");
  testsupport::WriteFileBytes(destination, kOldBytes);
  {
    TRunArchive archive(destination);
    archive.Add("2019/x.jpg", kNewBytes, std::time(nullptr));
    archive.Add("../../evil/./y.jpg", kNewBytes, std::time(nullptr));
    archive.Add("/abs\\z.jpg", kNewBytes, std::time(nullptr));
    EXPECT_EQ(archive.Add("2019/x.jpg", kOldBytes, std::time(nullptr)), "2019/x (2).jpg");
    // Until the archive is closed whole, the older file of that name stays, and even then it
    // is never replaced: the archive takes a free name only.
    EXPECT_EQ(testsupport::ReadFileBytes(destination), kOldBytes);
    archive.Close();
    try {
      archive.Commit(destination);
      ADD_FAILURE() << "the archive replaced a file";
    } catch (const EOutputFileError& e) {
      EXPECT_EQ(e.code().value(), EEXIST);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(destination), kOldBytes);
    archive.Commit(other);
  }
  EXPECT_EQ(ZipListing(other), "2019/x.jpg\nevil/y.jpg\nabs/z.jpg\n2019/x (2).jpg\n");
  EXPECT_TRUE(ZipTestPasses(other));
  EXPECT_EQ(Names(dir.File("out")), "run (2).zip,run.zip");

  // An archive that is never closed leaves nothing behind and the older archive whole.
  const auto before = testsupport::ReadFileBytes(destination);
  {
    TRunArchive abandoned(destination);
    abandoned.Add("q.jpg", kNewBytes, 0);
  }
  EXPECT_EQ(testsupport::ReadFileBytes(destination), before);
  EXPECT_EQ(Names(dir.File("out")), "run (2).zip,run.zip");
}

TEST_F(WriteOutput, ArchiveEntriesAreAddedUntilTheRunIsCancelledAndOnlyThoseAreCounted) {
  if (!fs::exists("/usr/bin/zipinfo")) TW_SKIP_MISSING("zipinfo missing");
  Profile().Action = AC_Zip;
  run->Settings.RecreateFolderStruct = true;
  run->OriginalRoot = dir.File("src");
  run->Zipper = std::make_shared<TRunArchive>(dir.File("out/run.zip"));
  auto kept = Item(dir.File("src/2019/x.jpg"));
  EXPECT_TRUE(Save(*kept).Success);
  run->Cancel = true;
  auto late = Item(dir.File("src/2020/y.jpg"));
  const TSaveResult dropped = Save(*late);
  EXPECT_FALSE(dropped.Success);
  EXPECT_TRUE(dropped.Dropped);
  EXPECT_EQ(run->SpaceAfter.load(), int64_t(kNewBytes.size()));
  run->Zipper->Close();
  run->Zipper->Commit(dir.File("out/run.zip"));
  EXPECT_EQ(ZipListing(dir.File("out/run.zip")), "2019/x.jpg\n");
}

// A picture of a ZIP run is an entry of the archive, not a file under its output name: its
// saved line, in either form, names the entry the archive took (a second "a (Copy).jpg"
// becomes "a (Copy) (2).jpg") and the archive, once the archive is written; and so does the
// error of an entry that could not be added.
TEST_F(WriteOutput, AnArchiveEntrysLinesNameTheEntryAndTheArchive) {
  if (!fs::exists("/usr/bin/zipinfo")) TW_SKIP_MISSING("zipinfo missing");
  const std::string archive = dir.File("out/run.zip");
  Profile().Action = AC_Zip;
  Profile().Destination = archive;
  run->Zipper = std::make_shared<TRunArchive>(archive);
  run->TaskCount = 1;
  const std::string in = "\" in \"" + archive + "\"";
  std::vector<std::string> lines;
  for (const bool multithread : {true, false}) {
    run->Settings.Multithread = multithread;
    auto item = Item(dir.File("src/a (Copy).jpg"));
    ASSERT_TRUE(Save(*item).Success);
    const std::string saved = "Saved as \"" + std::string(multithread ? "a (Copy).jpg" : "a (Copy) (2).jpg") + in;
    lines.push_back(multithread ? "Resizing \"" + item->Filename + "\" [" + SourceFormatName(*item) +
                                      "] from 0x0 to 0x0. " + saved
                                : saved);
  }
  CloseRunTarget(*rig.worker, *run);
  for (const std::string& line : lines) EXPECT_TRUE(rig.Logged(line)) << line;
  EXPECT_EQ(ZipListing(archive), "a (Copy).jpg\na (Copy) (2).jpg\n");

  run->Zipper.reset();
  auto lost = Item(dir.File("src/b (Copy).jpg"));
  EXPECT_FALSE(Save(*lost).Success);
  EXPECT_TRUE(rig.Logged("Error adding to ZIP: the archive is not open"));
  EXPECT_TRUE(rig.Logged("Error saving \"b (Copy).jpg" + in));
  // No line names a file beside the source, where nothing was written.
  for (const auto& [kind, text] : rig.host.LogLines())
    for (const char* name : {"src/a (Copy)", "src/b (Copy)"})
      EXPECT_EQ(text.find(dir.File(name)), std::string::npos) << text;
}

// A picture whose encoding fails in a ZIP run (a Targa holds at most 65535 pixels a side):
// its error names the entry and the archive, with the encoder's reason, and nothing counts.
TEST_F(WriteOutput, AnEntryWhoseEncodingFailsNamesTheEntryAndTheArchive) {
  StartImageLibraries();
  const std::string archive = dir.File("out/run.zip");
  Profile().Action = AC_Zip;
  Profile().Destination = archive;
  Profile().Format = FM_Targa;
  run->Zipper = std::make_shared<TRunArchive>(archive);
  auto item = Item(dir.File("src/wide.tga"));
  item->MultiStream.reset();
  item->BmpOutput = std::make_unique<raster::TPxBitmap>(70000, 1, raster::px24RGB);
  const TSaveResult saved = Save(*item);
  EXPECT_FALSE(saved.Success);
  EXPECT_TRUE(rig.Logged("Error saving \"wide.tga\" in \"" + archive + "\": The Targa encoder failed"));
  EXPECT_EQ(run->Zipper->EntryCount(), 0);
  EXPECT_EQ(run->SpaceBefore.load(), 0);
  EXPECT_EQ(run->SpaceAfter.load(), 0);
}

TEST_F(WriteOutput, ARelativeArchiveNameIsTakenBelowTheFirstSourceAndAFailedCloseIsReported) {
  Profile().Action = AC_Zip;
  Profile().Destination = "sub/../run.zip";
  const fs::path cwd = fs::current_path();
  EXPECT_EQ(OpenRunTarget(*rig.worker, *run), dir.File("src/run.zip"));
  EXPECT_EQ(fs::current_path(), cwd);
  ASSERT_TRUE(run->Zipper);
  run->Zipper->Add("a.jpg", kNewBytes, std::time(nullptr));
  CloseRunTarget(*rig.worker, *run);
  EXPECT_FALSE(run->Zipper);
  EXPECT_TRUE(fs::exists(dir.File("src/run.zip")));

  // The folder is gone by the end of the run: the archive cannot be written, and says so.
  fs::create_directories(dir.Path() / "gone");
  Profile().Destination = dir.File("gone/run.zip");
  rig.worker->FilesOut = {OpenRunTarget(*rig.worker, *run)};
  run->Zipper->Add("a.jpg", kNewBytes, std::time(nullptr));
  fs::remove_all(dir.Path() / "gone");
  CloseRunTarget(*rig.worker, *run);
  EXPECT_TRUE(rig.Logged("ZIP: Error saving \"" + dir.File("gone/run.zip") + "\""));
  EXPECT_TRUE(rig.worker->FilesOut.empty());
}

// ---- who may read what is written -----------------------------------------------------------

// Every road from a source its owner alone may read: copies, in place, moved, into the run's
// archive and into the run's document. Each temporary file the output passes through is the
// owner's alone from the moment it is made (another user who opened it then would keep
// reading it), and so is the output.
TEST_F(WriteOutput, APrivateSourcesOutputsPassOnlyThroughTemporariesItsOwnerAloneCanRead) {
  const std::string source = dir.File("src/a.jpg");
  std::mutex lock;
  std::vector<std::pair<std::string, unsigned>> made;
  platform::SetTempFileHookForTests([&](const std::string& path) {
    struct stat info{};
    const unsigned mode = ::stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 07777u;
    std::lock_guard guard(lock);
    made.emplace_back(path, mode);
  });
  struct TRoad {
    const char* Name;
    E_Action Action;
    const char* Output;
  };
  constexpr TRoad kRoads[] = {{"copies", AC_Copies, "out/a.jpg"}, {"move", AC_Move, "out/m.jpg"},
                              {"in place", AC_Original, "src/a.jpg"}, {"archive", AC_Zip, "out/run.zip"},
                              {"document", AC_Pdf, "out/run.pdf"}};
  for (const TRoad& road : kRoads) {
    SCOPED_TRACE(road.Name);
    testsupport::WriteFileBytes(source, kOldBytes);
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
    made.clear();
    run->Settings.Action = road.Action;
    Profile().Action = road.Action;
    Profile().Destination = dir.File(road.Output);
    const std::string output = dir.File(road.Output);
    auto item = Item(road.Action == AC_Zip || road.Action == AC_Pdf ? dir.File("out/a.jpg") : output);
    item->BmpOutput = std::make_unique<raster::TPxBitmap>(16, 12, raster::px24RGB);
    if (road.Action == AC_Zip || road.Action == AC_Pdf) OpenRunTarget(*rig.worker, *run);
    EXPECT_TRUE(Save(*item).Success);
    CloseRunTarget(*rig.worker, *run);
    EXPECT_TRUE(fs::exists(output));
    EXPECT_EQ(fs::status(output).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(made.empty());
    for (const auto& [path, mode] : made) EXPECT_EQ(mode & 077, 0u) << path << " was made " << std::oct << mode;
  }
}

// ---- the PNG optimiser --------------------------------------------------------------------

TEST_F(WriteOutput, ThePngOptimiserShrinksTheOutputOnAPrivateCopy) {
  if (!rig.worker->OptiPngPresent()) TW_SKIP_MISSING("optipng missing");
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
  const std::string source = dir.File("src/plain.png");
  // Uncompressed and unfiltered, so the optimiser always finds something to gain.
  ASSERT_TRUE(imtest::Convert("-size 64x64 gradient:red-blue -define png:compression-level=0 " + Quote(source)));
  const auto bytes = testsupport::ReadFileBytes(source);
  Profile().OptiPng = true;
  Profile().Format = FM_Png;
  // A temporary folder of its own: other tests running beside this one leave and take files in the shared one.
  testsupport::ScratchDir tmp;
  const testsupport::ScopedEnv privateTemp("TMPDIR", tmp.Path().string());
  const auto tempBefore = testsupport::FilesStartingWith(platform::TempFolder(), "TNW");
  auto item = Item(dir.File("out/plain.png"), bytes);
  testing::internal::CaptureStderr();
  const bool saved = Save(*item).Success;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // its report of the trials stays off the console
  ASSERT_TRUE(saved);
  const auto written = testsupport::ReadFileBytes(dir.File("out/plain.png"));
  EXPECT_LT(written.size(), bytes.size());
  EXPECT_EQ(imtest::DecodeRGBA(dir.File("out/plain.png")), imtest::DecodeRGBA(source));
  EXPECT_EQ(testsupport::FilesStartingWith(platform::TempFolder(), "TNW"), tempBefore);
  EXPECT_EQ(Names(dir.File("out")), "plain.png");
}

TEST_F(WriteOutput, APngOptimiserThatFailsHasItsReportCopiedToTheConsole) {
  if (!rig.worker->OptiPngPresent()) TW_SKIP_MISSING("optipng missing");
  // A stand-in found first on PATH that fails with a message.
  const std::string fake = dir.File("bin/optipng");
  fs::create_directories(dir.Path() / "bin");
  std::ofstream(fake) << "#!/bin/sh\necho 'optipng: trial 1 of 8' >&2\necho 'optipng: cannot write TNW.png' >&2\nexit 1\n";
  fs::permissions(fake, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  testsupport::ScopedEnv searched("PATH", dir.File("bin") + ":" + (path ? path : "/usr/bin:/bin"));
  Profile().OptiPng = true;
  Profile().Format = FM_Png;
  auto item = Item(dir.File("out/plain.png"));
  testing::internal::CaptureStderr();
  const bool saved = Save(*item).Success;
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(console, "optipng: trial 1 of 8\noptipng: cannot write TNW.png\n");
  // The output is the encoder's, as it was before the optimiser ran.
  ASSERT_TRUE(saved);
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("out/plain.png")), kNewBytes);
}

}  // namespace
