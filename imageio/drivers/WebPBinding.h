// The WebP binding: the WebP library loaded at run time (beside the program, else the
// system's), and whole-stream decoding into and encoding from a 24-bit raster through it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace imageio {

// The library beside the program, then the system's library of the same interface.
inline constexpr std::string_view kLibWebPName = "libwebp.so";
inline constexpr std::string_view kSystemLibWebPName = "libwebp.so.7";
// The largest width or height a WebP image can have.
inline constexpr int32_t kWebPMaxSide = 16383;

// The one line the binding reports to the application log (a warning): the program points
// this at its log; without it the lines go nowhere. Set before LoadLibWebP.
using TWebPLogHook = void (*)(std::string_view text);
void SetWebPLogHook(TWebPLogHook hook);
// The message box of a library that lacks a function (text, caption): the program shows
// it to the user; without a hook nothing is shown. Set before LoadLibWebP.
using TWebPMessageHook = void (*)(std::string_view text, std::string_view caption);
void SetWebPMessageHook(TWebPMessageHook hook);

// Module start-up: loads "libwebp.so" from the program's folder when it is there, else
// "libwebp.so.7" from the system, and binds its functions. Missing library or function:
// WebP stays unavailable and the reason is logged (a missing function is also shown in
// one message box, naming it and the library). True when WebP is available.
bool LoadLibWebP();
// The same over the given candidates, in order: a name with a "/" is loaded only when that
// file exists, a bare name through the system's library search.
bool LoadLibWebPFrom(std::span<const std::string> candidates);
// Module shut-down: frees the library.
void UnloadLibWebP();
bool LibWebPAvailable();
// The address of an exported function of the loaded library, or nullptr. After a failed
// lookup every later one answers nullptr until the next load.
void* GetLibWebPProc(const char* name);

// Whether the bytes open as a WebP file does: a RIFF container of form type "WEBP".
bool HasWebPSignature(std::span<const uint8_t> head);

// Decodes the whole stream (from position 0, whatever its position) into a px24RGB raster,
// replacing its image; a picture with a pixel that is not fully opaque gets its alpha plane. False, the raster unchanged, when WebP is unavailable, the stream
// exceeds the decode limits or does not hold a WebP image the library decodes.
bool DecodeWebPStream(raster::TPxBitmap* bitmap, raster::TPxStream* stream);

// Encodes the raster (any format, converted on a copy: the raster is left as it is) at the
// quality (0 to 100) and writes the WebP data at the stream's position. Nothing is written,
// and the reason is logged, when the raster is larger than WebP allows, has transparent
// pixels that WebP output would lose, or the library fails. True when data was written.
bool EncodeWebPStream(raster::TPxBitmap* bitmap, raster::TPxStream* stream, int quality);

}  // namespace imageio
