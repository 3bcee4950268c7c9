// The image I/O object: loads into and saves from one attached raster in any
// registered format, owns the image's parameter record and reports failure by Aborting.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "imageio/ImageParams.h"
#include "imageio/PxFormatHandlers.h"
#include "raster/ImageProc.h"
#include "raster/PxBitmap.h"
#include "raster/PxStream.h"

namespace imageio {

// One object serves one thread at a time. Only the raster attachment exists
// here: nothing in this program attaches a viewer, an image control or a
// window-system bitmap, or runs loads asynchronously.
struct TGIFFrameState;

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
  // The raster (or none) that loads fill and saves read; an own raster is freed.
  void SetAttachedPxBitmap(raster::TPxBitmap* Bitmap);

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
  // After a load: shows the result where the raster is displayed (nothing to do
  // with only a raster attached).
  void Update() {}
  // Tells an attached viewer the resolution (there is none).
  void SetViewerDPI(int32_t, int32_t) {}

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

  std::unique_ptr<raster::TPxBitmap> fOwnBitmap;
  raster::TPxBitmap* fBitmap = nullptr;
  std::atomic<bool> fAborting{false};
  std::unique_ptr<TImageParams> fParams;  // after fBitmap: the record reads the raster's size
};

}  // namespace imageio
