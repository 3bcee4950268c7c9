// The system image-decoder reader: decodes an image that one of the installed
// decoders (gdk-pixbuf's loaders) recognises into a raster, with its size and resolution.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imageio/params/ImageParams.h"
#include "imageio/system/PxPixbuf.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace imageio {

// One use: Open, GetFrame for one frame or more, then destroy (or Close). The
// installed decoders recognise the data themselves; the file type only states a
// preference and must be one of TIFF, GIF, JPEG, BMP, ICO, PNG or HD Photo. The
// decoders give 8-bit RGB pixels, with alpha or without, and an animation as
// one composed picture per frame; metadata a decoder cannot give is absent.
// The file's own header tells a one-bit palette picture, and the Exif block
// of a JPEG its thumbnail (both read here, by our own readers).
class TPxWICReader {
 public:
  TPxWICReader();
  ~TPxWICReader();
  TPxWICReader(const TPxWICReader&) = delete;
  TPxWICReader& operator=(const TPxWICReader&) = delete;

  // True when installed decoders exist (checked once per process).
  bool IsAvailable() const;
  // Decodes the stream from its position to its end; false when the type is
  // not one of the preferred containers, no decoder recognises the data, the
  // decoder reports any error or the image lies beyond the decode limits.
  bool Open(raster::TPxStream& Stream, int32_t FileType);
  // The same for a file; false also when it cannot be opened.
  bool Open(const std::string& FileName, int32_t FileType);
  void Close();

  // The number of frames while open (every frame of an animation), else 0.
  int32_t FrameCount() const;
  // The frame into Bitmap, with the record's size, samples, original size and
  // resolution, and the Exif fields of TIFF-structured data. The pixels decide
  // the raster's format, losslessly: a frame of only black and white pixels
  // becomes px1g; one of only grey levels px8g when the layout is native (no
  // record, or its IsNativePixelFormat set), else px24RGB; any other px24RGB.
  // A frame with a pixel that is not fully opaque is px24RGB with its alpha
  // plane. In the native layout the first frame of a one-bit palette picture
  // (OneBitIndexedPalette) is px8p with the header's one or two colours, when
  // every pixel is one of them. When the record's GetThumbnail is set and the
  // data is a JPEG whose Exif block holds a thumbnail that decodes, Bitmap is
  // that thumbnail instead, as stored (not turned by the orientation), in the
  // format the Exif reader gives; OriginalWidth and OriginalHeight stay the
  // frame's, Width and Height are the thumbnail's. Without an open image, for
  // an index beyond the frames or when the raster cannot be allocated: sets
  // Abort (when given) and leaves Bitmap as it was.
  void GetFrame(int32_t FrameIndex, raster::TPxBitmap& Bitmap, std::atomic<bool>* Abort, TImageParams* Params);
  // The size of the frame last given (at first the first frame's), 0 when
  // nothing is open.
  int32_t FrameWidth() const;
  int32_t FrameHeight() const;
  // The decoder's value under a query name (gdk-pixbuf options such as
  // "orientation", "x-dpi", "icc-profile"); "" when absent or nothing is open.
  std::string QueryMetadata(const std::string& Query) const;
  // Resolution of the open image; the default resolution when it states none.
  double DPIX() const { return fDPIX; }
  double DPIY() const { return fDPIY; }
  // Why the last Open failed.
  const std::string& LastError() const { return fLastError; }
  // The name the decoder that read the open image gives its format ("png", "xpm", ...);
  // "" when nothing is open.
  std::string FormatName() const { return fImage != nullptr ? fImage->FormatName() : std::string(); }

 private:
  bool OpenBytes(std::vector<uint8_t> Bytes, int32_t FileType);
  void ReadResolution();
  void FillParams(const raster::TPxBitmap& Bitmap, const TPxPixbufFrame& Frame, TImageParams& Params);

  std::vector<uint8_t> fData;  // the encoded image, kept for its Exif fields
  std::unique_ptr<TPxPixbufImage> fImage;
  int32_t fFrameIndex = 0;  // the frame last given
  double fDPIX = 0.0;
  double fDPIY = 0.0;
  std::string fLastError;
};

// True for the file types the reader takes as a preferred container.
bool IsWICReaderFileType(int32_t FileType);

}  // namespace imageio
