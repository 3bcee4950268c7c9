// External format plug-ins: loading and binding the libraries, the registry
// entries, the call sequences with their callbacks on our streams and the
// parameter record, and the hand-over of pixels in one packed buffer.
#include "imageio/system/PxPlugins.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOModule.h"
#include "imageio/formats/ImageIOParams.h"
#include "imageio/params/ImageParamsByName.h"
#include "imageio/system/PxCameraRaw.h"
#include "imageio/params/PxExif.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "imageio/system/PxPluginApi.h"
#include "platform/IsolatedRun.h"
#include "platform/UserFolders.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxLimits.h"
#include "raster/rotate/PxOrientation.h"
#include "raster/core/PxStream.h"

namespace imageio {

namespace {

// Runs image formats served by shared libraries loaded at run time. Registration opens a library
// once per format it declares, binds its exports and enters a record in gPlugins and an entry in
// the format registry. A later read, test or write finds the record by file type and drives the
// plug-in through a TCallSequence, whose callbacks reach the stream and parameter record through
// one TPluginCall. Formats without the thread-safe capability carry a Lock, and its presence also
// sends their reads and tests through DecodeApart and ProbeApart. Errors raised in callbacks are
// held until the plug-in has been finalized.
constexpr const char* kDecoderName = "plug-in";

// Bounds the registration loop whatever count a library answers.
constexpr int32_t kMaxPluginFormats = 256;        // formats one library may declare
constexpr size_t kMaxPluginName = 4096;           // names, extensions and keys from a plug-in
constexpr size_t kMaxPluginValue = size_t(1) << 20;  // a value a plug-in stores
constexpr int32_t kReadBufferSize = 1 << 20;
constexpr std::string_view kRawLibName = "rawlib.so";

// ---- libraries and records -----------------------------------------------------

struct TCloseLibrary {
  // dlopen counts its loads, so closing one record's handle leaves the library mapped for the
  // other records that opened it.
  void operator()(void* handle) const { ::dlclose(handle); }
};
using TLibrary = std::unique_ptr<void, TCloseLibrary>;

struct TPxpExports {
  pxp_initialize_fn Initialize = nullptr;
  pxp_setcallbacks_fn SetCallBacks = nullptr;
  pxp_getinfo_fn GetInfo = nullptr;
  pxp_setinfo_fn SetInfo = nullptr;
  pxp_executeread_fn ExecuteRead = nullptr;
  pxp_executewrite_fn ExecuteWrite = nullptr;
  pxp_executetry_fn ExecuteTry = nullptr;
  pxp_addparameter_fn AddParameter = nullptr;
  pxp_finalize_fn Finalize = nullptr;
};

// One registered plug-in format; each record holds its own load of the library.
struct TPxIOPlugin {
  TLibrary Library;
  TPxpExports Exports;
  bool UseCDecl = false;  // noted only: one calling convention here
  int32_t FileType = 0;
  int32_t Capability = 0;
  int32_t PluginFormat = 0;
  std::string DLLFileName;
  // Present unless the format is thread-safe; recursive because an image
  // embedded in a plug-in's answer may be detected as the same format.
  std::unique_ptr<std::recursive_mutex> Lock;
};

// Guards gPlugins itself; it is not held while a plug-in's code runs.
std::mutex gPluginsLock;
// Records sit on the heap, so a pointer from FindPlugin stays valid while this vector grows.
std::vector<std::unique_ptr<TPxIOPlugin>> gPlugins;

template <class Fn>
bool Bind(void* library, const char* name, Fn& slot) {
  void* symbol = ::dlsym(library, name);
  slot = reinterpret_cast<Fn>(symbol);
  return symbol != nullptr;
}

// Stops at the first missing export; the caller then drops the whole record, so a registered
// record never has an empty slot here.
bool BindExports(void* library, TPxpExports& e) {
  return Bind(library, "PXP_Initialize", e.Initialize) && Bind(library, "PXP_SetCallBacks", e.SetCallBacks) &&
         Bind(library, "PXP_GetInfo", e.GetInfo) && Bind(library, "PXP_SetInfo", e.SetInfo) &&
         Bind(library, "PXP_ExecuteRead", e.ExecuteRead) && Bind(library, "PXP_ExecuteWrite", e.ExecuteWrite) &&
         Bind(library, "PXP_ExecuteTry", e.ExecuteTry) && Bind(library, "PXP_AddParameter", e.AddParameter) &&
         Bind(library, "PXP_Finalize", e.Finalize);
}

// The library loaded once more with its exports bound, or nullptr.
std::unique_ptr<TPxIOPlugin> LoadPlugin(const std::string& path) {
  // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a later call, and
  // RTLD_LOCAL keeps the library's symbols from serving libraries loaded after it.
  TLibrary library(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) return nullptr;
  auto record = std::make_unique<TPxIOPlugin>();
  // On this return the local library handle closes the load again; ownership passes to the record
  // only after binding has succeeded.
  if (!BindExports(library.get(), record->Exports)) return nullptr;
  record->UseCDecl = ::dlsym(library.get(), "PXP_UseCDECL") != nullptr;
  record->Library = std::move(library);
  return record;
}

// The file-name part, with a ".dll" name read as the ".so" it stands for.
std::string LibraryFileName(std::string_view FileName) {
  const std::string path = PXPLibraryPath(FileName);
  return std::filesystem::path(path).filename().string();
}

// The lock covers the search only. The returned record lives until UnloadPXPPlugins destroys it,
// so no call may still be using it at that time.
TPxIOPlugin* FindPlugin(int32_t FileType) {
  std::lock_guard lock(gPluginsLock);
  for (const auto& p : gPlugins)
    if (p->FileType == FileType) return p.get();
  return nullptr;
}

// ---- values a plug-in answers ----------------------------------------------------

// A zero-terminated text of at most limit bytes ("" for none).
std::string PluginText(const void* text, size_t limit) {
  if (text == nullptr) return {};
  const char* s = static_cast<const char*>(text);
  return std::string(s, ::strnlen(s, limit));
}

// Plug-ins answer numbers by pointer. Null reads as 0, so an unanswered item and a zero look alike
// here; memcpy avoids any demand on the pointer's alignment.
int32_t PluginInt(const void* value) {
  if (value == nullptr) return 0;
  int32_t v = 0;
  std::memcpy(&v, value, sizeof v);
  return v;
}

// Upper case, without dots and blanks, as the registry keeps extensions.
std::string RegistryExtensions(std::string text) {
  // The cast to uint8_t keeps bytes from 128 up, which a signed char would make negative and so
  // less than 32. As an example, ".abc; .de" becomes "ABC;DE".
  std::erase_if(text, [](char c) { return c == '.' || c == ' ' || uint8_t(c) < 32; });
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  return text;
}

// ---- one call sequence -------------------------------------------------------------

// The callbacks' user data: progress, the stream and, except for tests, the record.
struct TPluginCall {
  codecs::TPxProgressEvent OnProgress;
  void* Sender = nullptr;
  raster::TPxStream* Stream = nullptr;
  TImageParams* Params = nullptr;
  std::exception_ptr Error;  // the first error raised inside a callback
};

// Runs fn for the plug-in; an error is kept for after the call sequence (it
// must not unwind through the plug-in's frames) and ends further stream work.
template <class Fn, class T>
T Guarded(void* userData, T fallback, Fn&& fn) noexcept {
  auto& call = *static_cast<TPluginCall*>(userData);
  // After the first error each callback answers its fallback without touching the stream or the
  // record, so the plug-in can run to its end while the first error is kept.
  if (call.Error) return fallback;
  try {
    return fn(call);
  } catch (...) {
    call.Error = std::current_exception();
    return fallback;
  }
}

// C code calls this, so nothing may be thrown out of it; the 0 only gives Guarded a type to
// return.
void OnProgress(int32_t percentage, void* userData) {
  Guarded(userData, 0, [&](TPluginCall& c) {
    if (c.OnProgress) c.OnProgress(c.Sender, percentage);
    return 0;
  });
}

// A null buffer, a length of 0 or less, a missing stream and an earlier error all give 0 bytes
// read.
int32_t OnRead(void* buffer, int32_t length, void* userData) {
  return Guarded(userData, 0, [&](TPluginCall& c) {
    if (buffer == nullptr || length <= 0 || c.Stream == nullptr) return 0;
    return int32_t(c.Stream->Read(buffer, length));
  });
}

int32_t OnWrite(const void* buffer, int32_t length, void* userData) {
  return Guarded(userData, 0, [&](TPluginCall& c) {
    if (buffer == nullptr || length <= 0 || c.Stream == nullptr) return 0;
    return int32_t(c.Stream->Write(buffer, length));
  });
}

void OnPosSet(int32_t position, void* userData) {
  Guarded(userData, 0, [&](TPluginCall& c) {
    if (c.Stream) c.Stream->SetPosition(int64_t(position));
    return 0;
  });
}

int32_t OnPosGet(void* userData) {
  return Guarded(userData, 0, [](TPluginCall& c) {
    // Hands over the low 32 bits of the position: 3,000,000,000 arrives as -1,294,967,296, the
    // same bits read as signed. OnLength does the same with the size.
    return c.Stream ? int32_t(uint32_t(uint64_t(c.Stream->Position()))) : 0;
  });
}

int32_t OnLength(void* userData) {
  return Guarded(userData, 0,
                 [](TPluginCall& c) { return c.Stream ? int32_t(uint32_t(uint64_t(c.Stream->Size()))) : 0; });
}

// The length of the longest prefix of text that fits limit bytes without cutting a UTF-8 sequence.
size_t Utf8Prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  // Steps back while the first byte left out is a continuation byte. With limit 5 and four ASCII
  // letters followed by the two-byte C3 A9, n goes from 5 to 4, so the whole character is dropped
  // rather than halved.
  size_t n = limit;
  while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// The plug-in's value buffer must hold PXP_PARAM_VALUE_SIZE bytes, since up to one less plus the
// closing zero are written. With a null argument, no record or an earlier error the buffer is left
// as it was.
void OnGetParam(const char* param, char* value, void* userData) {
  Guarded(userData, 0, [&](TPluginCall& c) {
    if (c.Params == nullptr || param == nullptr || value == nullptr) return 0;
    const std::string text =
        Utf16ToUtf8Text(GetProperty(*c.Params, Utf8ToUtf16Text(PluginText(param, kMaxPluginName))));
    const size_t n = Utf8Prefix(text, PXP_PARAM_VALUE_SIZE - 1);
    std::memcpy(value, text.data(), n);
    value[n] = '\0';
    return 0;
  });
}

// Text crosses as UTF-8 and is stored as UTF-16. A null value is stored as empty text, while a
// null name is ignored.
void OnSetParam(const char* param, const char* value, void* userData) {
  Guarded(userData, 0, [&](TPluginCall& c) {
    if (c.Params == nullptr || param == nullptr) return 0;
    SetProperty(*c.Params, Utf8ToUtf16Text(PluginText(param, kMaxPluginName)),
                Utf8ToUtf16Text(PluginText(value, kMaxPluginValue)));
    return 0;
  });
}

// PXP_Initialize and PXP_SetCallBacks on construction, PXP_Finalize and the
// format's lock released on every way out.
class TCallSequence {
 public:
  TCallSequence(const TPxIOPlugin& plugin, TPluginCall& call) : fPlugin(plugin) {
    // Taken before PXP_Initialize so that the whole sequence, not just single calls, is serialised
    // for the format. In an isolated child no lock is taken and fGuard stays empty.
    if (plugin.Lock && !platform::InIsolatedChild()) fGuard = std::unique_lock(*plugin.Lock);
    fHandle = plugin.Exports.Initialize(plugin.PluginFormat);
    // The address of call is the user data of each callback, so the TPluginCall must outlive this
    // object.
    plugin.Exports.SetCallBacks(fHandle, OnProgress, OnRead, OnWrite, OnPosSet, OnPosGet, OnLength, OnGetParam,
                                OnSetParam, &call);
  }
  // The body runs before the members are destroyed, which is why fGuard is still held during
  // PXP_Finalize.
  ~TCallSequence() { fPlugin.Exports.Finalize(fHandle); }
  TCallSequence(const TCallSequence&) = delete;
  TCallSequence& operator=(const TCallSequence&) = delete;

  void* Handle() const { return fHandle; }
  void* Info(int32_t code) const { return fPlugin.Exports.GetInfo(fHandle, code); }
  int32_t Int(int32_t code) const { return PluginInt(Info(code)); }
  const TPxpExports& Exports() const { return fPlugin.Exports; }

 private:
  // Empty for a format without a Lock.
  std::unique_lock<std::recursive_mutex> fGuard;  // released after PXP_Finalize
  const TPxIOPlugin& fPlugin;
  void* fHandle = nullptr;
};

// ---- reading -------------------------------------------------------------------------

int32_t TruncatedDpi(double resolution, double factor) {
  // Cuts towards zero, so 299.7 gives 299. Infinity and NaN give 0, and the clamp keeps the
  // conversion to int32_t defined for huge values.
  const double v = resolution * factor;
  return std::isfinite(v) ? int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)) : 0;
}

// The Exif of a TIFF-structured raw file, read by us rather than by the plug-in.
void ReadTiffExif(raster::TPxStream& Stream, TImageParams& Params) {
  // Three passes use the same stream: the Exif, the IPTC data and afterwards the plug-in's own
  // read, so the position is put back to 0 before the second and the third.
  Stream.SetPosition(0);
  const int64_t at = FindTIFFHeader(Stream);
  if (at < 0) {
    // A flag of its own keeps an abort in this side pass from reaching the caller's progress
    // record and ending the plug-in's read.
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxDecodeArgs args{Stream, nullptr, Params, progress, true};
    DecodeCameraRawStream(args);
  } else {
    Stream.SetPosition(at);
    LoadRawEXIFAndImages(Stream, Params);
    // The TIFF reader keeps the Exif resolutions in dots per inch whatever the
    // file's unit: converting centimetres again would give 2.54 times the density.
    Params.SetDpiX(TruncatedDpi(Params.EXIF_XResolution(), 1.0));
    Params.SetDpiY(TruncatedDpi(Params.EXIF_YResolution(), 1.0));
  }
  Stream.SetPosition(0);
  // The TIFF parameters are read into a separate object because only the IPTC part is wanted; the
  // rest must not overwrite what Params already holds.
  TImageIO tiff;
  ParamsFromStreamFormat(tiff, Stream, pxftTIFF);
  Params.IPTC_Info().Assign(&tiff.Params().IPTC_Info());
  Stream.SetPosition(0);
}

// Bits per sample and samples of pixel codes 1 to 8.
void SetSampleLayout(TImageParams& Params, int32_t code) {
  // Codes outside 1 to 8, such as that of an encoded image, leave the record's values alone. A
  // 48-bit RGB code gives 48 / 3 = 16 bits in 3 samples.
  if (code < 1 || code > 8) return;
  const auto f = raster::TPxPixelFormat(code);
  const int32_t samples = raster::PxChannelCount(f);
  Params.SetBitsPerSample(raster::PxBitCount(f) / samples);
  Params.SetSamplesPerPixel(samples);
}

// A view of the plug-in's answer: Pixels belongs to the plug-in, so it is used only before
// PXP_Finalize.
struct TPluginImage {
  int32_t Width = 0, Height = 0, Code = 0;
  const uint8_t* Pixels = nullptr;
};

// Its own inverse, so reading and writing share it. The 64-bit counter keeps 3 * x from
// overflowing on wide rows.
void SwapRedBlue(uint8_t* row, int32_t width) {
  for (int64_t x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
}

// Bytes 12 34 become 34 12; an odd last byte would stay where it is.
void SwapSampleBytes(uint8_t* row, int64_t bytes) {
  for (int64_t i = 0; i + 1 < bytes; i += 2) std::swap(row[i], row[i + 1]);
}

// Copies the packed rows into the raster: directly (red and blue exchanged for
// 24-bit rows, the bytes of 16-bit samples for 48-bit rows), or through a
// raster of the plug-in's format converted to 24 bits.
bool CopyPixels(const TPluginImage& image, raster::TPxBitmap& Bitmap, bool native) {
  const auto format = raster::TPxPixelFormat(image.Code);
  // Native mode keeps whatever format the plug-in delivers. Otherwise only 1-bit grey and 24-bit
  // RGB go straight into Bitmap, and the other formats pass through converted.
  const bool direct = native || format == raster::px1g || format == raster::px24RGB;
  raster::TPxBitmap converted;
  raster::TPxBitmap& dest = direct ? Bitmap : converted;
  if (!dest.Allocate(image.Width, image.Height, format)) return false;
  // Rows from the plug-in follow each other without padding, rounded up to whole bytes: 10 pixels
  // of 1 bit take (10 + 7) / 8 = 2 bytes, 5 pixels of 24 bits take 15. The raster's rows are
  // addressed by GetScanline instead, so their spacing need not match.
  const int64_t rowBytes = (int64_t(image.Width) * raster::PxBitCount(format) + 7) / 8;
  for (int32_t y = 0; y < image.Height; ++y) {
    uint8_t* row = dest.GetScanline(y);
    std::memcpy(row, image.Pixels + rowBytes * y, size_t(rowBytes));
    if (direct && format == raster::px24RGB) SwapRedBlue(row, image.Width);
    if (direct && format == raster::px48RGB) SwapSampleBytes(row, rowBytes);
  }
  dest.ReleaseScanline();
  if (direct) return true;
  if (!Bitmap.Allocate(image.Width, image.Height, raster::px24RGB)) return false;
  raster::CopyAndConvertFormat(Bitmap, converted);
  return true;
}

// An encoded image handed over by the plug-in, decoded by content; only the
// facts of the image itself reach the record (its metadata and type stay).
bool DecodeEmbedded(const uint8_t* data, int32_t length, raster::TPxBitmap& Bitmap, TImageParams& Params) {
  // The length comes from the plug-in and is checked before a stream is laid over the data.
  if (length <= 0 || !raster::PxBlobWithinLimits(length)) return false;
  raster::TPxMemStream stream(data, length);
  TImageIO embedded(&Bitmap);
  embedded.SetNativePixelFormat(Params.IsNativePixelFormat());
  // Detection starts afresh on the embedded bytes and may lead back to this very format, which
  // re-enters its recursive Lock on the same thread.
  embedded.LoadFromStream(stream);
  if (embedded.Aborting() || Bitmap.IsEmpty()) return false;
  const TImageParams& facts = embedded.Params();
  Params.SetWidth(facts.Width());
  Params.SetHeight(facts.Height());
  Params.SetOriginalWidth(facts.OriginalWidth());
  Params.SetOriginalHeight(facts.OriginalHeight());
  Params.SetBitsPerSample(facts.BitsPerSample());
  Params.SetSamplesPerPixel(facts.SamplesPerPixel());
  Params.SetDpiX(facts.DpiX());
  Params.SetDpiY(facts.DpiY());
  return true;
}

// Steps after PXP_ExecuteRead: the facts, then the pixels unless header-only.
void TakeImage(const TCallSequence& seq, raster::TPxBitmap* Bitmap, TImageParams& Params,
               codecs::TProgressRec& Progress, bool HeaderOnly) {
  // Negative sizes become 0. The facts and the pixel pointer are fetched while the sequence is
  // open, since the handle is gone after PXP_Finalize.
  TPluginImage image{std::max(0, seq.Int(PXP_INFO_WIDTH)), std::max(0, seq.Int(PXP_INFO_HEIGHT)),
                     seq.Int(PXP_INFO_PIXELCODE), static_cast<const uint8_t*>(seq.Info(PXP_INFO_PIXELS))};
  Params.SetWidth(image.Width);
  Params.SetHeight(image.Height);
  // Null means that no full size was given, and the delivered size then counts as the original one
  // too.
  if (const void* full = seq.Info(PXP_INFO_FULLWIDTH)) {
    Params.SetOriginalWidth(std::max(0, PluginInt(full)));
    Params.SetOriginalHeight(std::max(0, seq.Int(PXP_INFO_FULLHEIGHT)));
  } else {
    Params.SetOriginalWidth(image.Width);
    Params.SetOriginalHeight(image.Height);
  }
  SetSampleLayout(Params, image.Code);
  Params.FreeColorMap();
  if (HeaderOnly) return;
  if (Bitmap == nullptr || image.Pixels == nullptr) return Progress.Abort();
  if (image.Code == PXP_PIXEL_ENCODED) {
    // The encoded case ends here, so the plug-in's size checks and the orientation step below are
    // not applied to it.
    if (!DecodeEmbedded(image.Pixels, seq.Int(PXP_INFO_ENCODEDLENGTH), *Bitmap, Params)) Progress.Abort();
    return;
  }
  // The code is checked before CopyPixels casts it to a pixel format, and the size before anything
  // is allocated from it.
  if (image.Code < PXP_PIXEL_1G || image.Code > PXP_PIXEL_48RGB ||
      !raster::PxWithinDecodeLimits(image.Width, image.Height) ||
      !CopyPixels(image, *Bitmap, Params.IsNativePixelFormat()))
    return Progress.Abort();
  if (Params.EXIF_HasEXIFData() && Params.EnableAdjustOrientation()) {
    raster::ApplyOrientation(*Bitmap, Params.EXIF_Orientation());
    // The pixels are now upright; resetting the value to 1 keeps a later user of the record from
    // turning them a second time.
    Params.SetEXIF_Orientation(1);
  }
}

void ReadThroughPlugin(const TPxIOPlugin& plugin, raster::TPxStream& Stream, raster::TPxBitmap* Bitmap,
                       TImageParams& Params, codecs::TProgressRec& Progress, bool HeaderOnly) {
  // Declared outside the block so that a kept error is still there once the sequence has ended.
  TPluginCall call{Progress.fOnProgress, Progress.Sender, nullptr, &Params, nullptr};
  {
    // Declared before seq and therefore destroyed after it: PXP_Finalize may still call back into
    // the stream.
    raster::TPxBufferedReadStream input(Stream, kReadBufferSize, kPxUseRelativePosition);
    call.Stream = &input;
    TCallSequence seq(plugin, call);
    if (seq.Int(PXP_INFO_TIFFEXIF) != 0) ReadTiffExif(input, Params);
    // The second argument is -1 for a header read and 0 for the full image.
    seq.Exports().ExecuteRead(seq.Handle(), HeaderOnly ? -1 : 0);
    // After a callback error the plug-in's answer rests on incomplete input, so it is not looked
    // at.
    if (!call.Error) TakeImage(seq, Bitmap, Params, Progress, HeaderOnly);
  }
  if (call.Error) std::rethrow_exception(call.Error);
}

// Compares file names only, so the folder does not matter and "rawlib.dll" counts as well.
bool IsRawLib(const TPxIOPlugin& plugin) { return LibraryFileName(plugin.DLLFileName) == kRawLibName; }

// A thumbnail request: the Exif thumbnail of a header read, else rawlib's
// embedded preview, else true (an ordinary read follows from the start).
bool ReadThumbnail(const TPxIOPlugin& plugin, raster::TPxStream& Stream, raster::TPxBitmap& Bitmap,
                   TImageParams& Params, codecs::TProgressRec& Progress) {
  // Puts the request flag back on each way out, errors included; it is off meanwhile so that the
  // inner reads run as ordinary ones.
  struct TThumbnailFlag {
    TImageParams& p;
    ~TThumbnailFlag() { p.SetGetThumbnail(true); }
  } restoreFlag{Params};
  // Drops a thumbnail left from an earlier read, so one found below must come from this header
  // read.
  Params.SetEXIF_Bitmap(nullptr);
  Params.SetGetThumbnail(false);
  const int64_t start = Stream.Position();
  ReadThroughPlugin(plugin, Stream, &Bitmap, Params, Progress, true);
  if (const raster::TPxBitmap* thumbnail = Params.EXIF_Bitmap(); thumbnail && !thumbnail->IsEmpty()) {
    Bitmap.Assign(*Params.EXIF_Bitmap());
    return false;
  }
  if (IsRawLib(plugin)) {
    struct TExtraParams {
      TImageParams& p;
      std::string kept;
      ~TExtraParams() { p.SetRAW_ExtraParams(kept); }
    } restoreExtra{Params, Params.RAW_ExtraParams()};
    Params.SetRAW_ExtraParams("-e");
    // The header read has moved the stream, so the second read goes back to where the first began.
    Stream.SetPosition(start);
    ReadThroughPlugin(plugin, Stream, &Bitmap, Params, Progress, false);
    // An abort here means that the preview did not come out; true then makes ReadHere clear the
    // flag and read the whole image.
    if (!Progress.IsAborting()) return false;
  }
  return true;
}

}  // namespace

std::string PXPLibraryPath(std::string_view FileName) {
  std::string name(FileName);
  const std::string lower = AsciiLower(name);
  // The test ignores case but the rest of the name keeps its own: "Foo.DLL" becomes "Foo.so" in
  // the program folder. A bare ".dll" has only 4 characters and stays unchanged.
  if (lower.size() > 4 && lower.ends_with(".dll")) name.replace(name.size() - 4, 4, ".so");
  if (name.find('/') == std::string::npos) name = platform::ProgramFolder() + name;
  return name;
}

bool IsPXPPluginLoaded(std::string_view FileName) {
  const std::string name = LibraryFileName(FileName);
  std::lock_guard lock(gPluginsLock);
  return std::any_of(gPlugins.begin(), gPlugins.end(),
                     [&](const auto& p) { return LibraryFileName(p->DLLFileName) == name; });
}

int32_t RegisterPXPPlugin(std::string_view FileName) {
  // The match is by file name, so a library of the same name in another folder is refused too.
  if (FileName.empty() || IsPXPPluginLoaded(FileName)) return 0;
  const std::string path = PXPLibraryPath(FileName);
  int32_t result = 0;
  for (int32_t n = 0; n < kMaxPluginFormats; ++n) {
    std::unique_ptr<TPxIOPlugin> record = LoadPlugin(path);
    // A failed load ends the loop, but formats registered in earlier rounds stay and result keeps
    // the last of them.
    if (!record) break;
    const TPxpExports& e = record->Exports;
    // These questions are put without PXP_SetCallBacks, so nothing here gives the plug-in a stream
    // or a record.
    void* handle = e.Initialize(n);
    const int32_t count = PluginInt(e.GetInfo(handle, PXP_INFO_FORMATCOUNT));
    auto entry = std::make_unique<TPxFileFormatInfo>();
    entry->FullName = PluginText(e.GetInfo(handle, PXP_INFO_NAME), kMaxPluginName);
    entry->Extensions = RegistryExtensions(PluginText(e.GetInfo(handle, PXP_INFO_EXTENSIONS), kMaxPluginName));
    record->Capability = PluginInt(e.GetInfo(handle, PXP_INFO_CAPABILITY));
    e.Finalize(handle);
    record->DLLFileName = std::string(FileName);
    record->PluginFormat = n;
    if ((record->Capability & PXP_CAP_READ) != 0) {
      entry->ReadFunction = PXPReadImageStream;
      entry->TryFunction = PXPTryImageStream;
    }
    if ((record->Capability & PXP_CAP_WRITE) != 0) entry->WriteFunction = PXPWriteImageStream;
    if ((record->Capability & PXP_CAP_THREADSAFE) == 0) record->Lock = std::make_unique<std::recursive_mutex>();
    {
      std::lock_guard lock(gPluginsLock);
      // With two plug-in formats present the next gets the first number plus 2. Taking the number
      // and adding the record under one lock keeps the numbers distinct.
      record->FileType = kPxFirstPluginFileType + int32_t(gPlugins.size());
      entry->FileType = record->FileType;
      result = record->FileType;
      gPlugins.push_back(std::move(record));
    }
    // Comes after the record is in gPlugins, so FindPlugin succeeds as soon as the registry can
    // call the functions.
    RegisterFileFormat(std::move(entry));
    // With a count of 3 the rounds are n = 0, 1 and 2. A count of 0 or no answer still registers
    // one format.
    if (n + 1 >= count) break;
  }
  return result;
}

TPxPluginInfo PXPPluginByFileType(int32_t FileType) {
  const TPxIOPlugin* p = FindPlugin(FileType);
  if (p == nullptr) return {};
  // Answers copies, so the result stays usable after the plug-ins are unloaded.
  return {true, p->FileType, p->Capability, p->PluginFormat, p->Lock != nullptr, p->DLLFileName};
}

namespace {

void ReadHere(const TPxIOPlugin& Plugin, raster::TPxStream& Stream, raster::TPxBitmap* Bitmap, TImageParams& Params,
              codecs::TProgressRec& Progress, bool HeaderOnly) {
  const TPxIOPlugin* plugin = &Plugin;
  // A header read, or one without a raster, skips the thumbnail search even when the record asks
  // for a thumbnail.
  if (Params.GetThumbnail() && !HeaderOnly && Bitmap != nullptr) {
    if (!ReadThumbnail(*plugin, Stream, *Bitmap, Params, Progress)) return;
    // Nothing smaller was found: the whole image from the start, the failed preview forgotten.
    Stream.SetPosition(0);
    if (Progress.Aborting) Progress.Aborting->store(false);
  }
  ReadThroughPlugin(*plugin, Stream, Bitmap, Params, Progress, HeaderOnly);
}

bool TryHere(const TPxIOPlugin& Plugin, raster::TPxStream& Stream) {
  // Params stays null, so the parameter callbacks do nothing during a test, and no progress is
  // reported.
  TPluginCall call;
  call.Stream = &Stream;
  bool found = false;
  {
    TCallSequence seq(Plugin, call);
    found = seq.Exports().ExecuteTry(seq.Handle()) != 0;
  }
  if (call.Error) std::rethrow_exception(call.Error);
  return found;
}

}  // namespace

// A format that does not declare itself thread-safe is not trusted to be safe either: its
// reads and tests run apart (PxIsolatedDecode.h).
void PXPReadImageStream(raster::TPxStream& Stream, raster::TPxBitmap* Bitmap, TImageParams& Params,
                        codecs::TProgressRec& Progress, bool HeaderOnly) {
  const TPxIOPlugin* plugin = FindPlugin(Params.FileType());
  if (plugin == nullptr) return;
  if (plugin->Lock == nullptr) return ReadHere(*plugin, Stream, Bitmap, Params, Progress, HeaderOnly);
  // The sixth argument is true only when pixels are wanted, that is for a full read with a raster.
  // The work passed along runs the same ReadHere as the direct path.
  DecodeApart(kDecoderName, Stream, Bitmap, Params, Progress, !HeaderOnly && Bitmap != nullptr,
              [plugin, HeaderOnly](raster::TPxStream& s, raster::TPxBitmap* b, TImageParams& p,
                                   codecs::TProgressRec& pr) { ReadHere(*plugin, s, b, p, pr, HeaderOnly); });
}

bool PXPTryImageStream(raster::TPxStream& Stream, int32_t FileType) {
  const TPxIOPlugin* plugin = FindPlugin(FileType);
  if (plugin == nullptr) return false;
  if (plugin->Lock == nullptr) return TryHere(*plugin, Stream);
  return ProbeApart(kDecoderName, Stream, [plugin](raster::TPxStream& s) { return TryHere(*plugin, s); });
}

void PXPWriteImageStream(raster::TPxStream& Stream, raster::TPxBitmap* Bitmap, TImageParams& Params,
                         codecs::TProgressRec& Progress) {
  const TPxIOPlugin* plugin = FindPlugin(Params.FileType());
  if (plugin == nullptr) return;
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return Progress.Abort();
  int32_t code = int32_t(Bitmap->PixelFormat());
  // The raster's format number is handed over as the pixel code, so formats outside this range
  // cannot be written.
  if (code < PXP_PIXEL_1G || code > PXP_PIXEL_48RGB) return Progress.Abort();
  int32_t width = Bitmap->Width(), height = Bitmap->Height();
  const int64_t rowBytes = (int64_t(width) * Bitmap->BitCount() + 7) / 8;
  // The packed buffer, like width, height and code, is passed by address and lives outside the
  // block below, so it is still valid during PXP_Finalize.
  std::vector<uint8_t> pixels(size_t(rowBytes * height));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels.data() + rowBytes * y;
    std::memcpy(row, Bitmap->GetScanline(y), size_t(rowBytes));
    // Works on the copied row, which leaves the caller's raster unchanged.
    if (Bitmap->PixelFormat() == raster::px24RGB) SwapRedBlue(row, width);
  }
  Bitmap->ReleaseScanline();
  TPluginCall call{Progress.fOnProgress, Progress.Sender, &Stream, &Params, nullptr};
  {
    // The write runs here directly, under the format's Lock when it has one.
    TCallSequence seq(*plugin, call);
    const TPxpExports& e = seq.Exports();
    e.SetInfo(seq.Handle(), PXP_INFO_WIDTH, &width);
    e.SetInfo(seq.Handle(), PXP_INFO_HEIGHT, &height);
    e.SetInfo(seq.Handle(), PXP_INFO_PIXELCODE, &code);
    e.SetInfo(seq.Handle(), PXP_INFO_PIXELS, pixels.data());
    // The size, the code and the pixels must all be set before this call, which sends its output
    // through OnWrite to Stream.
    e.ExecuteWrite(seq.Handle());
  }
  if (call.Error) std::rethrow_exception(call.Error);
}

void UnloadPXPPlugins() {
  std::vector<std::unique_ptr<TPxIOPlugin>> plugins;
  {
    std::lock_guard lock(gPluginsLock);
    // Once swapped out, the records can no longer be found by new calls, and unregistering runs
    // without holding gPluginsLock. The libraries close when the local vector goes at the end,
    // after their registry entries were removed.
    plugins.swap(gPlugins);
  }
  for (const auto& p : plugins) UnregisterFileFormat(p->FileType);
}

bool UseRawLibPlugin(const std::string& Folder) {
  std::string path = Folder;
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += kRawLibName;
  std::error_code error;
  // The error_code form answers false for a missing folder instead of throwing.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  if (IsPXPPluginLoaded(path)) return true;
  if (RegisterPXPPlugin(path) == 0) return false;
  // Done only after the plug-in has registered, so a library that does not load leaves the
  // built-in entry in place.
  UnregisterFileFormat(pxftRAW);
  return true;
}

}  // namespace imageio
