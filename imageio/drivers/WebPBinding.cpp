// The WebP library bound at run time with dlopen: the module's load and unload, and the
// decoding and encoding of whole streams through its blue-green-red entry points.
#include "imageio/drivers/WebPBinding.h"

#include <dlfcn.h>
#include <unistd.h>
// Only the encoder's records and constants are taken from the header: every function is
// called through the addresses bound from the loaded library.
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/UserFolders.h"
#include "raster/core/PxAccessScope.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxRasterThreads.h"
#include "raster/core/PxReadCancel.h"

namespace imageio {
namespace {

using raster::TPxBitmap;

// The library's functions as it documents them.
using TWebPDecodeFunc = uint8_t* (*)(const uint8_t* data, size_t size, int* width, int* height);
using TWebPEncodeFunc = size_t (*)(const uint8_t* pixels, int width, int height, int stride, float quality,
                                   uint8_t** output);
using TWebPGetInfoFunc = int (*)(const uint8_t* data, size_t size, int* width, int* height);
using TWebPFreeFunc = void (*)(void* pointer);

// Bound in this order; a load binds all or none. Only the blue-green-red-alpha decoder, the
// blue-green-red encoder, the header query and the release of the library's buffers are called.
enum TWebPProc { wpDecodeRGB, wpEncodeRGB, wpDecodeBGR, wpEncodeBGR, wpDecodeBGRA, wpEncodeBGRA, wpGetInfo, wpFree };
constexpr const char* kProcNames[] = {"WebPDecodeRGB",  "WebPEncodeRGB",  "WebPDecodeBGR", "WebPEncodeBGR",
                                      "WebPDecodeBGRA", "WebPEncodeBGRA", "WebPGetInfo",   "WebPFree"};
constexpr size_t kProcCount = std::size(kProcNames);

// The encoder with settings of its own, bound when the library has all of it; without it
// the blue-green-red encoder above encodes with the library's defaults.
using TConfigInitFunc = int (*)(WebPConfig* config, WebPPreset preset, float quality, int version);
using TValidateConfigFunc = int (*)(const WebPConfig* config);
using TPictureInitFunc = int (*)(WebPPicture* picture, int version);
using TPictureImportFunc = int (*)(WebPPicture* picture, const uint8_t* pixels, int stride);
using TEncodeFunc = int (*)(const WebPConfig* config, WebPPicture* picture);
using TPictureFreeFunc = void (*)(WebPPicture* picture);
using TWriterInitFunc = void (*)(WebPMemoryWriter* writer);
using TWriterClearFunc = void (*)(WebPMemoryWriter* writer);
enum TWebPEncoderProc { epConfigInit, epValidate, epPictureInit, epImportBGR, epEncode, epPictureFree, epWriterInit,
                        epWrite, epWriterClear };
constexpr const char* kEncoderProcNames[] = {"WebPConfigInitInternal", "WebPValidateConfig", "WebPPictureInitInternal",
                                             "WebPPictureImportBGR",   "WebPEncode",         "WebPPictureFree",
                                             "WebPMemoryWriterInit",   "WebPMemoryWrite",    "WebPMemoryWriterClear"};
constexpr size_t kEncoderProcCount = std::size(kEncoderProcNames);

// The encoder's effort (0 fastest to 6 slowest). On photographs with fine detail and grain
// effort 1 gives files a sixth larger than the library's default effort 4 at the same quality;
// 2 comes within a few per cent of 4's size for about a tenth more time than 1.
constexpr int kWebPMethod = 2;

// Written only by load and unload (start-up and shut-down); read by any thread afterwards.
struct TLibWebP {
  std::string Path;
  void* Handle = nullptr;
  bool BindFailed = false;
  void* Procs[kProcCount] = {};
  void* EncoderProcs[kEncoderProcCount] = {};  // all bound, or none
};
TLibWebP gLib;
std::atomic<bool> gAvailable{false};
std::atomic<TWebPLogHook> gLogHook{nullptr};
std::atomic<TWebPMessageHook> gMessageHook{nullptr};

void Log(const std::string& text) {
  if (TWebPLogHook hook = gLogHook.load()) hook(text);
}

std::string SizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

template <class TFunc>
TFunc Proc(TWebPProc proc) {
  return reinterpret_cast<TFunc>(gLib.Procs[proc]);
}
template <class TFunc>
TFunc Proc(TWebPEncoderProc proc) {
  return reinterpret_cast<TFunc>(gLib.EncoderProcs[proc]);
}

// The encoder's functions, when the library exports every one; a library without them is
// still used through the simple encoder, so nothing is reported.
void BindEncoder() {
  for (size_t i = 0; i < kEncoderProcCount; ++i) {
    gLib.EncoderProcs[i] = ::dlsym(gLib.Handle, kEncoderProcNames[i]);
    if (gLib.EncoderProcs[i] == nullptr) {
      std::fill(std::begin(gLib.EncoderProcs), std::end(gLib.EncoderProcs), nullptr);
      return;
    }
  }
}

// Frees a buffer the library handed out.
struct TWebPFree {
  void operator()(uint8_t* p) const {
    if (p) Proc<TWebPFreeFunc>(wpFree)(p);
  }
};
using TWebPBuffer = std::unique_ptr<uint8_t, TWebPFree>;

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The whole stream in memory, from position 0; empty when it is empty or over the limits.
std::vector<uint8_t> ReadWholeStream(raster::TPxStream& stream) {
  const int64_t size = stream.Size();
  if (size <= 0) return {};
  if (!raster::PxBlobWithinLimits(size)) {
    Log("Unable to read WebP: " + std::to_string(size) + " bytes exceed the decode limits");
    return {};
  }
  std::vector<uint8_t> data;
  stream.Seek(0, raster::TSeekOrigin::soBeginning);
  raster::PxReadStreamInto(stream, data, size);
  return data;
}

// Blue, green, red and alpha bytes into the raster's colour, and into its alpha plane when
// a pixel is not fully opaque.
bool CopyIntoRaster(TPxBitmap& bitmap, const uint8_t* pixels, int width, int height) {
  const size_t rowBytes = size_t(width) * 4;
  const size_t count = rowBytes * size_t(height);
  bool transparent = false;
  for (size_t i = 3; i < count && !transparent; i += 4) transparent = pixels[i] != 255;
  bitmap.FreeImage(true);
  if (!bitmap.Allocate(width, height, raster::px24RGB)) return false;
  {
    raster::TPxAccessScope writeOnly(bitmap, raster::TPxDataAccess::pxdWrite);
    for (int y = 0; y < height; ++y) {
      const uint8_t* from = pixels + rowBytes * size_t(y);
      uint8_t* to = bitmap.GetScanline(y);
      for (int x = 0; x < width; ++x) std::memcpy(to + 3 * x, from + 4 * x, 3);
    }
    bitmap.ReleaseScanline();
  }
  if (!transparent) return true;
  TPxBitmap* plane = bitmap.AlphaChannel();
  if (!plane || plane->IsEmpty()) return false;
  plane->SetFull(false);
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = pixels + rowBytes * size_t(y);
    uint8_t* to = plane->GetScanline(y);
    for (int x = 0; x < width; ++x) to[x] = from[4 * x + 3];
  }
  plane->ReleaseScanline();
  return true;
}

// Whether the raster's alpha plane holds a pixel that is not fully opaque.
bool HasTransparency(TPxBitmap& bitmap) {
  if (!bitmap.HasAlphaChannel()) return false;
  TPxBitmap* alpha = bitmap.AlphaChannel();
  if (!alpha || alpha->IsEmpty()) return false;
  const int32_t width = std::min(alpha->Width(), bitmap.Width());
  bool transparent = false;
  for (int32_t y = 0; y < alpha->Height() && !transparent; ++y) {
    const uint8_t* row = alpha->GetScanline(y);
    transparent = row && std::any_of(row, row + width, [](uint8_t a) { return a != 255; });
  }
  alpha->ReleaseScanline();
  return transparent;
}

// The raster's pixels as blue-green-red rows from the top, read forward with Stride: the
// raster's own memory when it is stored that way, else a copy (converted to 24 bits).
struct TTopDownPixels {
  const uint8_t* Data = nullptr;
  int Stride = 0;
  std::vector<uint8_t> Copy;
};

bool CopyRowsTopDown(TPxBitmap& source, TTopDownPixels& pixels) {
  const size_t rowBytes = size_t(source.Width()) * 3;
  pixels.Copy.resize(rowBytes * size_t(source.Height()));
  for (int32_t y = 0; y < source.Height(); ++y) {
    const uint8_t* row = source.GetScanline(y);
    if (!row) return false;
    std::memcpy(pixels.Copy.data() + rowBytes * size_t(y), row, rowBytes);
  }
  source.ReleaseScanline();
  pixels.Data = pixels.Copy.data();
  pixels.Stride = int(rowBytes);
  return true;
}

bool TopDownPixels(TPxBitmap& bitmap, TTopDownPixels& pixels) {
  if (bitmap.PixelFormat() != raster::px24RGB) {
    TPxBitmap converted(bitmap);
    raster::ConvertPixelFormat(converted, raster::px24RGB);
    return converted.PixelFormat() == raster::px24RGB && !converted.IsEmpty() && CopyRowsTopDown(converted, pixels);
  }
  const uint8_t* top = bitmap.GetScanline(0);
  const bool forward = bitmap.Memory() && top &&
                       (bitmap.Height() == 1 || bitmap.GetScanline(1) == top + bitmap.RowLen());
  if (!forward) return CopyRowsTopDown(bitmap, pixels);
  pixels.Data = top;
  pixels.Stride = bitmap.RowLen();
  return true;
}

// Why a raster cannot be written as WebP; empty when it can.
std::string EncodeRefusal(TPxBitmap& bitmap) {
  if (bitmap.Width() > kWebPMaxSide || bitmap.Height() > kWebPMaxSide)
    return SizeText(bitmap.Width(), bitmap.Height()) + ", WebP allows at most " + std::to_string(kWebPMaxSide) +
           " on each side";
  if (HasTransparency(bitmap)) return "the image has transparent pixels, which would be lost";
  return {};
}

// A picture and a memory writer of the library, released by the destructor.
class TWebPEncoding {
 public:
  TWebPEncoding() {
    fReady = Proc<TPictureInitFunc>(epPictureInit)(&fPicture, WEBP_ENCODER_ABI_VERSION) != 0;
    Proc<TWriterInitFunc>(epWriterInit)(&fWriter);
  }
  ~TWebPEncoding() {
    if (fReady) Proc<TPictureFreeFunc>(epPictureFree)(&fPicture);
    Proc<TWriterClearFunc>(epWriterClear)(&fWriter);
  }
  TWebPEncoding(const TWebPEncoding&) = delete;
  TWebPEncoding& operator=(const TWebPEncoding&) = delete;

  // Encodes with the effort above, on two threads where the encoding may use more than
  // one; false when the library's version or the settings are refused or encoding fails.
  bool Encode(const TTopDownPixels& pixels, int width, int height, int quality) {
    WebPConfig config;
    if (!fReady ||
        !Proc<TConfigInitFunc>(epConfigInit)(&config, WEBP_PRESET_DEFAULT, float(quality), WEBP_ENCODER_ABI_VERSION))
      return false;
    config.method = kWebPMethod;
    config.thread_level = raster::EncodeThreads() > 1 ? 1 : 0;
    if (!Proc<TValidateConfigFunc>(epValidate)(&config)) return false;
    fPicture.width = width;
    fPicture.height = height;
    fPicture.writer = Proc<WebPWriterFunction>(epWrite);
    fPicture.custom_ptr = &fWriter;
    return Proc<TPictureImportFunc>(epImportBGR)(&fPicture, pixels.Data, pixels.Stride) != 0 &&
           Proc<TEncodeFunc>(epEncode)(&config, &fPicture) != 0 && fWriter.size > 0;
  }
  std::span<const uint8_t> Output() const { return {fWriter.mem, fWriter.size}; }

 private:
  WebPPicture fPicture{};
  WebPMemoryWriter fWriter{};
  bool fReady = false;
};

}  // namespace

void SetWebPLogHook(TWebPLogHook hook) { gLogHook = hook; }
void SetWebPMessageHook(TWebPMessageHook hook) { gMessageHook = hook; }

bool LibWebPAvailable() { return gAvailable; }

void* GetLibWebPProc(const char* name) {
  if (!gLib.Handle || gLib.BindFailed) return nullptr;
  void* proc = ::dlsym(gLib.Handle, name);
  if (!proc) {
    const std::string text = "Unable to import function " + std::string(name) + " in \"" + gLib.Path + "\"!";
    Log(text);
    if (TWebPMessageHook hook = gMessageHook.load()) hook(text, "Error");
    gLib.BindFailed = true;
  }
  return proc;
}

bool LoadLibWebPFrom(std::span<const std::string> candidates) {
  UnloadLibWebP();
  for (const std::string& candidate : candidates) {
    if (candidate.find('/') != std::string::npos && !FileExists(candidate)) continue;
    if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      gLib.Handle = handle;
      gLib.Path = candidate;
      break;
    }
  }
  gLib.BindFailed = false;
  if (!gLib.Handle) {
    Log(std::string(kLibWebPName) + " not loaded");
    return false;
  }
  for (size_t i = 0; i < kProcCount && !gLib.BindFailed; ++i) gLib.Procs[i] = GetLibWebPProc(kProcNames[i]);
  if (gLib.BindFailed) {
    UnloadLibWebP();
    return false;
  }
  BindEncoder();
  gAvailable = true;
  return true;
}

bool LoadLibWebP() {
  const std::string candidates[] = {platform::ProgramFolder() + std::string(kLibWebPName),
                                    std::string(kSystemLibWebPName)};
  return LoadLibWebPFrom(candidates);
}

void UnloadLibWebP() {
  gAvailable = false;
  if (gLib.Handle) ::dlclose(gLib.Handle);
  gLib = TLibWebP();
}

bool HasWebPSignature(std::span<const uint8_t> head) {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

bool DecodeWebPStream(TPxBitmap* bitmap, raster::TPxStream* stream) {
  if (!gAvailable || !bitmap || !stream) return false;
  try {
    const std::vector<uint8_t> data = ReadWholeStream(*stream);
    int width = 0, height = 0;
    if (data.empty() || !Proc<TWebPGetInfoFunc>(wpGetInfo)(data.data(), data.size(), &width, &height)) return false;
    if (!raster::PxWithinDecodeLimits(width, height)) {
      Log("Unable to read WebP: " + SizeText(width, height) + " exceed the decode limits");
      return false;
    }
    TWebPBuffer pixels(Proc<TWebPDecodeFunc>(wpDecodeBGRA)(data.data(), data.size(), &width, &height));
    if (!pixels || width <= 0 || height <= 0) return false;
    return CopyIntoRaster(*bitmap, pixels.get(), width, height);
  } catch (const std::exception&) {
    return false;
  }
}

bool EncodeWebPStream(TPxBitmap* bitmap, raster::TPxStream* stream, int quality) {
  if (!gAvailable || !bitmap || !stream || bitmap->Width() <= 0 || bitmap->IsEmpty()) return false;
  try {
    if (std::string refusal = EncodeRefusal(*bitmap); !refusal.empty()) {
      Log("Unable to write WebP: " + refusal);
      return false;
    }
    TTopDownPixels pixels;
    if (!TopDownPixels(*bitmap, pixels)) {
      Log("Unable to write WebP: the image cannot be converted to 24 bits");
      return false;
    }
    quality = std::clamp(quality, 0, 100);
    if (gLib.EncoderProcs[0] != nullptr) {
      TWebPEncoding encoding;
      if (encoding.Encode(pixels, bitmap->Width(), bitmap->Height(), quality)) {
        stream->WriteBuffer(encoding.Output().data(), int64_t(encoding.Output().size()));
        return true;
      }
    }
    uint8_t* output = nullptr;
    const size_t size = Proc<TWebPEncodeFunc>(wpEncodeBGR)(pixels.Data, bitmap->Width(), bitmap->Height(),
                                                           pixels.Stride, float(quality), &output);
    TWebPBuffer encoded(output);
    if (size == 0 || !encoded) {
      Log("Unable to write WebP: the encoder failed");
      return false;
    }
    stream->WriteBuffer(encoded.get(), int64_t(size));
    return true;
  } catch (const std::exception& e) {
    Log("Unable to write WebP: " + std::string(e.what()));
    return false;
  }
}

}  // namespace imageio
