// The road of one file on one task (ProcessFile): pause and memory waits, the file's facts
// and metadata, its name, its frames, the preview branch or the save, deleting the source
// where the action asks for it, and counting.
#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/Effects.h"
#include "engine/EngineStepMissing.h"
#include "engine/Encoding.h"
#include "engine/ImageItem.h"
#include "engine/OutputNames.h"
#include "engine/PicVorpex.h"
#include "engine/RunLog.h"
#include "engine/TargetSize.h"
#include "engine/WriteOutput.h"
#include "foundation/localiser/Localiser.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/strings/SafeFormat.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/params/PxExif.h"
#include "platform/CrashHandler.h"
#include "platform/IsolatedRun.h"
#include "raster/core/PxBits.h"
#include "raster/core/PxReadCancel.h"

namespace engine {

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// Output formats that the preview decodes again, so that it shows the encoded result.
constexpr E_PicFormat kReloadedPreviewFormats[] = {FM_Bitmap, FM_Jpeg, FM_Gif, FM_Png,
                                                   FM_Tiff,   FM_Pcx,  FM_Targa, FM_WebP};

// Every "%w" and "%h", in any letter case, becomes the output's width and height.
std::string ReplaceSizeTags(std::string name, int32_t width, int32_t height) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char next = i + 1 < name.size() ? char(std::tolower(static_cast<unsigned char>(name[i + 1]))) : 0;
    if (name[i] == '%' && (next == 'w' || next == 'h')) {
      out += std::to_string(next == 'w' ? width : height);
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

}  // namespace

// The steps of one file; each answers whether the road goes on.
struct TFileRoad {
  TPicVorpex& W;
  TRunState& Run;
  TImageItem& Item;
  int64_t Index;
  bool ReachedEnd = false;  // the file got as far as its preview, save or failed frames

  const std::string& SourcePath() const {
    static const std::string kNone;
    return Index >= 0 && size_t(Index) < Run.Settings.Files.size() ? Run.Settings.Files[size_t(Index)] : kNone;
  }

  // Logs "Error processing" (traced first) and counts the file as failed.
  void Failed(std::string_view group, std::string_view message) {
    LogProcessingError(W, Item, group, Item.Filename.empty() ? SourcePath() : Item.Filename, message);
  }

  // The whole road; true when the file was counted.
  bool Go() {
    try {
      return Steps();
    } catch (const std::exception& e) {
      Failed("", e.what());
    } catch (...) {
      Failed("", "unknown error");
    }
    return true;
  }

  bool Steps() {
    if (!W.WaitForMemory(Run)) return false;
    if (!Run.Settings.PreviewOnly) Begin();
    if (Run.ProfileCopy->Action == AC_Collage)
      SetupCollage();
    else if (!ReadFileInfo())
      return !Item.Cancelled();
    if (Item.Cancelled()) return false;
    LoadMetadata();
    if (Item.Cancelled() || !Name() || Item.Cancelled()) return false;
    const bool made = Make();
    // A file the cancel cut short is not counted: a run cancelled before its last file was
    // made never writes its archive or document.
    if (Item.Cancelled()) return false;
    ReachedEnd = true;
    if (!made) {
      W.IncErrorCount(Item);
      return true;
    }
    Finish();
    return true;
  }

  void Begin() {
    DebugTrace(SafeFormat("File %d/%d begin", Index + 1, int64_t(Run.Settings.Files.size())));
    if (Run.ProfileCopy->Action == AC_Pdf && Index > 0) NewRunDocumentPage(W, Run);
  }

  // The collage item: the picture the main window made, written under the profile's Destination.
  void SetupCollage() {
    const std::string& destination = Run.ProfileCopy->Destination;
    Item.IsCollage = true;
    Item.Filename = Item.OutputFilename = destination;
    Item.SrcFormat = CollageSrcFormat(destination);
    if (Run.CollageBmp) Item.BmpOutput = std::move(Run.CollageBmp);
    // The picture stands for the collage's header: its lines say the size it was made in.
    imageio::TImageParams& header = Item.Io->Params();
    header.SetWidth(Item.BmpOutput->Width());
    header.SetHeight(Item.BmpOutput->Height());
    W.SetSrcFn(destination);
    const fs::path first = Run.Settings.Files.empty() ? fs::path() : fs::path(Run.Settings.Files.front());
    Item.SourceFolder = first.parent_path().string() + "/";
    Item.SourceBaseName = fs::path(destination).stem().string();
    Item.SourceExtension = fs::path(destination).extension().string();
    if (!Item.SourceExtension.empty()) Item.SourceExtension.erase(0, 1);
  }

  bool ReadFileInfo() {
    const std::string& path = SourcePath();
    if (!W.LoadFileInfo(path, Item)) {
      if (Item.Cancelled()) return false;  // cut short by the cancel, not this file's fault
      W.LogDecoderFailure(Item, path);
      W.LogFmt(Item, LK_ERROR, TT("Unable to load file info for \"%s\""), path);
      W.IncErrorCount(Item);
      return false;
    }
    W.SetSrcFn(path);
    // A preview shows the source's size beside it; a run counts a source once its output is
    // written (AddWrittenSpace).
    if (Run.Settings.PreviewOnly) Run.SpaceBefore += Item.FileSize;
    const fs::path p(path);
    Item.SourceFolder = p.parent_path().string() + "/";
    Item.SourceBaseName = p.stem().string();
    Item.SourceExtension = p.extension().string();
    if (!Item.SourceExtension.empty()) Item.SourceExtension.erase(0, 1);
    int64_t position = Index;
    if (Run.TaskCount > 1) {
      const auto& files = Run.Settings.Files;
      position = std::find(files.begin(), files.end(), path) - files.begin();
    }
    Item.FileNum = Run.NumberStartValue + int32_t(position);
    return true;
  }

  // Exif (with its XMP), IPTC and ICC of JPEG, TIFF and camera-raw sources; the Exif and XMP of
  // an HD Photo source as its reader found them in the container.
  void LoadMetadata() {
    if (Item.IsCollage) return;
    const TVorpexProfile& profile = Item.Profile();
    if (!profile.CopyExif && !profile.CopyXmp && !Run.NeedExif) return;
    if (Item.Io->Params().FileType() == imageio::pxftHDP) return LoadContainerExif();
    if (Item.SrcFormat != sfJPEG && Item.SrcFormat != sfTIFF && Item.SrcFormat != sfCameraRaw) return;
    bool loaded = Item.Exif.LoadFromFile(Item.Filename);
    if (loaded && (profile.CopyIptc || Run.NeedIptc)) loaded = Item.Iptc.LoadFromFile(Item.Filename);
    if (loaded && profile.CopyIcc) {
      try {
        Item.Icc.ReadIcc(Item.Filename);
      } catch (...) {
      }
    }
    if (!loaded) W.LogFmt(Item, LK_WARNING, TT("%s: Loading of metadata failed"), Item.Filename);
  }

  // The metadata library does not read HD Photo containers: the record's Exif fields go to it
  // as the TIFF structure they make, with the container's XMP packet.
  void LoadContainerExif() {
    imageio::TImageParams& params = Item.Io->Params();
    if (params.EXIF_HasEXIFData() && !Item.Exif.LoadFromBuffer(imageio::BuildEXIFBlock(params, false)))
      return W.LogFmt(Item, LK_WARNING, TT("%s: Loading of metadata failed"), Item.Filename);
    if (!params.XMP_Info().empty()) Item.Exif.SetXmpPacket(params.XMP_Info());
  }

  // The output's name and folder; false when the file is dropped.
  bool Name() {
    try {
      return BuildOutputName(W, Item);
    } catch (const EEngineStepMissing&) {
      throw;
    } catch (const std::exception& e) {
      Failed(" (pre)", e.what());
      return !Item.Cancelled();
    }
  }

  bool Make() {
    const bool collage = Item.IsCollage;
    try {
      if (collage) return ApplyRotation(W, Item) && ApplyEffects(W, Item);
      return W.ResizeImage(Item);
    } catch (const EEngineStepMissing&) {
      throw;
    } catch (const std::exception&) {
      W.LogFmt(Item, LK_ERROR, collage ? TT("%s: Effects failed") : TT("%s: Resizing failed"), Item.Filename);
      return false;
    }
  }

  void Finish() {
    try {
      Item.OutputFilename = ReplaceSizeTags(Item.OutputFilename, Item.BmpOutput->Width(), Item.BmpOutput->Height());
      W.SetOutFn(Item.OutputFilename);
      if (Item.Preview()) {
        PreviewBranch();
        return W.IncProcessCount(Item);
      }
    } catch (const EEngineStepMissing&) {
      throw;
    } catch (const std::exception& e) {
      return Failed(" (save)", e.what());
    }
    Save();
  }

  void PreviewBranch() {
    raster::TPxMemoryStream stream;
    const E_PicFormat format = GetOutputFormat(W, Item);
    BmpToStream(W, *Item.BmpOutput, format, Item, stream);
    OptimizeStream(W, stream, Item);
    if (std::ranges::find(kReloadedPreviewFormats, format) != std::end(kReloadedPreviewFormats)) {
      Item.BmpOutput->FreeImage(true);
      const bool wic = Item.Settings().GlobalUseWIC && W.CanUseWic(Item);
      W.LoadFromStream(stream, *Item.BmpOutput, 0, 0, 0, wic, true, nullptr, true);
    }
    W.SetSpaceAfter(Item, stream.Size());
    RestoreParkedInput(W, Item);
    W.SetOutFn(Item.OutputFilename);
  }

  void Save() {
    TSaveResult saved;
    try {
      saved = SaveImage(W, Item);
    } catch (const EEngineStepMissing&) {
      throw;
    } catch (const std::exception& e) {
      LogOutputError(W, Item, e.what());
    }
    if (saved.Dropped) return;  // the run was cancelled before the output was kept
    if (saved.Skipped) {
      // Nothing was made of the source: it counts as skipped (and its size on neither side).
      ++Run.SkipCount;
      return;
    }
    if (saved.Success && saved.Written) DeleteSourceIfAsked();
    if (saved.Success && Item.IsCollage)
      W.SetProcessCount(Item, int32_t(Run.Settings.Files.size()));
    else if (saved.Success)
      W.IncProcessCount(Item);
    else
      W.IncErrorCount(Item);
  }

  // Resizing originals and moving: the source goes to the trash once its output is in place,
  // unless the two names lead to the same file (a link, "./", another spelling) or the file
  // under the source's name is no longer the one that was read.
  void DeleteSourceIfAsked() {
    const E_Action action = Item.Settings().Action;
    if (action != AC_Original && action != AC_Move) return;
    std::error_code ec;
    if (!fs::exists(Item.OutputFilename, ec) || !fs::exists(Item.Filename, ec)) return;
    const bool same = fs::equivalent(Item.OutputFilename, Item.Filename, ec);
    if (same || ec) return;
    // Only the file that was read goes: a file that took its name since stays.
    if (!Item.SourceIdentity || TFileIdentity::Of(Item.Filename) != Item.SourceIdentity) {
      W.LogFmt(Item, LK_WARNING, TT("\"%s\" changed while it was processed; it is kept."), Item.Filename);
      return;
    }
    std::string error;
    if (!W.Host().MoveToTrash(Item.Filename, error))
      W.LogFmt(Item, LK_WARNING, TT("Unable to move \"%s\" to the trash: %s"), Item.Filename, error);
  }
};

void TComputeGate::Enter(const std::atomic<bool>& cancel) {
  const int32_t cores = raster::GetLogicalProcessorCount();
  std::unique_lock<std::mutex> lock(fLock);
  // A cancelled run lets every task on to its early end; the wait is short so that it sees it.
  while (fCount.load() >= cores && !cancel.load()) fFreed.wait_for(lock, std::chrono::milliseconds(20));
  ++fCount;
}

void TComputeGate::Leave() {
  {
    std::lock_guard<std::mutex> lock(fLock);
    --fCount;
  }
  fFreed.notify_one();
}

void TComputeGate::Rejoin() {
  std::lock_guard<std::mutex> lock(fLock);
  ++fCount;
}

void TPicVorpex::ProcessFile(const std::shared_ptr<TRunState>& RunPtr, platform::TLoopTask& Task, int64_t Index) {
  TRunState& run = *RunPtr;
  const bool preview = run.Settings.PreviewOnly;
  if (run.Cancel && !preview) Task.CancellationToken().Signal();
  WaitWhilePaused(run);
  if (run.Cancel) return;
  // Every read of the source on this thread stops once the run is cancelled.
  const raster::TPxReadCancelScope readCancel(&run.Cancel);
  // A decoder working apart in a child process is killed as soon as the run is cancelled; one
  // the program's cancel (a signal) killed cancels the run at once, before its file is counted.
  const platform::TIsolatedCancelScope childCancel([&run] { return run.Cancel.load(); },
                                                   [&run] { run.Cancel = true; });
  const TComputeScope computing(run.Computing, run.Cancel);

  // A crash while this file is handled names it in the crash report.
  const platform::TCrashFileInWork inWork(size_t(Index) < run.Settings.Files.size() ? run.Settings.Files[size_t(Index)]
                                                                                      : std::string());
  auto item = std::make_unique<TImageItem>(run);
  item->Task = &Task;
  item->TaskID = Task.UniqueId();
  TFileRoad road{*this, run, *item, Index};
  const bool counted = road.Go();
  if (road.ReachedEnd) {
    Position = int32_t(Index + 1);
    DebugTrace(SafeFormat("File %d/%d end", Index + 1, int64_t(run.Settings.Files.size())));
  }
  if (preview) {
    std::lock_guard lock(run.ResultLock);
    run.PreviewSource = std::move(item->BmpInput);
    run.PreviewOutput = std::move(item->BmpOutput);
  }
  item.reset();
  if (counted) WaitWhilePaused(run);
}

}  // namespace engine
