// Windows metafile import: a WMF drawn by libwmf, an enhanced metafile (EMF) by
// our own player (EmfPlayer.h), onto a 24-bit raster of the drawing's size or a
// given one, with an alpha plane from a second drawing on a key colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/formats/CodecEntryPoints.h"
#include "raster/core/PxStream.h"

namespace imageio {

class TImageIO;

// True when WMF drawing is built in (libwmf); EMF drawing always is.
bool MetafileRenderingAvailable();
// True when the fonts libwmf draws metafile text with are installed (the URW base-35
// Type 1 fonts of fonts-urw-base35, in the folder libwmf was built to look in).
bool MetafileFontsAvailable();
// Why a metafile cannot be drawn when those fonts are missing.
inline constexpr const char* kNoMetafileFonts =
    "The metafile cannot be drawn: no fonts for metafile text (install fonts-urw-base35)";

// Content tests: a placeable or plain WMF header; an EMF header record with its
// " EMF" signature. The position is restored.
bool ProbeWMFStream(raster::TPxStream& Stream);
bool ProbeEMFStream(raster::TPxStream& Stream);

// The size a drawing of Width x Height (its own size) is imported at for the
// asked width and height (a negative one follows from the other with the
// aspect kept, both negative keep the drawing's size), then limited to
// kPxMaxMetafileSide on its longer side; computed in 64 bits.
struct TPxMetafileSize {
  int64_t Width = 0, Height = 0;
};
TPxMetafileSize MetafileImportSize(int64_t Width, int64_t Height, int32_t AskedWidth, int32_t AskedHeight);

// Imports the metafile at the stream's position into IO's raster (see the
// sizes above): the drawing on IO.Background, and with WithAlpha an alpha
// plane that is 0 wherever the drawing left the background untouched. An
// asked width or height of 0 loads nothing; an empty drawing sets Aborting; a
// metafile that cannot be read or drawn raises raster::EAbort with the reason.
// An EMF's own size is its frame at 96 pixels per inch (its bounds without a
// frame). The stream form clears the record's FileName; both forms end with
// IO.DoFinishWork, also when they raise. In IO's asynchronous mode the file
// form runs on a worker of IO and returns at once.
void ImportMetafile(TImageIO& IO, raster::TPxStream& Stream, int32_t Width, int32_t Height, bool WithAlpha);
void ImportMetafile(TImageIO& IO, const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha);

// The records of a WMF as libwmf is given them for a drawing at the asked size
// (as ImportMetafile takes it): a fill of the key colour in front of the
// drawing's own records, pens narrowed to an eighth of the canvas's longer side
// (16 to 64 pixels). Empty for an EMF; a damaged file raises raster::EAbort.
std::vector<uint8_t> WmfRecordsAsPlayed(std::vector<uint8_t> Bytes, int32_t Width, int32_t Height);

// The header read and decoder of types 9 and 10 in the codec table's shape:
// header-only gives the drawing's size, type, 8 bits x 3 samples and the
// default resolution; a full decode draws on white with alpha.
void DecodeMetafileEntry(codecs::TPxDecodeArgs& Args);

// The codec entries and loader rows of WMF and EMF: loads import at the
// drawing's own size with alpha on the object's background.
void RegisterMetafileCodecs();

}  // namespace imageio
