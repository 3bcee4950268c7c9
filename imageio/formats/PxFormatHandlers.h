// The per-format rows of the image I/O object's load and save dispatch: which
// built-in file types it can load and save, and how its frames run each one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "imageio/formats/ProgressRec.h"
#include "raster/edit/PxMask.h"

namespace raster {
class TPxStream;
}

namespace imageio {

class TImageIO;

// What a format's reader step gets from the load frame.
struct TPxLoadContext {
  TImageIO& IO;
  raster::TPxStream& Stream;       // at the image's first byte
  codecs::TProgressRec& Progress;  // the object's forwarder and abort flag
  bool FileForm = false;           // loading by file name
  std::unique_ptr<raster::TPxMask> AlphaMask{};  // transparency the reader returned
  int32_t Result = 0;              // pages or frames found; the loader's result
};

// What a format's writer step gets from the save frame.
struct TPxSaveContext {
  TImageIO& IO;
  raster::TPxStream& Stream;  // at the position to write at
  codecs::TProgressRec& Progress;
  bool FileForm = false;
  int32_t Result = 0;
};

// Steps of the load frame a format takes part in (bits of TPxFormatLoader::Steps).
enum TPxLoadStep : uint32_t {
  lsDefaultDPI = 1u << 0,   // a resolution below 2 becomes the default
  lsMask = 1u << 1,         // a returned alpha mask becomes the raster's alpha plane
  lsAdjustDPI = 1u << 2,    // square pixels when AutoAdjustDPI is on
  lsViewerDPI = 1u << 3,    // the viewer learns the resolution
  lsOpenAbort = 1u << 4,    // file form: Aborting is true until the file is open
  lsCheckFirst = 1u << 5,   // file form: raster check before opening (implies lsOpenAbort)
};
constexpr uint32_t kPxCommonLoadSteps = lsDefaultDPI | lsMask | lsAdjustDPI | lsViewerDPI;

// Steps of the save frame a format takes part in (bits of TPxFormatSaver::Steps).
enum TPxSaveStep : uint32_t {
  ssTo24Or1 = 1u << 0,      // the raster becomes 24-bit RGB unless it is 24-bit or 1-bit
  ssKeep48InFile = 1u << 1, // with ssTo24Or1: the file form keeps 48-bit rasters
  ssAlphaMask = 1u << 2,    // the writer gets a copy of the alpha plane as an 8-bit mask
  ssCheckFirst = 1u << 3,   // file form: raster check before creating the file
};

// How the load frame reads one file type. Read nullptr: the codec table's
// decoder of the type runs with header-only off and, with lsMask, the mask slot.
struct TPxFormatLoader {
  void (*Read)(TPxLoadContext& Context) = nullptr;
  uint32_t Steps = kPxCommonLoadSteps;
};

// How the save frame writes one file type. Write nullptr: the codec table's
// encoder of the type runs (with the alpha mask under ssAlphaMask).
struct TPxFormatSaver {
  void (*Write)(TPxSaveContext& Context) = nullptr;
  uint32_t Steps = 0;
};

// Process-wide rows, written at start-up (replacing an earlier row of the
// type) and read by every load and save.
void RegisterFormatLoader(int32_t FileType, const TPxFormatLoader& Loader);
void RegisterFormatSaver(int32_t FileType, const TPxFormatSaver& Saver);
std::optional<TPxFormatLoader> FormatLoader(int32_t FileType);
std::optional<TPxFormatSaver> FormatSaver(int32_t FileType);
// Removes every row (module shutdown and tests).
void ClearFormatHandlers();

// The file type saved for an extension (lower case, with its dot) by the
// saver's own extension list, 0 when the list does not have it.
int32_t SaveExtensionType(std::string_view Extension);
// True for a type that has its own saver (the types of that list); other
// types are saved through their registry entry's write function.
bool HasOwnSaver(int32_t FileType);

}  // namespace imageio
