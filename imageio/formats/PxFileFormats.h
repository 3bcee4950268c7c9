// The process-wide format registry: one entry per readable or writable file
// type, looked up by file-type number or by file-name extension.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/formats/CodecEntryPoints.h"

namespace imageio {

// File-type numbers. They are part of the interface (the engine maps them to
// its own source codes; plug-ins get numbers from kPxFirstPluginFileType on).
// 22 and 23 are not assigned; 15 has no registry entry.
enum TPxFileType : int32_t {
  pxftUnknown = 0,
  pxftTIFF = 1,
  pxftGIF = 2,
  pxftJPEG = 3,
  pxftPCX = 4,
  pxftBMP = 5,
  pxftICO = 6,
  pxftCUR = 7,
  pxftPNG = 8,
  pxftWMF = 9,
  pxftEMF = 10,
  pxftTGA = 11,
  pxftPXM = 12,
  pxftJP2 = 13,
  pxftJ2K = 14,
  pxftAVI = 15,
  pxftWBMP = 16,
  pxftPS = 17,
  pxftPDF = 18,
  pxftDCX = 19,
  pxftRAW = 20,
  pxftBMPRAW = 21,
  pxftPSD = 24,
  pxftVOF = 25,
  pxftLYR = 26,
  pxftALL = 27,
  pxftDICOM = 28,
  pxftHDP = 29,
};
constexpr int32_t kPxFirstPluginFileType = 4096;

// Pages of a format-options dialog; nothing here reads them, plug-ins and
// option dialogs may.
enum TPreviewParam : uint32_t {
  ppALL = 1u << 0,
  ppAUTO = 1u << 1,
  ppJPEG = 1u << 2,
  ppTIFF = 1u << 3,
  ppGIF = 1u << 4,
  ppBMP = 1u << 5,
  ppPCX = 1u << 6,
  ppPNG = 1u << 7,
  ppTGA = 1u << 8,
  ppJ2000 = 1u << 9,
};
using TPreviewParams = uint32_t;  // a set of TPreviewParam bits

// One registry entry. Built-in entries (InternalFormat) carry marker functions
// that only say what the format can do: the read and write markers do nothing,
// the try marker answers false; the I/O object's own loaders and savers do the
// work. Plug-in entries carry functions that are really called.
struct TPxFileFormatInfo {
  int32_t FileType = 0;
  std::string FullName;
  std::string Extensions;  // upper case, ";"-separated, no dots, no blanks; "" = none
  bool InternalFormat = false;
  TPreviewParams DialogPage = 0;
  codecs::TPxReadImageStream ReadFunction = nullptr;   // can read when present
  codecs::TPxWriteImageStream WriteFunction = nullptr;  // can write when present
  codecs::TPxTryImageStream TryFunction = nullptr;     // content test of detection
};

// Creates the registry with the built-in entries in lookup order; the HD Photo
// entry only when asked for (the image I/O start-up does: its codec is built in).
// Replaces any registry built before.
void BuildFileFormatRegistry(bool WithHDPhoto = false);
void FreeFileFormatRegistry();
// Appends an entry; the registry owns it from then on. Entries are added and
// removed only while no image is being read or written (start-up, plug-in
// loading before a run), so lookups take no part in ownership.
void RegisterFileFormat(std::unique_ptr<TPxFileFormatInfo> Entry);
// Removes the first entry of that type (nothing when there is none).
void UnregisterFileFormat(int32_t FileType);

// The first entry of that type, or nullptr.
const TPxFileFormatInfo* FileFormatInfoByType(int32_t FileType);
// The number of ";"-separated extension items of the type's entry (0 without one).
int32_t FileFormatExtensionCount(int32_t FileType);
// The Index-th extension item (0-based), "" past the end or without an entry.
std::string FileFormatExtension(int32_t FileType, int32_t Index);
// The first entry, in registry order, one of whose extensions equals Extension
// (any case, one leading dot dropped); nullptr for "" or an unknown one.
const TPxFileFormatInfo* FileFormatByExtension(std::string_view Extension);
// The content tests of the registry's entries in registry order (entries
// without one left out), for detection to ask outside the registry's lock.
struct TPxFormatTry {
  int32_t FileType;
  codecs::TPxTryImageStream TryFunction;
};
std::vector<TPxFormatTry> FileFormatTryFunctions();
// True when the file name's extension belongs to an entry that can read.
bool IsReadableExtension(std::string_view FileName);
// ASCII letters in lower case, every other byte as it is.
std::string AsciiLower(std::string_view Text);
// The extension of a file name in lower case with its dot ("" when none).
std::string LowerExtension(std::string_view FileName);

// Marks GIF readable only while a GIF LZW decoder is installed, and writable
// only while an encoder is (option dialogs call it after changing the coders).
void UpdateGIFFormatStatus();

// The marker functions of built-in entries.
void InternalReadMarker(raster::TPxStream&, raster::TPxBitmap*, TImageParams&, codecs::TProgressRec&, bool);
void InternalWriteMarker(raster::TPxStream&, raster::TPxBitmap*, TImageParams&, codecs::TProgressRec&);
bool InternalTryMarker(raster::TPxStream&, int32_t);

}  // namespace imageio
