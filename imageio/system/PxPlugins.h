// External format plug-ins: shared libraries with the exports of PxPluginApi.h,
// registered as formats from file type 4096 on and driven through their callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "imageio/formats/CodecEntryPoints.h"

namespace imageio {

// The file a library name stands for: a name ending in ".dll" ends in ".so"
// instead, and a name without a folder lies in the program's folder.
std::string PXPLibraryPath(std::string_view FileName);

// Loads the library once per format it serves and registers each format under
// file type 4096 + the number of plug-in formats already registered. Answers
// the file type of the last format registered, 0 when nothing was registered
// (a library already registered under the same file name, one that does not
// load, or one that lacks any of the nine exports).
int32_t RegisterPXPPlugin(std::string_view FileName);

// True when a registered plug-in has the same file-name part (".dll" read as ".so").
bool IsPXPPluginLoaded(std::string_view FileName);

// What the registry knows of one plug-in format, or Found false.
struct TPxPluginInfo {
  bool Found = false;
  int32_t FileType = 0;
  int32_t Capability = 0;
  int32_t PluginFormat = 0;
  bool Locked = false;  // calls are serialised (the format is not thread-safe)
  std::string DLLFileName;
};
TPxPluginInfo PXPPluginByFileType(int32_t FileType);

// The registry's functions of plug-in formats. The read and write find the
// plug-in by the record's FileType. A read without pixels, a size or pixel
// code outside the limits, or an embedded image that does not decode sets the
// abort flag; an error raised by the stream inside a callback is raised again
// once the plug-in's call sequence has ended.
void PXPReadImageStream(raster::TPxStream& Stream, raster::TPxBitmap* Bitmap, TImageParams& Params,
                        codecs::TProgressRec& Progress, bool HeaderOnly);
bool PXPTryImageStream(raster::TPxStream& Stream, int32_t FileType);
void PXPWriteImageStream(raster::TPxStream& Stream, raster::TPxBitmap* Bitmap, TImageParams& Params,
                         codecs::TProgressRec& Progress);

// Removes every plug-in format from the registry and releases the libraries.
void UnloadPXPPlugins();

// When Folder holds "rawlib.so", the built-in camera raw entry (file type 20)
// gives way to that plug-in; answers whether the plug-in now serves raw files.
bool UseRawLibPlugin(const std::string& Folder);

}  // namespace imageio
