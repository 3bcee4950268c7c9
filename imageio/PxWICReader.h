// The system image-decoder reader: decodes an image that one of the installed
// decoders (gdk-pixbuf's loaders) recognises into a raster, with its size and resolution.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imageio/ImageParams.h"
#include "imageio/PxPixbuf.h"
#include "raster/PxBitmap.h"
#include "raster/PxStream.h"

namespace imageio {

// One use: Open, GetFrame, then destroy (or Close). The installed decoders
// recognise the data themselves; the file type only states a preference and
// must be one of TIFF, GIF, JPEG, BMP, ICO, PNG or HD Photo. Each decoder gives
// one frame and 8-bit RGB pixels, so every frame becomes a px24RGB raster (an
// alpha channel is dropped); metadata a decoder cannot give is absent.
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

  // 1 while open, else 0.
  int32_t FrameCount() const;
  // Frame 0 into Bitmap (px24RGB), with the record's size, samples, original
  // size and resolution, and the Exif fields of TIFF-structured data. Without
  // an open image, for any other index or when the raster cannot be
  // allocated: sets Abort (when given) and leaves Bitmap as it was.
  void GetFrame(int32_t FrameIndex, raster::TPxBitmap& Bitmap, std::atomic<bool>* Abort, TImageParams* Params);
  // The decoded size, 0 when nothing is open.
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

 private:
  bool OpenBytes(std::vector<uint8_t> Bytes, int32_t FileType);
  void ReadResolution();
  void FillParams(const raster::TPxBitmap& Bitmap, TImageParams& Params);

  std::vector<uint8_t> fData;  // the encoded image, kept for its Exif fields
  std::unique_ptr<TPxPixbufImage> fImage;
  double fDPIX = 0.0;
  double fDPIY = 0.0;
  std::string fLastError;
};

// True for the file types the reader takes as a preferred container.
bool IsWICReaderFileType(int32_t FileType);

}  // namespace imageio
