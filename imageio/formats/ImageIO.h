// The image I/O object: loads into and saves from one attached raster in any
// registered format, owns the image's parameter record and reports failure by Aborting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxFormatHandlers.h"
#include "imageio/formats/PxLayer.h"
#include "raster/core/ImageProc.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace imageio {

// One object serves one thread at a time. It works on one source of pixels: a raster (its
// own or the caller's), a window-system bitmap it wraps, or an image viewer's raster. With
// AsyncMode on and an outside source attached, loads and saves run on worker threads of the
// object (one per call) and the call returns at once; the viewer then hears of progress, the
// finish and the new image on its own thread.
struct TGIFFrameState;
class IPxImageViewer;

class TImageIO : public TImageParamsOwner {
 public:
  // With a raster of its own.
  TImageIO();
  // Attached to Bitmap, which stays the caller's.
  explicit TImageIO(raster::TPxBitmap* Bitmap);
  ~TImageIO() override;
  TImageIO(const TImageIO&) = delete;
  TImageIO& operator=(const TImageIO&) = delete;

  // ---- attachment
  raster::TPxBitmap* AttachedPxBitmap() const override { return fBitmap; }
  raster::TPxBitmap* PxBitmap() const { return fBitmap; }
  // The raster (or none) that loads fill and saves read; an own raster is freed. Nullptr while
  // a viewer is attached changes nothing; another raster ends the viewer and bitmap links.
  void SetAttachedPxBitmap(raster::TPxBitmap* Bitmap);
  // A window-system bitmap the object's raster wraps (its pixels stay in the bitmap, which
  // stays the caller's). Nullptr while a viewer is attached changes nothing.
  raster::TBitmap* AttachedBitmap() const { return fAttachedBitmap; }
  void SetAttachedBitmap(raster::TBitmap* Bitmap);
  // A viewer whose raster the object works on, following the viewer's changes of it; nullptr
  // detaches it and gives the object a fresh raster of its own. The viewer must outlive the
  // attachment or say that it goes away.
  IPxImageViewer* AttachedViewer() const { return fViewer; }
  void SetAttachedViewer(IPxImageViewer* Viewer);
  // With a viewer attached, the background a load sets goes to a single-image viewer too.
  bool ChangeBackground = false;

  // ---- asynchronous mode
  // The worker of a stream or buffer call reads the caller's stream or buffer: it must live
  // until the worker ended (WaitThreads). Destroying the object waits for its workers.
  bool AsyncMode = false;
  // Waits until no worker runs (with Aborts, asking them to stop first through Aborting).
  void WaitThreads(bool Aborts);
  // Asks every worker to pause at its next progress report and waits until each paused or
  // ended; ResumeThreads lets them go on.
  void SuspendThreads();
  void ResumeThreads();
  // The number of workers running.
  int32_t AsyncRunning() const;
  // True on one of the object's workers.
  bool InAsyncThread() const;
  // Hands the call to a new worker when the asynchronous mode applies (AsyncMode, pixels
  // that are not the object's own, not on one of its workers); false: run it here.
  bool HandOff(std::function<void()> Call);

  // ---- status and settings
  TImageParams& Params() { return *fParams; }
  const TImageParams& Params() const { return *fParams; }
  // True after a failed or cancelled operation.
  bool Aborting() const { return fAborting.load(); }
  void SetAborting(bool v) { fAborting.store(v); }
  bool NativePixelFormat() const { return fParams->IsNativePixelFormat(); }
  void SetNativePixelFormat(bool v) { fParams->SetIsNativePixelFormat(v); }
  bool StreamHeaders = false;     // 12-byte stream headers around TIFF, JPEG and PCX data
  bool AutoAdjustDPI = false;     // square pixels after a load
  bool FilteredAdjustDPI = false; // ... resampled with the fast linear filter
  raster::TColor Background = 0;  // set by some loaders from the file
  // The caller's store of the GIF loader between the frames of one animation, or none.
  TGIFFrameState* GIFFrames = nullptr;
  raster::TPxProgressEvent OnProgress;
  raster::TNotifyEvent OnFinishWork;

  // Copies the parameter record of another object, or a record.
  void AssignParams(const TImageIO& Source) { fParams->Assign(Source.Params()); }
  void AssignParams(const TImageParams& Source) { fParams->Assign(Source); }

  // ---- the protocol every load and save follows
  // False without a raster, or (with a non-empty set) when its format is not allowed.
  bool MakeConsistentBitmap(raster::TPxPixelFormatSet Allowed);
  // A resolution below 2 becomes the default resolution, each axis alone.
  void ApplyDefaultDPI();
  // Makes the pixels square after a load whose two resolutions differ (see ImageIO.cpp).
  void AdjustDPI();
  // A progress record for a codec: the internal forwarder, this object, the abort flag.
  codecs::TProgressRec MakeProgressRec();
  // Progress of the running operation; reaches OnProgress.
  void DoIntProgress(void* Sender, int32_t Percent);
  // Progress 100, then OnFinishWork: the last step of every operation.
  void DoFinishWork();
  // After a load: a wrapped bitmap loses the alpha plane; a viewer repaints and hears that its
  // image changed (on its own thread when the load runs on a worker).
  void Update();
  // A single-image viewer takes the resolution.
  void SetViewerDPI(int32_t DpiX, int32_t DpiY);
  // A single-image viewer takes the layers (Replace: instead of its own); false, with the
  // layers left alone, without one.
  bool GiveViewerLayers(std::vector<codecs::TPxLayer>& Layers, bool Replace);

  // ---- the frames the per-format loaders and savers run in
  // Loads FileType through its loader row; the result is the reader's (pages,
  // frames). The file forms raise when the file cannot be opened or created.
  int32_t LoadFormatFromFile(const std::string& FileName, int32_t FileType, const TPxFormatLoader& Loader);
  int32_t LoadFormatFromStream(raster::TPxStream& Stream, int32_t FileType, const TPxFormatLoader& Loader);
  int32_t SaveFormatToFile(const std::string& FileName, int32_t FileType, const TPxFormatSaver& Saver);
  int32_t SaveFormatToStream(raster::TPxStream& Stream, int32_t FileType, const TPxFormatSaver& Saver);

  // ---- dispatch by file name, content or type
  void LoadFromFile(const std::string& FileName);
  void LoadFromFileAuto(const std::string& FileName);
  void LoadFromFileFormat(const std::string& FileName, int32_t FileFormat);
  void LoadFromStream(raster::TPxStream& Stream);
  void LoadFromStreamFormat(raster::TPxStream& Stream, int32_t FileFormat);
  void LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format);
  void SaveToFile(const std::string& FileName);
  void SaveToStream(raster::TPxStream& Stream, int32_t FileType);

 private:
  struct TColorManagementScope;
  int32_t RunLoad(raster::TPxStream& Stream, int32_t FileType, const TPxFormatLoader& Loader, const std::string* FileName);
  int32_t RunSave(raster::TPxStream& Stream, int32_t FileType, const TPxFormatSaver& Saver, const std::string* FileName);
  void ConvertForSave(uint32_t Steps, bool FileForm);
  void AlphaMaskToPlane(std::unique_ptr<raster::TPxMask> Mask);
  void SetFileInfo(const std::string* FileName, int32_t FileType);
  void LoadPluginFile(const std::string& FileName, codecs::TPxReadImageStream Read, int32_t FileType,
                      bool PassExceptions);
  void LoadPluginStream(raster::TPxStream& Stream, codecs::TPxReadImageStream Read, int32_t FileType);
  void SavePlugin(raster::TPxStream* Stream, const std::string* FileName, codecs::TPxWriteImageStream Write,
                  int32_t FileType);
  void FinishWith(bool Aborts);
  // The viewer's bitmap listener; GoingAway drops the link.
  void ViewerBitmapChanged(bool GoingAway);
  void StopListening();
  // On a worker: waits here while the workers are asked to pause.
  void PauseIfSuspended();
  // Runs Call now, or on the viewer's thread when a worker reports to a viewer in a window.
  void ToViewerThread(std::function<void()> Call);

  struct TAsyncState;
  static std::shared_ptr<TAsyncState> MakeAsyncState();
  std::shared_ptr<TAsyncState> fAsync;
  // Set false when the object ends: calls posted to the viewer's thread then do nothing.
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
  raster::TBitmap* fAttachedBitmap = nullptr;
  IPxImageViewer* fViewer = nullptr;
  std::unique_ptr<raster::TPxBitmap> fOwnBitmap;
  raster::TPxBitmap* fBitmap = nullptr;
  std::atomic<bool> fAborting{false};
  std::unique_ptr<TImageParams> fParams;  // after fBitmap: the record reads the raster's size
};

}  // namespace imageio
