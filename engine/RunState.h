// What one run of the batch worker owns: the caller's settings copied at its start (with its
// own copy of the profile), its cancel flag and token, its counters and the run-wide values
// the steps prepare. A run that was replaced (a new preview) keeps its own state to the end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/profiles/ProfileEnums.h"
#include "foundation/profiles/VorpexProfile.h"
#include "platform/ThreadPool.h"
#include "raster/core/PxBitmap.h"
#include "raster/resample/PxResample.h"

namespace engine {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
};

// The fields a caller sets before Resume (the worker's public fields).
struct TRunSettings {
  std::vector<std::string> Files;                     // full source paths in run order
  foundation::TVorpexProfile* Profile = nullptr;      // the caller's; the run works on a copy
  std::string OutputPath;                             // relative paths: below each source's folder
  foundation::E_Action Action = foundation::AC_Copies;  // as the main window's action box shows it
  bool SamePath = false;
  foundation::TColor ReplacementColor = 0x00FFFFFF;   // rotation corners, flattened alpha
  bool RecreateFolderStruct = false;
  bool PreviewOnly = false;
  int32_t PreviewIndex = 0;
  TPoint PreviewSize;                                 // the progress window's thumbnail box
  bool PreviewEnabled = false;                        // render a thumbnail of each decoded file
  bool BackupOnOverwrite = false;
  // A file the user agreed to have replaced (the destination file of a ZIP, PDF or collage
  // run): the output written under its name sends it to the trash just before taking its
  // place, without asking again.
  std::string ConfirmedReplace;
  bool Multithread = false;
  int32_t Threads = 0;                                // 0: automatic
  bool GlobalUseWIC = false;                          // the system decoder may be used
  bool UseGdiPTextRenderer = false;
  foundation::TColor PreviewBgColor = 0;
};

// The archive and the document of a run; the writing step defines them.
class TRunArchive;
class TRunDocument;

// The saved line of a picture (in the run's archive, held until the archive has taken its
// name: only then does the line name the file that holds the picture).
struct THeldSavedLine {
  int64_t TaskID = 0;
  std::string Source;  // the long form's source ("path" [format]); empty for the short form
  int32_t Width = 0, Height = 0, OutWidth = 0, OutHeight = 0;
  std::string Name;  // the file's path, or the name the archive gave the entry
};

// The tasks of a run at work on a file outside saving: Enter waits while there are as many
// as the process has cores (or until the run is cancelled); the cores the others leave idle
// are the encoder's.
class TComputeGate {
 public:
  void Enter(const std::atomic<bool>& cancel);
  void Leave();
  void Rejoin();
  int32_t Count() const { return fCount.load(); }

 private:
  std::mutex fLock;
  std::condition_variable fFreed;
  std::atomic<int32_t> fCount{0};
};

struct TRunState {
  explicit TRunState(uint64_t serial) : Serial(serial) {}
  TRunState(const TRunState&) = delete;
  TRunState& operator=(const TRunState&) = delete;

  const uint64_t Serial;
  const std::chrono::system_clock::time_point Started = std::chrono::system_clock::now();
  // The settings as Execute fixed them (worker count, SamePath in preview); Settings.Profile
  // points at ProfileCopy, which the tasks read.
  TRunSettings Settings;
  std::unique_ptr<foundation::TVorpexProfile> ProfileCopy;
  int64_t FirstIndex = 0, LastIndex = -1;  // the loop's index range
  int32_t TaskCount = 1;

  // ---- control
  std::atomic<bool> Cancel{false};  // FCancel of this run
  std::shared_ptr<platform::TCancellationToken> Token = std::make_shared<platform::TCancellationToken>();
  std::unique_ptr<platform::TParallelLoop> Loop;  // FLoop; owner thread only
  std::atomic<bool> Finished{false};              // FinishProcessing ran

  // ---- counters
  std::atomic<int32_t> ProcessCount{0};
  std::atomic<int32_t> ErrorCount{0};
  std::atomic<int32_t> SkipCount{0};  // files whose existing output was kept
  // Tasks working on a file outside saving (see TComputeGate).
  TComputeGate Computing;
  alignas(8) std::atomic<int64_t> SpaceBefore{0};
  alignas(8) std::atomic<int64_t> SpaceAfter{0};

  // ---- run-wide values prepared before the loop, read by every task
  std::string ModeStr;  // "Fit", "Stretch", ... (set with the settings block; empty in preview)
  raster::TResampleFilter ResampleFilter = raster::rfNone;
  bool NeedExif = false;     // names or the watermark text need Exif values
  bool NeedIptc = false;     // the watermark text needs IPTC values
  std::string OriginalRoot;  // the common root of the sources, "X" as its first character
  std::string NumberMask, NumberFormat, DateMask, DateFormat;  // the renaming mask's tags
  int32_t NumberStartValue = 0;
  std::unique_ptr<raster::TPxBitmap> BmpWatermark;  // the decoded watermark image
  bool WatermarkValid = false;
  std::shared_ptr<TRunArchive> Zipper;  // the run's archive (ZIP action)
  std::vector<THeldSavedLine> HeldLines;  // its entries' saved lines, under FCsZipper
  std::shared_ptr<TRunDocument> Pdf;    // the run's document (PDF action)
  std::unique_ptr<raster::TPxBitmap> CollageBmp;  // a collage run's picture, handed to its item

  // The folders this run has cleared of temporary files that earlier runs left.
  std::mutex LeftoversLock;
  std::set<std::string> LeftoversChecked;

  // The sources' device and inode numbers, gathered once when an output name is taken.
  std::once_flag SourceIdsOnce;
  std::set<std::pair<uint64_t, uint64_t>> SourceIds;

  // ---- flags the tasks change
  std::atomic<foundation::E_OverwriteBehavior> OverwriteBehavior{foundation::OW_Prompt};
  std::atomic<bool> BadQualityWarningShown{false};
  std::atomic<bool> HugeOutput{false};
  std::atomic<bool> WaitForResizing{false};
  std::timed_mutex ResizeLock;  // held across each resize once HugeOutput is set

  // ---- results of a preview, handed to the worker on the owner thread
  std::mutex ResultLock;
  std::unique_ptr<raster::TPxBitmap> PreviewSource, PreviewOutput;
  std::string LastException;
};

// A task that starts a file, for the life of the scope: it waits while as many tasks as the
// process has cores are at work on files outside saving, so that on fewer cores than tasks the
// files are staggered instead of all reaching the saving lock at once.
class TComputeScope {
 public:
  TComputeScope(TComputeGate& gate, const std::atomic<bool>& cancel) : fGate(gate) { fGate.Enter(cancel); }
  ~TComputeScope() { fGate.Leave(); }
  TComputeScope(const TComputeScope&) = delete;
  TComputeScope& operator=(const TComputeScope&) = delete;

 private:
  TComputeGate& fGate;
};

// A task waiting for or holding the saving lock, for the life of the scope: it leaves its
// core to the others (and to the encoder) and counts again afterwards, without waiting.
class TSavingScope {
 public:
  explicit TSavingScope(TComputeGate& gate) : fGate(gate) { fGate.Leave(); }
  ~TSavingScope() { fGate.Rejoin(); }
  TSavingScope(const TSavingScope&) = delete;
  TSavingScope& operator=(const TSavingScope&) = delete;

 private:
  TComputeGate& fGate;
};

}  // namespace engine
