// The image I/O object: attachment, progress and finish, the resolution steps,
// and the frames every per-format load and save runs in.
#include "imageio/formats/ImageIO.h"

#include "imageio/formats/PxCodecTable.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "raster/core/PxAbort.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxLimits.h"
#include "raster/resample/PxResample.h"

namespace imageio {

namespace {

// Gives the loads and saves of all formats one shared course, in which a loader or saver row
// supplies step flags and optionally its own reader or writer. The entry frames first offer the
// call to a worker, then check the raster, prepare the record or pixel format, open the file in
// the file forms, and pass a stream to RunLoad or RunSave. Those call the row's function, or the
// general codec by file type when the row has none. The attached raster, the parameter record and
// the abort flag are shared by these steps, so their order matters. Once the raster check is
// reached, each path that returns normally ends in DoFinishWork.
constexpr uint16_t kShareRead = raster::TPxWideFileStream::fmOpenRead | raster::TPxWideFileStream::fmShareDenyWrite;

// The code point of the UTF-8 sequence at text[i], advancing i past it; a
// broken, overlong or surrogate sequence gives U+FFFD and skips one byte.
uint32_t NextCodePoint(const std::string& text, size_t& i) {
  const auto lead = uint8_t(text[i]);
  // The lead byte's top bits give the number of bytes that follow; -1 marks a stray continuation
  // byte (0x80 to 0xBF) or a lead of 0xF8 and above. For C3 A9, C3 >> 5 is 6, so one byte follows:
  // 3 << 6 | 0x29 gives U+00E9.
  const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
  constexpr uint32_t kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
  constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  // Needs i < text.size(), since the subtraction is unsigned. A sequence cut off by the end of the
  // text is refused here, before its missing bytes are read.
  if (extra < 0 || text.size() - i < size_t(extra) + 1) {
    ++i;
    return 0xFFFD;
  }
  uint32_t code = lead & kLeadBits[extra];
  for (int k = 1; k <= extra; ++k) {
    const auto next = uint8_t(text[i + size_t(k)]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    code = code << 6 | (next & 0x3Fu);
  }
  if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
    // Skipping just one byte means the rest of a refused sequence is read again: the surrogate ED
    // A0 80 gives three U+FFFD, one per byte.
    ++i;
    return 0xFFFD;
  }
  i += 1 + size_t(extra);
  return code;
}

// A UTF-8 file name as the record's UTF-16 text.
std::u16string Utf16Name(const std::string& text) {
  std::u16string out;
  // No increment here: NextCodePoint moves i on by at least one byte even for broken input, which
  // is what ends the loop.
  for (size_t i = 0; i < text.size();) {
    const uint32_t code = NextCodePoint(text, i);
    if (code >= 0x10000) {
      // Code points above U+FFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
      // bits 0x3D give D83D and its low ten bits 0x200 give DE00.
      out.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(code));
    }
  }
  return out;
}

}  // namespace

// A load decides once whether embedded profiles apply: a record that follows
// the process-wide switch is pinned to the switch's value for the reader's run.
struct TImageIO::TColorManagementScope {
  TImageParams& Params;
  bool Pinned;
  explicit TColorManagementScope(TImageParams& p) : Params(p), Pinned(p.ColorManagement() == cmProcessDefault) {
    if (Pinned) Params.SetColorManagement(Params.IsColorManagementOn() ? cmOn : cmOff);
  }
  ~TColorManagementScope() {
    // Runs also when the reader raises, so the record goes back to following the process-wide
    // switch. A record with its own cmOn or cmOff is never touched.
    if (Pinned) Params.SetColorManagement(cmProcessDefault);
  }
  TColorManagementScope(const TColorManagementScope&) = delete;
  TColorManagementScope& operator=(const TColorManagementScope&) = delete;
};

// The record is built last, when fBitmap already points at the object's own raster, because it
// reads the raster's size through this object.
TImageIO::TImageIO()
    : fAsync(MakeAsyncState()),
      fOwnBitmap(std::make_unique<raster::TPxBitmap>()),
      fBitmap(fOwnBitmap.get()),
      fParams(std::make_unique<TImageParams>(this)) {}

// The delegated constructor first makes a complete object with its own raster, which the
// attachment then frees. A null Bitmap leaves the object without a raster, and
// MakeConsistentBitmap then answers false.
TImageIO::TImageIO(raster::TPxBitmap* Bitmap) : TImageIO() { SetAttachedPxBitmap(Bitmap); }

TImageIO::~TImageIO() {
  // Workers hold a plain pointer to this object, so they must have ended before any member goes.
  // They are left to finish their work, not asked to abort.
  WaitThreads(false);
  StopListening();
  *fAlive = false;
}

bool TImageIO::MakeConsistentBitmap(raster::TPxPixelFormatSet Allowed) {
  if (fBitmap == nullptr) return false;
  // The wrapping raster is brought up to date with the window-system bitmap before its pixel
  // format is looked at.
  if (fAttachedBitmap != nullptr) fBitmap->UpdateFromTBitmap();
  return Allowed.Empty() || Allowed.Contains(fBitmap->PixelFormat());
}

void TImageIO::ApplyDefaultDPI() {
  if (fParams->DpiX() < 2) fParams->SetDpiX(DefaultDpiX());
  if (fParams->DpiY() < 2) fParams->SetDpiY(DefaultDpiY());
}

// Nothing unless both resolutions are positive and differ and the raster and
// the record's size are not empty. The longer side keeps its pixels; the
// other is scaled by the ratio of the resolutions (truncated), and both
// resolutions become the longer side's. A size beyond the decode limits is
// left alone.
void TImageIO::AdjustDPI() {
  TImageParams& p = *fParams;
  const int32_t dpiX = p.DpiX(), dpiY = p.DpiY(), width = p.Width(), height = p.Height();
  if (fBitmap == nullptr || dpiX <= 0 || dpiY <= 0 || dpiX == dpiY || fBitmap->IsEmpty()) return;
  if (width <= 0 || height <= 0) return;
  const bool shorterHeight = height < width;
  // For 200 x 100 pixels at 200 x 100 dpi the height is the shorter side: 100 / 100 * 200 = 200,
  // so the result is 200 x 200 at 200 dpi. With equal sides the width is the one scaled.
  const double scaled = shorterHeight ? double(height) / dpiY * dpiX : double(width) / dpiX * dpiY;
  // A very thin image keeps at least one pixel: height 1 at 300 dpi against 72 across gives 0.24,
  // which truncates to 0.
  const int64_t side = std::max<int64_t>(1, int64_t(scaled));
  const int64_t newWidth = shorterHeight ? width : side, newHeight = shorterHeight ? side : height;
  if (!raster::PxWithinDecodeLimits(newWidth, newHeight)) return;
  if (FilteredAdjustDPI) {
    // Only the filtered path converts first, so with FilteredAdjustDPI on, an adjusted image ends
    // up as 24-bit RGB whatever format the reader produced.
    if (fBitmap->PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(*fBitmap, raster::px24RGB);
    raster::Resample(*fBitmap, int32_t(newWidth), int32_t(newHeight), raster::rfFastLinear);
  } else {
    raster::Resample(*fBitmap, int32_t(newWidth), int32_t(newHeight), raster::rfNone);
  }
  if (shorterHeight)
    p.SetDpiY(dpiX);
  else
    p.SetDpiX(dpiY);
  p.SetWidth(int32_t(newWidth));
  p.SetHeight(int32_t(newHeight));
}

codecs::TProgressRec TImageIO::MakeProgressRec() {
  codecs::TProgressRec progress;
  progress.fOnProgress = [this](void*, int32_t Percent) { DoIntProgress(this, Percent); };
  progress.Sender = this;
  // The codec gets the address of the live flag, so a SetAborting from another thread is visible
  // during the run. The record also holds this object's pointer and must not outlive it.
  progress.Aborting = &fAborting;
  return progress;
}

void TImageIO::DoIntProgress(void* Sender, int32_t Percent) {
  // Comes before the test of OnProgress, so a worker can be paused at a progress report even when
  // nobody listens. On a thread that is not a worker it returns at once.
  PauseIfSuspended();
  if (OnProgress) ToViewerThread([this, Sender, Percent] { OnProgress(Sender, Percent); });
}

void TImageIO::DoFinishWork() {
  DoIntProgress(this, 100);
  if (OnFinishWork) ToViewerThread([this] { OnFinishWork(this); });
}

void TImageIO::FinishWith(bool Aborts) {
  if (Aborts) SetAborting(true);
  DoFinishWork();
}

void TImageIO::SetFileInfo(const std::string* FileName, int32_t FileType) {
  // A null name clears the stored one, so a stream load does not keep the name of a file loaded
  // earlier.
  fParams->SetFileName(FileName != nullptr ? Utf16Name(*FileName) : std::u16string());
  fParams->SetFileType(FileType);
}

// A mask of the raster's size becomes its alpha plane (255 = opaque); a mask
// of any other size is dropped.
void TImageIO::AlphaMaskToPlane(std::unique_ptr<raster::TPxMask> Mask) {
  if (Mask == nullptr || Mask->Bits() == nullptr) return;
  if (Mask->Width() != fBitmap->Width() || Mask->Height() != fBitmap->Height()) return;
  raster::TPxBitmap* alpha = fBitmap->AlphaChannel();
  if (alpha == nullptr) return;
  raster::CopyFromTPxMask(*alpha, Mask.get());
  if (alpha->PixelFormat() != raster::px8g) raster::ConvertPixelFormat(*alpha, raster::px8g);
}

// ---- load frame --------------------------------------------------------------

int32_t TImageIO::LoadFormatFromStream(raster::TPxStream& Stream, int32_t FileType, const TPxFormatLoader& Loader) {
  // On the worker HandOff answers false, so the repeated call runs the body below. The caller gets
  // -1 at once, and the worker's own result is dropped.
  if (HandOff([this, &Stream, FileType, Loader] { LoadFormatFromStream(Stream, FileType, Loader); })) return -1;
  SetAborting(false);
  if (!MakeConsistentBitmap({})) {
    DoFinishWork();
    return 0;
  }
  fParams->ResetInfo();
  return RunLoad(Stream, FileType, Loader, nullptr);
}

int32_t TImageIO::LoadFormatFromFile(const std::string& FileName, int32_t FileType, const TPxFormatLoader& Loader) {
  if (HandOff([this, FileName, FileType, Loader] { LoadFormatFromFile(FileName, FileType, Loader); })) return -1;
  const bool checkFirst = (Loader.Steps & lsCheckFirst) != 0;
  // The flag is raised ahead of the open and lowered after it, so a constructor that raises leaves
  // Aborting true. With lsCheckFirst the record has by then been reset too; without it, a failed
  // open leaves the record as it was.
  if (checkFirst || (Loader.Steps & lsOpenAbort) != 0) SetAborting(true);
  if (checkFirst) {
    if (!MakeConsistentBitmap({})) {
      DoFinishWork();
      return 0;
    }
    fParams->ResetInfo();
  }
  raster::TPxWideFileStream file(FileName, kShareRead);
  SetAborting(false);
  if (!checkFirst) {
    if (!MakeConsistentBitmap({})) {
      DoFinishWork();
      return 0;
    }
    fParams->ResetInfo();
  }
  return RunLoad(file, FileType, Loader, &FileName);
}

// The reader and the steps after it; the finish step runs also when the
// reader raises, and the exception goes on to the caller.
int32_t TImageIO::RunLoad(raster::TPxStream& Stream, int32_t FileType, const TPxFormatLoader& Loader,
                          const std::string* FileName) {
  codecs::TProgressRec progress = MakeProgressRec();
  // Drops the alpha of the previous image, which would otherwise stay on a new image that brings
  // none.
  fBitmap->RemoveAlphaPlane();
  TPxLoadContext context{*this, Stream, progress, FileName != nullptr};
  const uint32_t steps = Loader.Steps;
  try {
    {
      // The inner block ends the pinning right after the reader, before the record is used by the
      // steps below.
      TColorManagementScope decision(*fParams);
      if (Loader.Read != nullptr) {
        Loader.Read(context);
      } else {
        codecs::TPxDecodeArgs args{Stream, fBitmap, *fParams, progress};
        if ((steps & lsMask) != 0) args.AlphaMask = &context.AlphaMask;
        CodecDecode(FileType, args);
        context.Result = args.ImageCount;
      }
    }
    // Must precede AdjustDPI, which ignores an axis that is zero or negative, and SetViewerDPI,
    // which passes the final values on.
    if ((steps & lsDefaultDPI) != 0) ApplyDefaultDPI();
    // Must precede AdjustDPI: resampling can change the raster's size, and a mask that no longer
    // matches it would be dropped.
    if ((steps & lsMask) != 0) AlphaMaskToPlane(std::move(context.AlphaMask));
    if ((steps & lsAdjustDPI) != 0 && AutoAdjustDPI) AdjustDPI();
    SetFileInfo(FileName, FileType);
    if ((steps & lsViewerDPI) != 0) SetViewerDPI(fParams->DpiX(), fParams->DpiY());
    Update();
  } catch (const raster::EAbort& e) {
    KeepDecodeFailure(e.what());  // a reader's refusal names what it could not read
    DoFinishWork();
    throw;
  } catch (...) {
    DoFinishWork();
    throw;
  }
  // Stands outside the try block, so an exception from a finish handler does not make the handlers
  // run a second time.
  DoFinishWork();
  return context.Result;
}

// ---- save frame --------------------------------------------------------------

void TImageIO::ConvertForSave(uint32_t Steps, bool FileForm) {
  // Without ssTo24Or1 the raster goes to the writer as it is. Otherwise 24-bit RGB and px1g pass
  // unchanged, and 48-bit RGB passes only in the file form with ssKeep48InFile.
  if ((Steps & ssTo24Or1) == 0) return;
  const raster::TPxPixelFormat format = fBitmap->PixelFormat();
  if (format == raster::px24RGB || format == raster::px1g) return;
  if (FileForm && (Steps & ssKeep48InFile) != 0 && format == raster::px48RGB) return;
  // Converts the attached raster itself, not a copy, so it keeps the new format after the save.
  fBitmap->SetPixelFormat(raster::px24RGB);
}

int32_t TImageIO::SaveFormatToStream(raster::TPxStream& Stream, int32_t FileType, const TPxFormatSaver& Saver) {
  if (HandOff([this, &Stream, FileType, Saver] { SaveFormatToStream(Stream, FileType, Saver); })) return -1;
  SetAborting(false);
  if (!MakeConsistentBitmap({})) {
    DoFinishWork();
    return 0;
  }
  ConvertForSave(Saver.Steps, false);
  return RunSave(Stream, FileType, Saver, nullptr);
}

int32_t TImageIO::SaveFormatToFile(const std::string& FileName, int32_t FileType, const TPxFormatSaver& Saver) {
  if (HandOff([this, FileName, FileType, Saver] { SaveFormatToFile(FileName, FileType, Saver); })) return -1;
  const bool checkFirst = (Saver.Steps & ssCheckFirst) != 0;
  SetAborting(true);
  // With ssCheckFirst a missing raster or a raising conversion ends the save before the file is
  // created, with Aborting still true.
  if (checkFirst) {
    if (!MakeConsistentBitmap({})) {
      DoFinishWork();
      return 0;
    }
    ConvertForSave(Saver.Steps, true);
  }
  raster::TPxWideFileStream file(FileName, raster::TPxWideFileStream::fmCreate);
  SetAborting(false);
  if (!checkFirst) {
    if (!MakeConsistentBitmap({})) {
      DoFinishWork();
      return 0;
    }
    ConvertForSave(Saver.Steps, true);
  }
  const int32_t result = RunSave(file, FileType, Saver, &FileName);
  file.Close();
  return result;
}

int32_t TImageIO::RunSave(raster::TPxStream& Stream, int32_t FileType, const TPxFormatSaver& Saver,
                          const std::string* FileName) {
  codecs::TProgressRec progress = MakeProgressRec();
  TPxSaveContext context{*this, Stream, progress, FileName != nullptr};
  try {
    if (Saver.Write != nullptr) {
      Saver.Write(context);
    } else {
      // Declared outside the if because args keeps only its address, which must stay valid until
      // CodecEncode returns.
      raster::TPxMask mask;
      codecs::TPxEncodeArgs args{Stream, fBitmap, *fParams, progress};
      if ((Saver.Steps & ssAlphaMask) != 0 && fBitmap->HasAlphaChannel()) {
        raster::CopyToTPxMask(*fBitmap->AlphaChannel(), mask);
        args.AlphaMask = &mask;
      }
      context.Result = CodecEncode(FileType, args);
    }
    // A stream save leaves the record's file name and type alone; a file save sets them only once
    // the writer has returned.
    if (FileName != nullptr) SetFileInfo(FileName, FileType);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return context.Result;
}

}  // namespace imageio
