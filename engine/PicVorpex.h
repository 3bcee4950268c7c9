// The batch worker: runs one profile over a list of files on a pool of tasks (or one file in
// memory for a preview), with its counters, pause and cancel, locks, events and end of run.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineLock.h"
#include "engine/RunHost.h"
#include "engine/RunState.h"
#include "foundation/strings/SafeFormat.h"
#include "foundation/log/CustomLog.h"
#include "foundation/log/LogRecord.h"
#include "platform/ThreadPool.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace foundation {
class TVorpexSettings;
}

namespace imageio {
struct TGIFFrameState;
}

namespace engine {

class TPicVorpex;
class TImageItem;

// The run and the task number of an item (defined with the item).
const TRunState& RunOf(const TImageItem& Item);
int64_t TaskIdOf(const TImageItem& Item);

using TNotifyEvent = std::function<void(TPicVorpex& Sender)>;
using TProgressEvent = std::function<void(TPicVorpex& Sender, int32_t Current, int32_t Max, const std::string& FileName)>;

// The working set above which a task waits before taking a new file, the wait's step and
// its most steps.
inline constexpr int64_t kMemoryWaitLimit = 800'000'000;
inline constexpr int kMemoryWaitStepMs = 100;
inline constexpr int kMemoryWaitMaxSteps = 601;
// Pause is tested every this many milliseconds.
inline constexpr int kPauseStepMs = 500;
// Decoding at a reduced scale is asked for targets above this many pixels.
inline constexpr int64_t kReducedDecodeArea = 10'000'000;
// More frames than this in a header fail the file.
inline constexpr int32_t kMaxFrameCount = 65535;

// The process's resident memory in bytes (from /proc/self/statm); 0 when unknown.
int64_t GetMemoryUsage();

// One object runs one run at a time (the preview window restarts it for each image). The
// owner thread is the thread that calls Resume: Execute, FinishProcessing, OnFinished and the
// questions run there. The host must outlive the worker.
//
// Each run keeps its own state (TRunState): the settings and the profile are copied at its
// start, it has its own cancel flag and token, counters and results. A run replaced by a
// newer one (Cancel, Reset, Resume of a preview) still ends with its own FinishProcessing and
// OnFinished, but its preview images are dropped and its counters no longer show.
class TPicVorpex : public TRunSettings {
 public:
  // Create: an idle worker. settings gives QualityWarning (none: the warning is shown).
  explicit TPicVorpex(TRunHost& Host, const foundation::TVorpexSettings* Settings = nullptr);
  // Destroy: cancels what still runs and waits for its tasks; restores the current folder.
  ~TPicVorpex();
  TPicVorpex(const TPicVorpex&) = delete;
  TPicVorpex& operator=(const TPicVorpex&) = delete;

  // ---- public fields set by the worker (the caller's are those of TRunSettings)
  std::vector<std::string> FilesOut;  // outputs written (archive or document path); under FCsFilesOut
  std::vector<std::string> FilesBak;  // backup folders used, no duplicates; in the overwrite decision
  std::atomic<int32_t> Position{0};   // index + 1 of the file whose handling ended last
  std::atomic<bool> BackToStart{false};
  std::atomic<bool> BadQuality{false};
  std::string OriginalRoot;           // read-write: the common root (else Execute computes it)

  // ---- events (owner thread)
  TNotifyEvent OnFinished;
  TProgressEvent OnProgress;  // delivered queued, on the owner thread
  TNotifyEvent OnSuspend;
  TNotifyEvent OnResume;

  // ---- properties
  int64_t SpaceBefore() const;
  int64_t SpaceAfter() const;
  int32_t ErrorCount() const;
  int32_t SkipCount() const;
  int32_t ProcessCount() const;
  raster::TPxBitmap* SourceImage() const { return fSourceImage.get(); }
  raster::TPxBitmap* OutputImage() const { return fOutputImage.get(); }
  std::string SrcFn() const;
  std::string OutFn() const;
  std::string LastException() const;
  bool Cancelled() const;
  bool Pause() const { return fPause.load(); }
  void SetPause(bool Value);
  bool Warnings() const { return fWarnings.load(); }
  bool Errors() const { return fErrors.load(); }
  raster::TPxBitmap* CollageBmp() const { return fCollageBmp.get(); }
  // The worker takes the picture over; the next collage run hands it to its item.
  void SetCollageBmp(std::unique_ptr<raster::TPxBitmap> Bitmap) { fCollageBmp = std::move(Bitmap); }
  // True from Resume until the run's OnFinished was fired.
  bool Running() const;
  // Inside OnFinished: whether the run that ended is the latest one started, whose images,
  // names and counters the properties show; false for a run a newer one replaced.
  bool FinishedRunIsLatest() const { return fFinishedIsLatest; }

  // ---- operations (owner thread)
  void Resume();
  void Cancel();
  void Reset();
  void Suspend();
  // A copy of the current thumbnail (empty before any file was decoded); the caller owns it.
  std::unique_ptr<raster::TPxBitmap> GetPreviewBmp();

  // ---- for the steps of the file road (any thread unless said)
  TRunHost& Host() const { return fHost; }
  bool ShowQualityWarning() const { return fShowQualityWarning; }
  bool OptiPngPresent() const { return fOptiPngPresent; }
  // Log lines of a run: nothing in preview; warnings and errors set Warnings and Errors.
  // Until the loop starts a line goes straight to the log. From then on a file's line in a
  // run of several tasks carries "[task] "; information lines count against MaxLogEntries,
  // and once it is passed only error lines are written. Every line goes to the log in
  // English and in the user's language: a text (or format) given in English is translated
  // here, a format is then filled once with its arguments, and a plain text is never used
  // as a format. A line made of translated pieces and values comes as a TLogText.
  void Log(const TRunState& Run, foundation::TLog_Kind Kind, std::string_view Text, int64_t TaskID = 0);
  void Log(const TRunState& Run, foundation::TLog_Kind Kind, const foundation::TLogText& Text, int64_t TaskID = 0);
  void Log(const TImageItem& Item, foundation::TLog_Kind Kind, std::string_view Text);
  void Log(const TImageItem& Item, foundation::TLog_Kind Kind, const foundation::TLogText& Text);
  void LogFmtArgs(const TRunState& Run, foundation::TLog_Kind Kind, std::string_view Format, int64_t TaskID,
                  std::span<const foundation::TFormatArg> Args);
  void LogFmtArgs(const TRunState& Run, foundation::TLog_Kind Kind, const foundation::TLogText& Format,
                  int64_t TaskID, std::span<const foundation::TFormatArg> Args);
  // Format: an English format (std::string_view) or both formats (TLogText).
  template <class TFormat, class... TArgs>
  void LogFmt(const TImageItem& Item, foundation::TLog_Kind Kind, const TFormat& Format, const TArgs&... Args);
  template <class TFormat, class... TArgs>
  void LogFmt(const TRunState& Run, foundation::TLog_Kind Kind, const TFormat& Format, const TArgs&... Args);
  // "[X] " + text when the flag is set, else "[ ] " + text, as information.
  void LogOption(const TRunState& Run, std::string_view Text, bool Flag);
  // Preview: the text in the user's language becomes LastException; else an error line (with
  // the file's name in multithreaded runs).
  void LogException(const foundation::TLogText& Text, const TImageItem& Item);
  void LogException(std::string_view Text, const TImageItem& Item) {
    LogException(foundation::TranslatedLogText(Text), Item);
  }
  // The context (English, translated here), ": " and the exception's message.
  void LogExceptionMsg(const std::exception& E, std::string_view Context, const TImageItem& Item);
  // Counters of the item's run.
  void IncProcessCount(const TImageItem& Item);
  void IncErrorCount(const TImageItem& Item);
  void SetProcessCount(const TImageItem& Item, int32_t Count);
  // An output of Bytes written from the item's source: the two sides of "Space saved" grow
  // together, so the figure compares only what was written with the sources it came from.
  void AddWrittenSpace(const TImageItem& Item, int64_t Bytes);
  void SetSpaceAfter(const TImageItem& Item, int64_t Bytes);
  // Cancels the item's run (a refused quality question, a cancelled overwrite question).
  void CancelRun(const TImageItem& Item);
  // Lists an output under FCsFilesOut unless the run was cancelled; false when not listed.
  bool AddFileOut(const TImageItem& Item, const std::string& Path);
  void SetSrcFn(const std::string& Path);
  void SetOutFn(const std::string& Path);
  // Flattens the bitmap's alpha plane onto the run's replacement colour.
  void RemoveAlpha(const TImageItem& Item, raster::TPxBitmap& Bitmap);
  // Posts a change of the caller's profile to the owner thread; it is made only while the run
  // is still the worker's current one.
  void PostToCallerProfile(const TRunState& Run, std::function<void(foundation::TVorpexProfile&)> Fn);
  // Task: asks on the owner thread and waits for the answer (fallback when the worker goes
  // away first). Hold FCsOverwrite (FCsQuality) around it.
  int AskOverwriteQuestion(const std::string& ExistingPath, const std::string& NewName);
  // Owner thread: the same question put at once (the end of a run asks about its archive or
  // document so); an answer that does not come at once counts as cancelled.
  int AskOverwriteHere(const std::string& ExistingPath, const std::string& NewName);
  int AskQualityQuestion(const std::string& FileName);

  // Decoding a file or stream into a bitmap (hints 0: full size). ApplyIcc is the file's
  // colour-management decision; decodedBySystem (when given) tells which decoder succeeded.
  // GifFrames (when given) keeps the GIF loader's canvas between the frames of one file.
  // FileType (when not 0) is a type whose files the content does not show (wireless
  // bitmaps): our own readers read the file as that type. SystemFormat (when given) receives
  // the system decoder's name of the format it read, "" when our own readers read it.
  bool LoadFromFile(const std::string& FileName, raster::TPxBitmap& Bitmap, int32_t HeightHint, int32_t WidthHint,
                    int32_t FrameIndex, bool UseWic, bool ApplyIcc = true, bool* DecodedBySystem = nullptr,
                    bool Preview = false, imageio::TGIFFrameState* GifFrames = nullptr, int32_t FileType = 0,
                    std::string* SystemFormat = nullptr);
  bool LoadFromStream(raster::TPxStream& Stream, raster::TPxBitmap& Bitmap, int32_t HeightHint, int32_t WidthHint,
                      int32_t FrameIndex, bool UseWic, bool ApplyIcc = true, bool* DecodedBySystem = nullptr,
                      bool Preview = false, imageio::TGIFFrameState* GifFrames = nullptr, int32_t FileType = 0,
                      std::string* SystemFormat = nullptr);

  // ---- the critical sections, in their nesting order (see TLockRank), and the two events
  TEngineLock FCsSave{"FCsSave", TLockRank::Save};
  TEngineLock FCsQuality{"FCsQuality", TLockRank::Quality};
  TEngineLock FCsOverwrite{"FCsOverwrite", TLockRank::Overwrite};
  TEngineLock FCsZipper{"FCsZipper", TLockRank::Zipper};
  TEngineLock FCsFilesOut{"FCsFilesOut", TLockRank::FilesOut};
  TEngineLock FCsWatermark{"FCsWatermark", TLockRank::Leaf};
  TEngineLock FCsWic{"FCsWic", TLockRank::Leaf};
  TEngineLock FCsSizeCheck{"FCsSizeCheck", TLockRank::Leaf};
  TEngineLock FCsPreview{"FCsPreview", TLockRank::Leaf};
  TEngineLock FCsMemoryUsage{"FCsMemoryUsage", TLockRank::Leaf};
  TEngineLock FCsMsgThreshold{"FCsMsgThreshold", TLockRank::MsgThreshold};
  TAnswerEvent FOverwriteEvent;
  TAnswerEvent FQualWarnEvent;

  // ---- the log cap: information lines counted after the loop started, for the worker's life
  std::atomic<int32_t> FLogMsgCount{0}, FErrMsgCount{0};
  std::atomic<bool> FLogMsgThresholdReached{false}, FErrMsgThresholdReached{false};
  std::atomic<int32_t> FMaxLogEntries{1000};
  std::atomic<bool> FProcessingStarted{false};

  // ---- the file road (one task per file; defined in ProcessFile.cpp)
  void ProcessFile(const std::shared_ptr<TRunState>& Run, platform::TLoopTask& Task, int64_t Index);
  bool LoadFileInfo(const std::string& FileName, TImageItem& Item);
  bool LoadIntoBitmap(const std::string& FileName, TImageItem& Item, int32_t HeightHint, int32_t WidthHint,
                      int32_t FrameIndex);
  bool CanUseWic(const TImageItem& Item) const;
  bool ResizeImage(TImageItem& Item);
  // Logs why a decoder run apart failed on the file (it crashed, hung, ...), when one did.
  void LogDecoderFailure(const TImageItem& Item, const std::string& FileName);

 private:
  friend struct TFileRoad;

  void Execute(const std::shared_ptr<TRunState>& Run);
  bool PrepareRunTarget(TRunState& Run);
  void StartLoop(const std::shared_ptr<TRunState>& Run);
  void LoopStopped(const std::shared_ptr<TRunState>& Run);
  void PostFinish(const std::shared_ptr<TRunState>& Run);
  void FinishProcessing(const std::shared_ptr<TRunState>& Run);
  void UprightOwnDecode(TImageItem& Item);
  void UprightSystemDecode(TImageItem& Item);
  void QueueProgress(const TImageItem& Item);
  void UpdatePreviewThumbnail(const TImageItem& Item);
  void WaitWhilePaused(const TRunState& Run) const;
  // A line (a format when Args is given) to the application log and the host.
  void DoLog(const TRunState& Run, foundation::TLog_Kind Kind, const foundation::TLogText& Text, int64_t TaskID,
             const std::span<const foundation::TFormatArg>* Args);
  void WriteLogLine(foundation::TLog_Kind Kind, const foundation::TLogText& Line);
  void CountInfoLine();
  bool WaitForMemory(const TRunState& Run);
  bool IsCurrent(const TRunState& Run) const;

  TRunHost& fHost;
  // Posted work checks this on the owner thread: false once the worker is gone.
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
  std::atomic<bool> fDestroying{false};
  uint64_t fNextSerial = 1;
  std::shared_ptr<TRunState> fRun;                  // the current run (owner thread)
  std::vector<std::shared_ptr<TRunState>> fActive;  // runs not finished yet (owner thread)
  bool fResetSinceRun = false;
  bool fFinishedIsLatest = false;  // set around OnFinished

  std::atomic<bool> fPause{false};
  std::atomic<bool> fWarnings{false};
  std::atomic<bool> fErrors{false};
  bool fShowQualityWarning = true;
  bool fOptiPngPresent = false;
  std::string fCurDir;

  mutable std::mutex fNamesLock;
  std::string fSrcFn, fOutFn;

  std::unique_ptr<raster::TPxBitmap> fBmpPreview;  // under FCsPreview
  std::unique_ptr<raster::TPxBitmap> fSourceImage, fOutputImage;
  std::unique_ptr<raster::TPxBitmap> fCollageBmp;
};

template <class TFormat, class... TArgs>
void TPicVorpex::LogFmt(const TRunState& Run, foundation::TLog_Kind Kind, const TFormat& Format,
                        const TArgs&... Args) {
  const foundation::TFormatArg list[] = {foundation::TFormatArg(Args)..., foundation::TFormatArg(0)};
  LogFmtArgs(Run, Kind, Format, 0, std::span<const foundation::TFormatArg>(list, sizeof...(TArgs)));
}

template <class TFormat, class... TArgs>
void TPicVorpex::LogFmt(const TImageItem& Item, foundation::TLog_Kind Kind, const TFormat& Format,
                        const TArgs&... Args) {
  const foundation::TFormatArg list[] = {foundation::TFormatArg(Args)..., foundation::TFormatArg(0)};
  LogFmtArgs(RunOf(Item), Kind, Format, TaskIdOf(Item), std::span<const foundation::TFormatArg>(list, sizeof...(TArgs)));
}

}  // namespace engine
