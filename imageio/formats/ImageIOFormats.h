// The load and save rows of every built-in file type (stream headers, JPEG
// markers, GIF frame composition, the camera-raw redirect) and the named
// per-format loaders and savers of the image I/O object built on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/PxFileFormats.h"

namespace imageio {

// Registers the rows of the load and save frames for every built-in type
// (the readers and writers come from the codec table); run once at start-up.
void RegisterFormatRows();

// The 12-byte record in front of an image inside a larger stream: a tag of
// four letters ("TIFF", "JFIF", "PCX2"), a zero word and the image's length.
struct TPxStreamHeader {
  char Tag[5] = {};  // bytes 0-4
  uint32_t Length = 0;
};
constexpr int64_t kPxStreamHeaderSize = 12;
// Reads 12 bytes at the stream position; false when the stream is shorter.
bool ReadStreamHeader(raster::TPxStream& Stream, TPxStreamHeader& Header);
// The tag reads as text up to its first zero byte, so a four-letter tag
// matches only when byte 4 is zero.
bool SameStreamTag(const TPxStreamHeader& Header, const char* Tag);

// The named loaders: the file forms open the file for shared reading; the
// stream forms read from the stream's position. TIFF answers its page count,
// GIF its frame count, the others 0.
#define TW_IMAGEIO_LOAD_FORMATS(X)                                                                         \
  X(TIFF, pxftTIFF) X(GIF, pxftGIF) X(Jpeg, pxftJPEG) X(PCX, pxftPCX) X(DCX, pxftDCX) X(BMP, pxftBMP)      \
  X(ICO, pxftICO) X(CUR, pxftCUR) X(PNG, pxftPNG) X(TGA, pxftTGA) X(PXM, pxftPXM) X(JP2, pxftJP2)          \
  X(J2K, pxftJ2K) X(WBMP, pxftWBMP) X(DICOM, pxftDICOM) X(PSD, pxftPSD) X(RAW, pxftRAW) X(HDP, pxftHDP)
// The named savers: the file forms create (or replace) the file; the stream
// forms write at the stream's position.
#define TW_IMAGEIO_SAVE_FORMATS(X)                                                                         \
  X(TIFF, pxftTIFF) X(GIF, pxftGIF) X(Jpeg, pxftJPEG) X(PCX, pxftPCX) X(DCX, pxftDCX) X(BMP, pxftBMP)      \
  X(PNG, pxftPNG) X(TGA, pxftTGA) X(PXM, pxftPXM) X(JP2, pxftJP2) X(J2K, pxftJ2K) X(PSD, pxftPSD)

#define TW_DECLARE_FORMAT_LOADER(Name, Type)                                  \
  int32_t LoadFromFile##Name(TImageIO& IO, const std::string& FileName); \
  int32_t LoadFromStream##Name(TImageIO& IO, raster::TPxStream& Stream);
#define TW_DECLARE_FORMAT_SAVER(Name, Type)                               \
  void SaveToFile##Name(TImageIO& IO, const std::string& FileName); \
  void SaveToStream##Name(TImageIO& IO, raster::TPxStream& Stream);
TW_IMAGEIO_LOAD_FORMATS(TW_DECLARE_FORMAT_LOADER)
TW_IMAGEIO_SAVE_FORMATS(TW_DECLARE_FORMAT_SAVER)
#undef TW_DECLARE_FORMAT_LOADER
#undef TW_DECLARE_FORMAT_SAVER

// A Photoshop layer's alpha placed on a raster of Width x Height: the plane
// shifted by (X, Y) with the content kept at the bottom right, then cut or
// padded at the bottom right; new area transparent. The result is px8g.
void PlaceLayerAlpha(raster::TPxBitmap& LayerAlpha, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                     raster::TPxBitmap& Result);

}  // namespace imageio
