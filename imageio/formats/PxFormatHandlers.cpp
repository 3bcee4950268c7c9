// The load and save rows per file type behind a lock, and the saver's own
// extension list.
#include "imageio/formats/PxFormatHandlers.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "imageio/formats/PxFileFormats.h"

namespace imageio {

namespace {

// Keeps two process-wide tables keyed by file-type number, one for loading and one for saving,
// with a single mutex over both. Registration replaces a type's row under the lock. Lookups copy
// the row out under the same lock, so the caller's copy outlives a later registration or clear. A
// separate constant list maps save extensions to types and, since it cannot change, is read
// without the lock.
struct THandlers {
  std::mutex Lock;
  std::map<int32_t, TPxFormatLoader> Loaders;
  std::map<int32_t, TPxFormatSaver> Savers;
};

THandlers& Handlers() {
  // Built on first use, so a registration run from another file's static initialiser already finds
  // the mutex and maps constructed.
  static THandlers handlers;
  return handlers;
}

struct TSaveExtension {
  std::string_view Extension;
  TPxFileType Type;
};

// The save side's own list: it lacks ".xif" and ".pix", which the registry
// has, and has ".win", which the registry lacks.
constexpr TSaveExtension kSaveExtensions[] = {
    {".jpg", pxftJPEG},  {".jpeg", pxftJPEG}, {".jpe", pxftJPEG},  {".jif", pxftJPEG},  {".jp2", pxftJP2},
    {".j2k", pxftJ2K},   {".jpc", pxftJ2K},   {".j2c", pxftJ2K},   {".pcx", pxftPCX},   {".dcx", pxftDCX},
    {".gif", pxftGIF},   {".tif", pxftTIFF},  {".tiff", pxftTIFF}, {".fax", pxftTIFF},  {".g3f", pxftTIFF},
    {".g3n", pxftTIFF},  {".png", pxftPNG},   {".bmp", pxftBMP},   {".dib", pxftBMP},   {".rle", pxftBMP},
    {".tga", pxftTGA},   {".targa", pxftTGA}, {".vda", pxftTGA},   {".icb", pxftTGA},   {".vst", pxftTGA},
    {".win", pxftTGA},   {".pxm", pxftPXM},   {".pbm", pxftPXM},   {".pgm", pxftPXM},   {".ppm", pxftPXM},
    {".ico", pxftICO},   {".wbmp", pxftWBMP}, {".ps", pxftPS},     {".eps", pxftPS},    {".pdf", pxftPDF},
    {".psd", pxftPSD},   {".hdp", pxftHDP},   {".wdp", pxftHDP},   {".jxr", pxftHDP},
};

template <class T>
std::optional<T> Find(const std::map<int32_t, T>& rows, int32_t FileType) {
  // The mutex is not recursive: code that already holds it must not call this.
  std::lock_guard guard(Handlers().Lock);
  const auto it = rows.find(FileType);
  // An empty result means no row at all, unlike a row whose function pointer is null.
  return it == rows.end() ? std::nullopt : std::optional<T>(it->second);
}

}  // namespace

void RegisterFormatLoader(int32_t FileType, const TPxFormatLoader& Loader) {
  std::lock_guard guard(Handlers().Lock);
  Handlers().Loaders[FileType] = Loader;
}

void RegisterFormatSaver(int32_t FileType, const TPxFormatSaver& Saver) {
  std::lock_guard guard(Handlers().Lock);
  Handlers().Savers[FileType] = Saver;
}

std::optional<TPxFormatLoader> FormatLoader(int32_t FileType) { return Find(Handlers().Loaders, FileType); }

std::optional<TPxFormatSaver> FormatSaver(int32_t FileType) { return Find(Handlers().Savers, FileType); }

void ClearFormatHandlers() {
  std::lock_guard guard(Handlers().Lock);
  Handlers().Loaders.clear();
  Handlers().Savers.clear();
}

int32_t SaveExtensionType(std::string_view Extension) {
  // The comparison is exact: ".jpg" gives pxftJPEG, while ".JPG" and "jpg" give pxftUnknown.
  for (const TSaveExtension& e : kSaveExtensions)
    if (e.Extension == Extension) return e.Type;
  return pxftUnknown;
}

bool HasOwnSaver(int32_t FileType) {
  return std::any_of(std::begin(kSaveExtensions), std::end(kSaveExtensions),
                     [FileType](const TSaveExtension& e) { return e.Type == FileType; });
}

}  // namespace imageio
