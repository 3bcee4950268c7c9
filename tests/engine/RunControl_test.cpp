// Run control through the command-line host: every run ends with OnFinished on the owner
// thread, pause holds the tasks, cancel ends a run promptly, a replaced run keeps to itself,
// a run whose archive cannot be opened still ends, questions reach the owner thread, a crash
// report names the file a task works on, raster work stays on the tasks, kept pixel blocks
// are given back at the end, and tasks beyond the cores wait their turn.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "platform/CrashHandler.h"
#include "platform/OutputFile.h"
#include "raster/core/PxBits.h"
#include "raster/core/PxBlockPool.h"
#include "raster/core/PxRasterThreads.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/foundation/ScopedEnv.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace engine;
using namespace enginetest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class RunControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartImageLibraries(); }
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick missing");
    sample = MakeTwoColourJpeg(dir, "sample.jpg", 40, 20);
  }
  std::vector<std::string> Copies(int n, const std::string& prefix = "f") {
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i) {
      files.push_back(dir.File(prefix + std::to_string(i) + ".jpg"));
      fs::copy_file(sample, files.back(), fs::copy_options::overwrite_existing);
    }
    return files;
  }
  testsupport::ScratchDir dir;
  std::string sample;
};

TEST_F(RunControl, ARunEndsWithOnFinishedOnTheOwnerThreadHavingCountedEveryFile) {
  TWorkerRig rig;
  std::vector<std::string> files = Copies(4);
  const std::string fifo = dir.File("pipe.jpg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  files.push_back(fifo);
  files.push_back(dir.File("missing.jpg"));
  rig.worker->Files = files;
  rig.worker->Multithread = true;
  rig.worker->Threads = 2;
  std::thread::id finishedOn;
  rig.worker->OnFinished = [&](TPicVorpex&) {
    ++rig.finished;
    finishedOn = std::this_thread::get_id();
  };
  rig.worker->Resume();
  EXPECT_TRUE(rig.worker->Running());
  ASSERT_TRUE(rig.WaitFinished());
  EXPECT_EQ(finishedOn, std::this_thread::get_id());
  EXPECT_EQ(rig.finished, 1);
  EXPECT_FALSE(rig.worker->Running());
  EXPECT_EQ(rig.worker->ProcessCount() + rig.worker->ErrorCount(), 6);
  EXPECT_TRUE(rig.Logged("Unable to load file info for \"" + fifo + "\""));
  EXPECT_TRUE(rig.Logged("Unable to load file info for \"" + dir.File("missing.jpg") + "\""));
  EXPECT_TRUE(rig.Logged("Available threads: "));
  EXPECT_TRUE(rig.Logged("6 files"));
  EXPECT_TRUE(rig.worker->Errors());
  // The profile of no size resizes nothing, so no output is written and no source counts in the
  // space figures.
  EXPECT_EQ(rig.worker->ProcessCount(), 0);
  EXPECT_EQ(rig.worker->SpaceBefore(), 0);
}

TEST_F(RunControl, AnEmptyListStillEnds) {
  TWorkerRig rig;
  rig.worker->Resume();
  ASSERT_TRUE(rig.WaitFinished());
  EXPECT_EQ(rig.worker->ProcessCount() + rig.worker->ErrorCount(), 0);
}

TEST_F(RunControl, PauseHoldsTheTasksAndResumeLetsThemGoOn) {
  TWorkerRig rig;
  rig.worker->Files = Copies(3);
  rig.worker->SetPause(true);
  rig.worker->Resume();
  EXPECT_FALSE(rig.WaitFinished(1, 700ms));
  EXPECT_EQ(rig.worker->Position.load(), 0);
  EXPECT_EQ(rig.worker->ProcessCount() + rig.worker->ErrorCount(), 0);
  rig.worker->SetPause(false);
  ASSERT_TRUE(rig.WaitFinished());
  EXPECT_EQ(rig.worker->ProcessCount() + rig.worker->ErrorCount(), 3);
}

TEST_F(RunControl, CancelEndsAPausedRunPromptlyWithOnFinished) {
  TWorkerRig rig;
  rig.worker->Files = Copies(5);
  rig.worker->Multithread = true;
  rig.worker->Threads = 2;
  rig.worker->SetPause(true);
  rig.worker->Resume();
  std::this_thread::sleep_for(100ms);
  rig.worker->Cancel();
  // A paused run that missed the cancel never ends: the wait's limit tells the two apart.
  ASSERT_TRUE(rig.WaitFinished(1, testsupport::kHangLimit));
  EXPECT_TRUE(rig.worker->Cancelled());
  EXPECT_EQ(rig.worker->ProcessCount() + rig.worker->ErrorCount(), 0);
}

TEST_F(RunControl, CancelMidRunStopsHandingOutFiles) {
  TWorkerRig rig;
  rig.worker->Files = Copies(400);
  rig.worker->Multithread = true;
  rig.worker->Threads = 2;
  rig.worker->Resume();
  ASSERT_TRUE(rig.host.RunUntil([&] { return rig.worker->ErrorCount() + rig.worker->ProcessCount() >= 2; }, testsupport::kHangLimit));
  rig.worker->Cancel();
  ASSERT_TRUE(rig.WaitFinished(1, testsupport::kHangLimit));
  EXPECT_LT(rig.worker->ProcessCount() + rig.worker->ErrorCount(), 400);
}

// Tasks beyond the cores wait for a free one before they start a file: every file is
// still handled, and a cancel still ends a run whose tasks wait.
TEST_F(RunControl, MoreTasksThanCoresHandleEveryFileAndStillCancel) {
  const int cores = raster::GetLogicalProcessorCount();
  for (const bool cancel : {false, true}) {
    TWorkerRig rig;
    rig.worker->Files = Copies(cancel ? 400 : 3 * cores + 1);
    rig.worker->Multithread = true;
    rig.worker->Threads = 2 * cores + 1;
    rig.worker->Resume();
    if (cancel) {
      ASSERT_TRUE(
          rig.host.RunUntil([&] { return rig.worker->ProcessCount() + rig.worker->ErrorCount() >= 1; }, 30s));
      rig.worker->Cancel();
      ASSERT_TRUE(rig.WaitFinished(1, testsupport::kHangLimit));
      EXPECT_LT(rig.worker->ProcessCount() + rig.worker->ErrorCount(), 400);
    } else {
      ASSERT_TRUE(rig.WaitFinished(1, testsupport::kHangLimit));
      EXPECT_EQ(rig.worker->ProcessCount() + rig.worker->ErrorCount(), 3 * cores + 1);
    }
  }
}

TEST_F(RunControl, PauseEventsFireOnlyWhenTheValueChanges) {
  TWorkerRig rig;
  int suspended = 0, resumed = 0;
  rig.worker->OnSuspend = [&](TPicVorpex&) { ++suspended; };
  rig.worker->OnResume = [&](TPicVorpex&) { ++resumed; };
  rig.worker->SetPause(true);
  rig.worker->SetPause(true);
  EXPECT_EQ(suspended, 1);
  rig.worker->SetPause(false);
  rig.worker->SetPause(false);
  EXPECT_EQ(resumed, 1);
  rig.worker->Suspend();
  EXPECT_EQ(suspended, 2);
  EXPECT_FALSE(rig.worker->Pause());
}

TEST_F(RunControl, AReplacedRunEndsOnItsOwnAndOnlyTheNewRunCounts) {
  TWorkerRig rig;
  rig.worker->Files = Copies(3, "a");
  rig.worker->SetPause(true);
  rig.worker->Resume();
  std::this_thread::sleep_for(100ms);
  rig.worker->Cancel();
  rig.worker->Reset();
  rig.worker->Files = Copies(2, "b");
  rig.worker->Resume();  // the first run is still finishing
  EXPECT_FALSE(rig.worker->Cancelled());
  rig.worker->SetPause(false);
  ASSERT_TRUE(rig.WaitFinished(2));
  EXPECT_EQ(rig.finished, 2);
  EXPECT_EQ(rig.worker->ProcessCount() + rig.worker->ErrorCount(), 2);
}

TEST_F(RunControl, AnArchiveThatCannotBeOpenedEndsTheRunWithEveryFileCountedAsAnError) {
  TWorkerRig rig;
  rig.profile.Action = foundation::AC_Zip;
  rig.profile.Destination = "/proc/no-such-folder/out.zip";
  rig.worker->Files = Copies(3);
  rig.worker->Action = foundation::AC_Zip;
  rig.worker->Resume();
  EXPECT_EQ(rig.worker->ErrorCount(), 3);  // set before Resume returns
  EXPECT_EQ(rig.finished, 0);              // OnFinished is posted, never fired inside Resume
  ASSERT_TRUE(rig.WaitFinished());
  EXPECT_EQ(rig.worker->ProcessCount(), 0);
  EXPECT_EQ(rig.host.Messages().size(), 1u);
  EXPECT_TRUE(rig.worker->FilesOut.empty());
}

// A ZIP or PDF run cancelled half-way leaves no archive or document under its name (an older
// one of that name stays as it was) and nothing of its temporary files.
TEST_F(RunControl, ACancelledArchiveOrDocumentLeavesNothingBehindAndAnOlderOneWhole) {
  for (const foundation::E_Action action : {foundation::AC_Zip, foundation::AC_Pdf}) {
    SCOPED_TRACE(action == foundation::AC_Zip ? "zip" : "pdf");
    const fs::path out = dir.Path() / (action == foundation::AC_Zip ? "zip" : "pdf");
    fs::create_directories(out);
    const std::string destination = (out / (action == foundation::AC_Zip ? "run.zip" : "run.pdf")).string();
    const std::vector<uint8_t> older = {'o', 'l', 'd'};
    testsupport::WriteFileBytes(destination, older);
    TWorkerRig rig;
    rig.profile.Action = action;
    rig.profile.Destination = destination;
    rig.profile.Width = 20;
    rig.profile.Height = 20;
    rig.profile.FilenameMask = "%F";
    rig.worker->Files = Copies(300);
    rig.worker->Action = action;
    rig.worker->Multithread = true;
    rig.worker->Threads = 2;
    rig.worker->Resume();
    ASSERT_TRUE(rig.host.RunUntil([&] { return rig.worker->ProcessCount() >= 3; }, testsupport::kHangLimit));
    rig.worker->Cancel();
    ASSERT_TRUE(rig.WaitFinished(1, testsupport::kHangLimit));
    ASSERT_LT(rig.worker->ProcessCount() + rig.worker->ErrorCount(), 300);
    EXPECT_EQ(testsupport::ReadFileBytes(destination), older);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{fs::path(destination).filename().string()});
    EXPECT_TRUE(rig.worker->FilesOut.empty());
    EXPECT_TRUE(rig.Logged("was not written")) << destination;
  }
}

// A file made at the archive's or document's name while the run goes on is never replaced
// without the overwrite rule: overwrite sends it to the trash; rename takes a free name; skip
// keeps the file and drops the run's output, whose pictures then failed; the question
// cancelled (as it is without a display) keeps both, the output under a free name, and fails
// the run naming the file. Each picture's saved line names the archive that holds it, or no
// line is written, and the space figures count only what was written.
TEST_F(RunControl, AFileMadeAtTheArchivesOrDocumentsNameDuringTheRunGoesByTheOverwriteRule) {
  const testsupport::ScopedEnv data("XDG_DATA_HOME", dir.File("data"));
  const std::vector<uint8_t> notes = {'n', 'o', 't', 'e', 's', '\n'};
  const struct {
    foundation::E_OverwriteBehavior Rule;
    std::optional<int> Answer;  // none: the question is cancelled
    const char* Placed;         // where the output lands ("" nowhere)
    int Processed, Errors, Skipped;
    const char* Logged;
  } cases[] = {
      {foundation::OW_Prompt, std::nullopt, " (2)", 0, 3, 0, "was not replaced; the run's"},
      {foundation::OW_Prompt, 102, " (2)", 3, 0, 0, "user selected to rename the new file"},
      {foundation::OW_Rename, std::nullopt, " (2)", 3, 0, 0, "already exists; the run's"},
      {foundation::OW_Prompt, 101, "", 0, 3, 0, "is not written"},
      {foundation::OW_Skip, std::nullopt, "", 0, 3, 0, "is not written"},
      {foundation::OW_Overwrite, std::nullopt, ".", 3, 0, 0, "Destination file exists, recycling"},
  };
  int number = 0;
  for (const foundation::E_Action action : {foundation::AC_Zip, foundation::AC_Pdf})
    for (const auto& c : cases) {
      const bool zip = action == foundation::AC_Zip;
      const std::string extension = zip ? ".zip" : ".pdf";
      const fs::path out = dir.Path() / ("out" + std::to_string(++number));
      SCOPED_TRACE(out.string());
      fs::create_directories(out);
      const std::string destination = (out / ("run" + extension)).string();
      // The notes are written once the run's output has begun beside its name.
      std::once_flag written;
      platform::SetTempFileHookForTests([&](const std::string& path) {
        if (fs::path(path).parent_path() == out)
          std::call_once(written, [&] { testsupport::WriteFileBytes(destination, notes); });
      });
      TWorkerRig rig(TRunAnswers{c.Answer, std::nullopt});
      rig.profile.Action = action;
      rig.profile.Destination = destination;
      rig.profile.Width = rig.profile.Height = 20;
      rig.profile.OverwriteBehavior = c.Rule;
      rig.worker->Files = Copies(3);
      rig.worker->Action = action;
      rig.worker->Resume();
      ASSERT_TRUE(rig.WaitFinished(1, testsupport::kHangLimit));
      platform::SetTempFileHookForTests({});
      EXPECT_EQ(rig.worker->ProcessCount(), c.Processed);
      EXPECT_EQ(rig.worker->ErrorCount(), c.Errors);
      EXPECT_EQ(rig.worker->SkipCount(), c.Skipped);
      EXPECT_TRUE(rig.Logged(c.Logged));
      EXPECT_EQ(rig.host.Questions().size(), c.Rule == foundation::OW_Prompt ? 1u : 0u);
      const std::string placed = std::string(c.Placed) == "." ? destination
                                 : *c.Placed == 0           ? std::string()
                                                            : (out / ("run" + std::string(c.Placed) + extension)).string();
      // The notes stay under their name, or lie in the trash when the rule is to overwrite.
      const std::string trashed = dir.File("data/Trash/files/run" + extension);
      EXPECT_EQ(testsupport::ReadFileBytes(placed == destination ? trashed : destination), notes);
      if (placed != destination) {
        EXPECT_FALSE(fs::exists(trashed));
      }
      fs::remove(trashed);
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().string());
      std::ranges::sort(names);
      std::vector<std::string> expected = {destination};
      if (!placed.empty() && placed != destination) expected.insert(expected.begin(), placed);
      EXPECT_EQ(names, expected);
      EXPECT_EQ(rig.worker->FilesOut, placed.empty() ? std::vector<std::string>{} : std::vector<std::string>{placed});
      // Every saved line names the archive that holds the picture.
      int saved = 0;
      for (const auto& [kind, text] : rig.host.LogLines()) {
        if (!text.starts_with("Saved as ")) continue;
        ++saved;
        EXPECT_TRUE(text.ends_with("\" in \"" + placed + "\"")) << text;
      }
      EXPECT_EQ(saved, zip && !placed.empty() ? 3 : 0);
      const int64_t sources = 3 * int64_t(fs::file_size(sample));
      EXPECT_EQ(rig.worker->SpaceBefore(), placed.empty() ? 0 : sources);
      if (placed.empty()) {
        EXPECT_EQ(rig.worker->SpaceAfter(), 0);
        continue;
      }
      if (zip)
        EXPECT_GT(rig.worker->SpaceAfter(), 0);
      else
        EXPECT_EQ(rig.worker->SpaceAfter(), int64_t(fs::file_size(placed)));
      const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(placed);
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 4)), zip ? "PK\x03\x04" : "%PDF");
    }
}

TEST_F(RunControl, DestroyingAWorkerWithAPausedRunDoesNotHang) {
  TWorkerRig rig;
  rig.worker->Files = Copies(3);
  rig.worker->SetPause(true);
  rig.worker->Resume();
  std::this_thread::sleep_for(100ms);
  const auto start = std::chrono::steady_clock::now();
  rig.worker.reset();
  // A destruction that waited for the paused run would never end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  rig.host.ProcessPosted();  // the run's end, posted meanwhile, finds the worker gone
  EXPECT_EQ(rig.finished, 0);
}

TEST_F(RunControl, QuestionsAreAnsweredOnTheOwnerThreadWhileOnlyTheAskingTaskWaits) {
  TWorkerRig rig(TRunAnswers{102, std::nullopt});
  int overwrite = 0, quality = 0;
  std::thread task([&] {
    overwrite = rig.worker->AskOverwriteQuestion("/p/a.jpg", "a(2).jpg");
    quality = rig.worker->AskQualityQuestion("a.jpg");
  });
  EXPECT_TRUE(rig.host.RunUntil([&] { return rig.host.Questions().size() == 2; }, testsupport::kHangLimit));
  task.join();
  EXPECT_EQ(overwrite, 102);
  EXPECT_EQ(quality, 100);  // no answer given: "check settings"
}

// A report written while a task waits for the overwrite answer (as one written by a crash on any
// thread) names the file that task works on.
TEST_F(RunControl, ACrashReportNamesTheFileATaskWorksOn) {
  struct TReportingHost : TCommandLineRunHost {
    std::string file, report;
    void AskOverwrite(const std::string&, const std::string&, std::promise<int> answer) override {
      platform::TCrashPage page;
      page.ReportFile = file;
      page.Title = "Test report";
      platform::SetCrashPage(page);
      EXPECT_TRUE(platform::ReportException("asked"));
      const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(file);
      report.assign(bytes.begin(), bytes.end());
      answer.set_value(101);  // skip
    }
  } host;
  host.file = dir.File("report.txt");
  foundation::TVorpexProfile profile;
  profile.Width = profile.Height = 20;
  profile.Format = foundation::FM_Jpeg;
  profile.FilenameMask = "%f";
  profile.OverwriteBehavior = foundation::OW_Prompt;
  TPicVorpex worker(host);
  worker.Profile = &profile;
  int finished = 0;
  worker.OnFinished = [&](TPicVorpex&) { ++finished; };
  worker.Files = Copies(1);
  worker.OutputPath = dir.File("out");
  fs::create_directories(dir.File("out"));
  testsupport::WriteFileBytes(dir.File("out/f0.jpg"), {1});
  worker.Resume();
  ASSERT_TRUE(host.RunUntil([&] { return finished == 1; }, testsupport::kHangLimit));
  EXPECT_TRUE(std::regex_search(host.report, std::regex("\n\\[Files In Work\\]\nThread [0-9]+: " + worker.Files[0] + "\n")))
      << host.report;
}

// A preview makes one file in memory: the decoded source and the output as encoded and
// decoded again, the encoded size, the output name; nothing is logged or written.
TEST_F(RunControl, APreviewMakesItsFileInMemoryOnlyAndAStaleRunLeavesNoPictures) {
  const std::string wide = MakeTwoColourJpeg(dir, "wide.jpg", 40, 20);
  const std::string tall = MakeTwoColourJpeg(dir, "tall.jpg", 30, 60);
  TWorkerRig rig;
  rig.profile.Width = 20;
  rig.profile.Height = 20;
  rig.profile.Format = foundation::FM_Jpeg;
  rig.profile.Quality = 40;
  rig.profile.FilenameMask = "%F small";
  std::vector<std::pair<int, int>> seen;  // the source picture at each OnFinished
  std::vector<bool> latest;               // whether that end was the latest run's
  rig.worker->OnFinished = [&](TPicVorpex& w) {
    ++rig.finished;
    latest.push_back(w.FinishedRunIsLatest());
    seen.emplace_back(w.SourceImage() ? w.SourceImage()->Width() : 0,
                      w.SourceImage() ? w.SourceImage()->Height() : 0);
  };
  rig.worker->Files = {wide, tall};
  rig.worker->PreviewOnly = true;
  rig.worker->PreviewIndex = 1;
  rig.worker->Resume();
  // The first preview ends on its task; its end waits in the owner's queue while the
  // preview window starts the next one.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (rig.worker->Position.load() != 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(rig.worker->Position.load(), 2);
  std::this_thread::sleep_for(100ms);
  rig.worker->Cancel();
  rig.worker->Reset();
  rig.worker->PreviewIndex = 0;
  rig.worker->Resume();
  ASSERT_TRUE(rig.WaitFinished(2));
  if (rig.worker->ErrorCount() > 0) {
    std::string log;
    for (const auto& [kind, text] : rig.host.LogLines()) log += text + "\n";
    if (const std::string step = StepNotBuiltIn(log); !step.empty()) TW_SKIP_MISSING(step);
    FAIL() << "the preview failed: " << log;
  }

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(latest, (std::vector<bool>{false, true})) << "the finish event tells a replaced run from the latest";
  EXPECT_FALSE(rig.worker->FinishedRunIsLatest()) << "only inside OnFinished";
  EXPECT_EQ(seen[0], std::make_pair(0, 0)) << "the replaced preview's pictures must be dropped";
  EXPECT_EQ(seen[1], std::make_pair(40, 20));
  ASSERT_NE(rig.worker->OutputImage(), nullptr);
  EXPECT_EQ(rig.worker->OutputImage()->Width(), 20);
  EXPECT_EQ(rig.worker->OutputImage()->Height(), 10);
  EXPECT_EQ(rig.worker->ProcessCount(), 1);
  EXPECT_GT(rig.worker->SpaceAfter(), 0);
  EXPECT_EQ(rig.worker->SpaceBefore(), int64_t(fs::file_size(wide)));
  EXPECT_EQ(fs::path(rig.worker->OutFn()).filename().string(), "wide small.jpg");
  EXPECT_EQ(rig.worker->SrcFn(), wide);
  EXPECT_TRUE(rig.host.LogLines().empty());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"sample.jpg", "tall.jpg", "wide.jpg"})) << "a preview writes nothing";
}

// Eight busy tasks must not each start raster threads of their own, and the pixel blocks the
// files handed on to each other are given back when the run ends.
TEST_F(RunControl, AMultiTaskRunKeepsRasterWorkOnItsTasksAndEndsWithNoKeptBlocks) {
  raster::SetRasterThreadLimit(0);
  raster::PxBlockPoolTrim();
  const std::string big = MakeTwoColourJpeg(dir, "big.jpg", 1600, 1200);
  TWorkerRig rig;
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(dir.File("big" + std::to_string(i) + ".jpg"));
    fs::copy_file(big, files.back());
  }
  rig.profile.Width = 800;
  rig.profile.Height = 800;
  rig.profile.Format = foundation::FM_Jpeg;
  rig.profile.FilenameMask = "%F small";
  rig.worker->Files = files;
  rig.worker->Multithread = true;
  rig.worker->Threads = 3;
  rig.worker->Resume();
  ASSERT_TRUE(rig.WaitFinished());
  int saved = 0;
  for (const auto& line : rig.host.LogLines()) saved += line.second.find("Saved as") != std::string::npos;
  EXPECT_EQ(saved, 6);
  EXPECT_EQ(raster::RasterThreadLimit(), 1);
  EXPECT_EQ(raster::PxBlockPoolIdleBytes(), 0);
  raster::SetRasterThreadLimit(0);
}

// The memory wait reads the process's resident size in bytes.
TEST(MemoryUsage, IsTheResidentSizeInBytes) {
  const int64_t before = GetMemoryUsage();
  EXPECT_GT(before, 1'000'000);
  std::vector<uint8_t> block(64 << 20);
  for (size_t i = 0; i < block.size(); i += 4096) block[i] = uint8_t(i >> 12);
  const int64_t after = GetMemoryUsage();
  EXPECT_GT(after - before, 32 << 20);
  EXPECT_LT(after - before, 256 << 20);
  EXPECT_NE(block[4096], 7);  // keeps the pages in use
}

TEST_F(RunControl, ThePreviewCopyIsEmptyBeforeAnyFileWasDecoded) {
  TWorkerRig rig;
  EXPECT_TRUE(rig.worker->GetPreviewBmp()->IsEmpty());
}

}  // namespace
