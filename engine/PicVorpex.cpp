// The batch worker's run control: creation, the start of a run (Execute), the parallel loop
// and its end on the owner thread, pause, cancel, reset, the counters and the log lines.
#include "engine/PicVorpex.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "engine/Effects.h"
#include "engine/ImageItem.h"
#include "engine/OutputNames.h"
#include "engine/RunLog.h"
#include "engine/Watermark.h"
#include "engine/WriteOutput.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/ini/RegistryAccess.h"
#include "foundation/system/SystemUtils.h"
#include "foundation/profiles/VorpexSettings.h"
#include "foundation/log/CustomLog.h"
#include "imageio/system/PxPlugins.h"
#include "platform/MetadataLib.h"
#include "platform/Spawn.h"
#include "platform/UserFolders.h"
#include "raster/core/PxBlockPool.h"
#include "raster/colour/PxColorMemo.h"
#include "raster/edit/PxEdit.h"
#include "raster/colour/PxICC.h"
#include "raster/core/PxRasterThreads.h"

namespace engine {

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// Runs batches and previews on a parallel loop and brings their end back to the owner thread.
// Resume makes a new TRunState, Execute copies the settings and the profile into it, and StartLoop
// gives the loop a body that calls ProcessFile for an index. When the loop stops, LoopStopped
// posts FinishProcessing, which closes the target, releases the loop and fires OnFinished. Tasks
// work on the state of their own run, so an older run can wind down while fRun already points to a
// newer one; fActive holds the runs that have not finished.
constexpr std::string_view kOptiPngName = "optipng";
constexpr int32_t kDefaultMaxLogEntries = 1000;

bool OptiPngAvailable() { return platform::ProgramAvailable(kOptiPngName, true); }

raster::TResampleFilter FilterOf(E_Filtering scaler) {
  switch (scaler) {
    case FI_FastLinear: return raster::rfFastLinear;
    case FI_Linear: return raster::rfLinear;
    case FI_Lanczos: return raster::rfLanczos3;
    case FI_Cubic: return raster::rfBicubic;
  }
  // A scaler outside the four cases resamples without a filter.
  return raster::rfNone;
}

// A failing read falls back to the default, so a bad setting cannot stop a run.
int32_t ReadMaxLogEntries() {
  try {
    return ReadRegInteger(HKEY_CURRENT_USER, kRegistrySettingsKey, "MaxLogEntries", false, kDefaultMaxLogEntries);
  } catch (...) {
    return kDefaultMaxLogEntries;
  }
}

}  // namespace

// The second field of statm counts resident pages: 25600 pages of 4096 bytes are 104857600 bytes.
// A failed read gives 0, which WaitForMemory takes as no use at all.
int64_t GetMemoryUsage() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * int64_t(::sysconf(_SC_PAGESIZE));
}

// ---- creation and destruction -------------------------------------------------------------

TPicVorpex::TPicVorpex(TRunHost& Host, const TVorpexSettings* Settings) : fHost(Host) {
  DebugTrace("TPicVorpex.Create Begin");
  fBmpPreview = std::make_unique<raster::TPxBitmap>();
  fRun = std::make_shared<TRunState>(0);
  // A finished placeholder run, so that Running() is false and the counters can be read before the
  // first Resume.
  fRun->Finished = true;
  // A camera-raw plug-in beside the program takes over raw files from the built-in reader.
  imageio::UseRawLibPlugin(platform::ProgramFolder());
  fOptiPngPresent = OptiPngAvailable();
  if (Settings) fShowQualityWarning = Settings->QualityWarning;
  raster::PxEnableColorManagement.store(true);
  platform::InitMetadataLib();
  std::error_code ec;
  // Kept so that the destructor can put the process back into this folder.
  fCurDir = fs::current_path(ec).string();
  DebugTrace("TPicVorpex.Create End");
}

// The order matters. Clearing the alive flag first turns work that is still posted into a no-op,
// and fDestroying then ends pauses. Every run is told to stop before the first loop is released,
// so that the runs wind down side by side. The alive flag is a plain bool which posted work reads,
// so the worker must be destroyed on the owner thread.
TPicVorpex::~TPicVorpex() {
  DebugTrace("TPicVorpex.Destroy Begin");
  *fAlive = false;
  fDestroying = true;
  for (const auto& run : fActive) {
    run->Cancel = true;
    run->Token->Signal();
  }
  for (const auto& run : fActive) run->Loop.reset();
  if (!fCurDir.empty()) {
    std::error_code ec;
    fs::current_path(fCurDir, ec);
  }
  DebugTrace("TPicVorpex.Destroy End");
}

// ---- properties ---------------------------------------------------------------------------

int64_t TPicVorpex::SpaceBefore() const { return fRun->SpaceBefore.load(); }
int64_t TPicVorpex::SpaceAfter() const { return fRun->SpaceAfter.load(); }
int32_t TPicVorpex::ErrorCount() const { return fRun->ErrorCount.load(); }
int32_t TPicVorpex::SkipCount() const { return fRun->SkipCount.load(); }
int32_t TPicVorpex::ProcessCount() const { return fRun->ProcessCount.load(); }
bool TPicVorpex::Cancelled() const { return fRun->Cancel.load(); }
// Finished is set in FinishProcessing, so this stays true after the last file until the owner
// thread has handled the end.
bool TPicVorpex::Running() const { return !fRun->Finished.load(); }

// The copy is made under the lock, so that a reader never gets a path that a setter is just
// changing.
std::string TPicVorpex::SrcFn() const {
  std::lock_guard lock(fNamesLock);
  return fSrcFn;
}

std::string TPicVorpex::OutFn() const {
  std::lock_guard lock(fNamesLock);
  return fOutFn;
}

void TPicVorpex::SetSrcFn(const std::string& Path) {
  std::lock_guard lock(fNamesLock);
  fSrcFn = Path;
}

void TPicVorpex::SetOutFn(const std::string& Path) {
  std::lock_guard lock(fNamesLock);
  fOutFn = Path;
}

std::string TPicVorpex::LastException() const {
  std::lock_guard lock(fRun->ResultLock);
  return fRun->LastException;
}

void TPicVorpex::SetPause(bool Value) {
  // The exchange makes the handlers fire only on a real change, even when two threads set the same
  // value at once.
  if (fPause.exchange(Value) == Value) return;
  if (Value && OnSuspend) OnSuspend(*this);
  if (!Value && OnResume) OnResume(*this);
}

bool TPicVorpex::IsCurrent(const TRunState& Run) const { return fRun.get() == &Run; }

void TPicVorpex::PostToCallerProfile(const TRunState& Run, std::function<void(TVorpexProfile&)> Fn) {
  // Only the serial number is captured, since the run may be gone when the owner gets to this. The
  // change is dropped when a newer run has taken over, so an old run never edits the profile for a
  // new one.
  fHost.PostToOwner([this, alive = fAlive, serial = Run.Serial, Fn = std::move(Fn)] {
    if (*alive && fRun && fRun->Serial == serial && Profile) Fn(*Profile);
  });
}

// ---- operations ---------------------------------------------------------------------------

void TPicVorpex::Resume() {
  if (OnResume) OnResume(*this);
  if (Profile == nullptr) throw std::logic_error("TPicVorpex.Resume without a profile");
  auto run = std::make_shared<TRunState>(fNextSerial++);
  // Without a Reset in between, the totals go on: after a run with 10 processed files the next one
  // starts counting at 10.
  if (!fResetSinceRun) {
    run->ProcessCount = fRun->ProcessCount.load();
    run->ErrorCount = fRun->ErrorCount.load();
    run->SkipCount = fRun->SkipCount.load();
    run->SpaceBefore = fRun->SpaceBefore.load();
    run->SpaceAfter = fRun->SpaceAfter.load();
  }
  fResetSinceRun = false;
  fRun = run;
  // Keeps the run alive and within the destructor's reach after a later Resume has replaced fRun.
  fActive.push_back(run);
  try {
    Execute(run);
  } catch (const std::exception& e) {
    // A run that cannot start still ends the way its caller waits for: every file failed,
    // its end posted.
    Log(*run, LK_ERROR, ExceptionLogText(e));
    {
      std::lock_guard lock(run->ResultLock);
      run->LastException = e.what();
    }
    run->ErrorCount = int32_t(Files.size());
    // With a loop in place its OnStop posts the end; posting here too would finish the run twice.
    if (!run->Loop) PostFinish(run);
  }
}

// Only raises the flag of the latest run; waits and list changes look at it, and the end still
// comes through FinishProcessing.
void TPicVorpex::Cancel() { fRun->Cancel = true; }

void TPicVorpex::Reset() {
  fRun->ProcessCount = 0;
  fRun->ErrorCount = 0;
  fRun->SkipCount = 0;
  fRun->SpaceBefore = 0;
  fRun->SpaceAfter = 0;
  fRun->HugeOutput = false;
  fRun->WaitForResizing = false;
  fWarnings = false;
  BadQuality = false;
  // Tells the next Resume not to carry the old totals over. The zeros above only reach the run
  // that is current now.
  fResetSinceRun = true;
}

void TPicVorpex::Suspend() {
  if (OnSuspend) OnSuspend(*this);
}

// The caller owns the copy, and later changes to the stored preview do not reach it. Without a
// preview the result is an empty bitmap, not null.
std::unique_ptr<raster::TPxBitmap> TPicVorpex::GetPreviewBmp() {
  auto copy = std::make_unique<raster::TPxBitmap>();
  std::lock_guard lock(FCsPreview);
  if (!fBmpPreview->IsEmpty()) copy->Assign(*fBmpPreview);
  return copy;
}

// ---- the start of a run -------------------------------------------------------------------

void TPicVorpex::Execute(const std::shared_ptr<TRunState>& RunPtr) {
  TRunState& run = *RunPtr;
  DebugTrace("TPicVorpex.Execute Begin");
  // Takes only the settings part of the worker, as a copy, so that later changes to the worker do
  // not reach the tasks of this run.
  run.Settings = static_cast<const TRunSettings&>(*this);
  run.ProfileCopy = std::make_unique<TVorpexProfile>();
  run.ProfileCopy->Assign(Profile);
  // The copied settings still point to the caller's profile; from here on the run reads its own
  // copy.
  run.Settings.Profile = run.ProfileCopy.get();
  const bool preview = PreviewOnly;

  FMaxLogEntries = ReadMaxLogEntries();
  if (FMaxLogEntries < 1) Log(run, LK_INFO, TT("Log entries not limited. Processing a lot of images will be slow!"));
  // A preview needs no common root, because its output folder is the source's folder.
  if (!preview) PrepareOriginalRoot(*this, run);

  // Kept for the log, since Threads is overwritten below.
  const int32_t requestedThreads = Threads;
  const int processors = GetThreadCount(Threads == 0);
  // If processors is 8, a setting of 0 gives 8, 16 gives 8 and 4 stays 4.
  Threads = Threads == 0 ? processors : std::min(Threads, processors);
  run.Settings.Threads = Threads;
  if (!preview) {
    ClampRotateAngle(*run.ProfileCopy);
    // The caller's profile gets the clamped angle too, so both copies agree.
    Profile->RotateAngle = run.ProfileCopy->RotateAngle;
    LogRunSettings(*this, run, requestedThreads);
  }
  if (!PrepareRunTarget(run)) return PostFinish(RunPtr);

  run.OverwriteBehavior = run.ProfileCopy->OverwriteBehavior;
  PrepareWatermark(*this, run);
  // Reads the mask from the profile copy, so it must come after that is made. It must also be done
  // before the loop starts, because the tasks read the number and date masks without a lock.
  PrepareOutputNames(*this, run);
  StartLoop(RunPtr);
}

// The archive or document of a ZIP or PDF run, listed in FilesOut. False when the run
// cannot go on: it then ends at once (its end is posted, so the caller still gets OnFinished).
bool TPicVorpex::PrepareRunTarget(TRunState& Run) {
  const E_Action action = Run.ProfileCopy->Action;
  // Previews and other actions have no common target, so only a cancelled run is held back here.
  if (Run.Settings.PreviewOnly || (action != AC_Zip && action != AC_Pdf)) return !Run.Cancel;
  std::string destination;
  try {
    destination = OpenRunTarget(*this, Run);
  } catch (const std::exception& e) {
    Log(Run, LK_ERROR, ExceptionLogText(e));
    fHost.ShowMessage(e.what());
    // Without a target no file can be written, so all of them count as failed.
    Run.ErrorCount = int32_t(Run.Settings.Files.size());
    return false;
  }
  std::lock_guard lock(FCsFilesOut);
  // Asked under the list's lock, as in AddFileOut, so that a run already cancelled lists nothing.
  if (Run.Cancel) return false;
  FilesOut.push_back(destination);
  return true;
}

void TPicVorpex::StartLoop(const std::shared_ptr<TRunState>& RunPtr) {
  TRunState& run = *RunPtr;
  const bool preview = run.Settings.PreviewOnly;
  const int64_t count = int64_t(run.Settings.Files.size());
  if (run.ProfileCopy->Action == AC_Collage) {
    // One pass makes the whole collage, however many source files there are.
    run.FirstIndex = 0;
    run.LastIndex = 0;
    run.CollageBmp = std::move(fCollageBmp);
  } else if (preview) {
    SamePath = run.Settings.SamePath = true;
    run.FirstIndex = PreviewIndex;
    // An index outside the list makes an empty range: index 5 with 3 files gives 5 to 4, and no
    // file is processed.
    run.LastIndex = PreviewIndex >= 0 && PreviewIndex < count ? PreviewIndex : PreviewIndex - 1;
  } else {
    run.FirstIndex = 0;
    run.LastIndex = count - 1;
  }
  run.ResampleFilter = FilterOf(run.ProfileCopy->Scaler);
  // The loop already spreads the files over tasks, so the raster work inside one file is held to a
  // single thread.
  raster::SetRasterThreadLimit(1);
  fWarnings = false;
  // From here on DoLog puts task numbers in front and counts lines against the limit; the lines
  // about the settings before it are written as they are.
  FProcessingStarted = true;

  // A PDF run gets one task even with Multithread on. The lower bound of 1 covers a negative
  // thread setting.
  const bool single = !run.Settings.Multithread || run.ProfileCopy->Action == AC_Pdf;
  run.TaskCount = single ? 1 : std::max(1, run.Settings.Threads);
  platform::TParallelLoopOptions options;
  options.First = run.FirstIndex;
  options.Last = run.LastIndex;
  options.NumTasks = run.TaskCount;
  options.Token = run.Token;
  // Both callbacks hold the run, and the run holds the loop. This ring is broken by Loop.reset()
  // in FinishProcessing or in the destructor; without that the run would never be freed.
  options.Body = [this, RunPtr](platform::TLoopTask& task, int64_t index) { ProcessFile(RunPtr, task, index); };
  options.OnStop = [this, RunPtr] { LoopStopped(RunPtr); };
  run.Loop = std::make_unique<platform::TParallelLoop>(std::move(options));
}

// ---- the end of a run ---------------------------------------------------------------------

void TPicVorpex::LoopStopped(const std::shared_ptr<TRunState>& Run) {
  DebugTrace("Loop stopped");
  raster::PxBlockPoolTrim();
  raster::TPxColorMemo::Forget();
  // Posted and not called directly, because FinishProcessing destroys the loop, and this code is
  // running inside that loop's own callback.
  PostFinish(Run);
}

void TPicVorpex::PostFinish(const std::shared_ptr<TRunState>& Run) {
  // The captured pointer keeps the run until its end is handled. The alive flag is tested before
  // any member is touched, since the worker may be gone by then.
  fHost.PostToOwner([this, alive = fAlive, Run] {
    if (*alive) FinishProcessing(Run);
  });
}

void TPicVorpex::FinishProcessing(const std::shared_ptr<TRunState>& Run) {
  // A run that failed early in Execute may have no profile copy, and then there is no target to
  // close.
  if (!Run->Settings.PreviewOnly && Run->ProfileCopy) CloseRunTarget(*this, *Run);
  Run->Loop.reset();
  const bool latest = IsCurrent(*Run);
  if (latest && Run->Settings.PreviewOnly) {
    // The latest preview's pictures, none when it made none: an earlier image never stands
    // in for a file that could not be made.
    std::lock_guard lock(Run->ResultLock);
    fSourceImage = std::move(Run->PreviewSource);
    fOutputImage = std::move(Run->PreviewOutput);
  }
  // Set before OnFinished, so that the handler finds Running() false for this run and can start
  // the next one.
  Run->Finished = true;
  std::erase(fActive, Run);
  fFinishedIsLatest = latest;
  // The handler may destroy the worker. This local copy of the pointer outlives it and tells
  // whether the member below may still be written.
  const std::shared_ptr<bool> alive = fAlive;
  if (OnFinished) OnFinished(*this);
  if (*alive) fFinishedIsLatest = false;
}

// ---- log lines ----------------------------------------------------------------------------

void TPicVorpex::Log(const TRunState& Run, TLog_Kind Kind, std::string_view Text, int64_t TaskID) {
  DoLog(Run, Kind, TranslatedLogText(Text), TaskID, nullptr);
}

void TPicVorpex::Log(const TRunState& Run, TLog_Kind Kind, const TLogText& Text, int64_t TaskID) {
  DoLog(Run, Kind, Text, TaskID, nullptr);
}

void TPicVorpex::Log(const TImageItem& Item, TLog_Kind Kind, std::string_view Text) {
  DoLog(Item.Run(), Kind, TranslatedLogText(Text), Item.TaskID, nullptr);
}

void TPicVorpex::Log(const TImageItem& Item, TLog_Kind Kind, const TLogText& Text) {
  DoLog(Item.Run(), Kind, Text, Item.TaskID, nullptr);
}

void TPicVorpex::LogFmtArgs(const TRunState& Run, TLog_Kind Kind, std::string_view Format, int64_t TaskID,
                            std::span<const TFormatArg> Args) {
  DoLog(Run, Kind, TranslatedLogText(Format), TaskID, &Args);
}

void TPicVorpex::LogFmtArgs(const TRunState& Run, TLog_Kind Kind, const TLogText& Format, int64_t TaskID,
                            std::span<const TFormatArg> Args) {
  DoLog(Run, Kind, Format, TaskID, &Args);
}

void TPicVorpex::LogOption(const TRunState& Run, std::string_view Text, bool Flag) {
  Log(Run, LK_INFO, (Flag ? "[X] " : "[ ] ") + TranslatedLogText(Text));
}

void TPicVorpex::DoLog(const TRunState& Run, TLog_Kind Kind, const TLogText& Text, int64_t TaskID,
                       const std::span<const TFormatArg>* Args) {
  if (Run.Settings.PreviewOnly) return;
  // Both flags are raised before any line is dropped, so they hold even when the message limit
  // hides the warning itself.
  if (Kind == LK_WARNING) fWarnings = true;
  if (Kind == LK_ERROR) fErrors = true;
  // A format meets its arguments once, before the task number goes in front.
  const auto line = [&] { return Args ? FormatLogText(Text, *Args) : Text; };
  if (!FProcessingStarted) return WriteLogLine(Kind, line());
  // Past the limit only errors get through. The text is built in a lambda, so a dropped line costs
  // no formatting.
  if (Kind != LK_ERROR && FLogMsgThresholdReached) return;
  if (Run.Settings.Multithread && TaskID > 0)
    WriteLogLine(Kind, SafeFormat("[%d] ", TaskID) + line());
  else
    WriteLogLine(Kind, line());
  if (Kind == LK_INFO) CountInfoLine();
}

void TPicVorpex::WriteLogLine(TLog_Kind Kind, const TLogText& Line) {
  AddLog(Kind, Line);
  fHost.ShowLogLine(Kind, Line.Localised);
}

void TPicVorpex::CountInfoLine() {
  // With a limit of 1000, the 1001st information line is still written and then brings the notice
  // below. A limit of 0 or less switches the counting off.
  if (FMaxLogEntries <= 0 || ++FLogMsgCount <= FMaxLogEntries) return;
  std::lock_guard lock(FCsMsgThreshold);
  // Several tasks can pass the count at the same moment; the second look under the lock lets just
  // one of them write the notice.
  if (FLogMsgThresholdReached) return;
  FLogMsgThresholdReached = true;
  // Goes around DoLog, which would drop this line now that the flag is set.
  WriteLogLine(LK_INFO, TranslatedLogText(TT("Log message threshold reached, message disabled")));
}

void TPicVorpex::LogException(const TLogText& Text, const TImageItem& Item) {
  TRunState& run = Item.Run();
  if (run.Settings.PreviewOnly) {
    std::lock_guard lock(run.ResultLock);
    // DoLog writes nothing for a preview, so the message is kept here for LastException to return.
    run.LastException = Text.Localised;
    return;
  }
  // Lines of several files mix in the log when tasks run side by side, so the file's name is
  // added.
  if (run.Settings.Multithread)
    Log(Item, LK_ERROR, Text + " [" + fs::path(Item.Filename).filename().string() + "]");
  else
    Log(Item, LK_ERROR, Text);
}

void TPicVorpex::LogExceptionMsg(const std::exception& E, std::string_view Context, const TImageItem& Item) {
  LogException(TranslatedLogText(Context) + ": " + E.what(), Item);
}

// ---- counters and shared lists ------------------------------------------------------------

void TPicVorpex::IncProcessCount(const TImageItem& Item) { ++Item.Run().ProcessCount; }
void TPicVorpex::IncErrorCount(const TImageItem& Item) { ++Item.Run().ErrorCount; }
void TPicVorpex::SetProcessCount(const TImageItem& Item, int32_t Count) { Item.Run().ProcessCount = Count; }
void TPicVorpex::AddWrittenSpace(const TImageItem& Item, int64_t Bytes) {
  // Source size and written bytes are added together, so that both totals cover the same files: 5
  // MB written as 2 MB adds 5 and 2.
  Item.Run().SpaceBefore += Item.FileSize;
  Item.Run().SpaceAfter += Bytes;
}
// Replaces the total, where AddWrittenSpace adds to it.
void TPicVorpex::SetSpaceAfter(const TImageItem& Item, int64_t Bytes) { Item.Run().SpaceAfter = Bytes; }
// Stops the run the item belongs to, which need not be the latest one.
void TPicVorpex::CancelRun(const TImageItem& Item) { Item.Run().Cancel = true; }

bool TPicVorpex::AddFileOut(const TImageItem& Item, const std::string& Path) {
  std::lock_guard lock(FCsFilesOut);
  // False tells the caller that the path was not listed because the run is cancelled.
  if (Item.Cancelled()) return false;
  FilesOut.push_back(Path);
  return true;
}

void TPicVorpex::RemoveAlpha(const TImageItem& Item, raster::TPxBitmap& Bitmap) {
  if (Bitmap.HasAlphaChannel()) raster::RemoveAlphaChannel(Bitmap, true, Item.Settings().ReplacementColor);
}

// ---- questions on the owner thread --------------------------------------------------------

int TPicVorpex::AskOverwriteQuestion(const std::string& ExistingPath, const std::string& NewName) {
  // Posted work must be copyable: the promise travels in a shared box.
  auto answer = std::make_shared<std::promise<int>>(FOverwriteEvent.Prepare());
  // The calling task blocks below until the owner thread has run this. On the owner thread itself
  // the wait would hold up the very work it waits for; AskOverwriteHere asks without posting.
  fHost.PostToOwner([this, alive = fAlive, ExistingPath, NewName, answer] {
    if (*alive) fHost.AskOverwrite(ExistingPath, NewName, std::move(*answer));
  });
  return FOverwriteEvent.Wait(kOverwriteCancelled, fDestroying);
}

int TPicVorpex::AskOverwriteHere(const std::string& ExistingPath, const std::string& NewName) {
  std::promise<int> promise;
  std::future<int> answer = promise.get_future();
  fHost.AskOverwrite(ExistingPath, NewName, std::move(promise));
  // The host must answer before AskOverwrite returns. An open question counts as cancelled,
  // because get() would block the thread that has to give the answer.
  if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return kOverwriteCancelled;
  try {
    return answer.get();
  } catch (const std::future_error&) {  // the host dropped the question
    return kOverwriteCancelled;
  }
}

int TPicVorpex::AskQualityQuestion(const std::string& FileName) {
  // Uses its own event, apart from the overwrite question, so that an answer to one cannot be
  // taken for the other.
  auto answer = std::make_shared<std::promise<int>>(FQualWarnEvent.Prepare());
  fHost.PostToOwner([this, alive = fAlive, FileName, answer] {
    if (*alive) fHost.AskQuality(FileName, std::move(*answer));
  });
  return FQualWarnEvent.Wait(kQualityCheckSettings, fDestroying);
}

// ---- waits of the tasks -------------------------------------------------------------------

void TPicVorpex::WaitWhilePaused(const TRunState& Run) const {
  using namespace std::chrono;
  // Naps of 20 ms keep the task quick to notice a resume, a cancel or the worker's end, however
  // long the pause step is.
  while (fPause && !Run.Cancel && !fDestroying) {
    const auto until = steady_clock::now() + milliseconds(kPauseStepMs);
    while (steady_clock::now() < until && fPause && !Run.Cancel && !fDestroying)
      std::this_thread::sleep_for(milliseconds(20));
  }
}

bool TPicVorpex::WaitForMemory(const TRunState& Run) {
  // The number of steps is bounded, so a task goes on even if the memory is never freed. False
  // comes only from a cancel noticed after a nap; with enough memory the answer is true at once.
  for (int steps = 0; steps < kMemoryWaitMaxSteps; ++steps) {
    int64_t usage = 0;
    {
      std::lock_guard lock(FCsMemoryUsage);
      // Idle pooled blocks are memory the next picture takes instead of asking for more.
      usage = GetMemoryUsage() - raster::PxBlockPoolIdleBytes();
    }
    if (usage <= kMemoryWaitLimit) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kMemoryWaitStepMs));
    if (Run.Cancel) return false;
  }
  return true;
}

}  // namespace engine
