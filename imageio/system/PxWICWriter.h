// The system image-encoder writer: one raster written as a frame of a JPEG,
// BMP, PNG, TIFF, GIF or HD Photo container with encoder options, through the
// program's own encoders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imageio/params/ImageParams.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace imageio {

enum class TPxWICTIFFCompressionMethod : uint8_t {
  pxWICTiffCompressionDontCare,
  pxWICTiffCompressionNone,
  pxWICTiffCompressionCCITT3,
  pxWICTiffCompressionCCITT4,
  pxWICTiffCompressionLZW,
  pxWICTiffCompressionRLE,
  pxWICTiffCompressionZIP
};
using enum TPxWICTIFFCompressionMethod;

// One use: Open, PutFrame, then Close or destroy. JPEG is encoded by the JPEG
// driver; BMP, PNG, TIFF, GIF and HD Photo by the codecs registered for those
// types (Open answers false while none is). A container holds one frame.
class TPxWICWriter {
 public:
  TPxWICWriter() = default;
  ~TPxWICWriter();
  TPxWICWriter(const TPxWICWriter&) = delete;
  TPxWICWriter& operator=(const TPxWICWriter&) = delete;

  // The options, as the system encoders name them. ImageQuality 0..1 is the
  // JPEG quality (x 100, rounded); below 0 the encoder's default of 0.9.
  // JpegSubsampling: 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4, 0 = 4:2:0. HD Photo
  // takes ImageQuality (below 0 its default) and Lossless, with
  // UseCodecOptions its Quality, Overlap and Subsampling in place of
  // ImageQuality, and always the tile slices and FrequencyOrder (see
  // THDPhotoCodecOptions). CompressionQuality 0..1 is the effort of TIFF's
  // ZIP compression, from fastest (0) to smallest (1); below 0 the
  // encoder's default.
  double DPIX = 300.0;
  double DPIY = 300.0;
  double ImageQuality = -1.0;
  double CompressionQuality = -1.0;
  bool Lossless = false;
  bool UseCodecOptions = false;
  uint8_t Quality = 1;
  uint8_t Overlap = 1;
  uint8_t Subsampling = 3;
  uint8_t JpegSubsampling = 0;
  uint16_t HorizontalTileSlices = 0;
  uint16_t VerticalTileSlices = 0;
  bool FrequencyOrder = true;
  TPxWICTIFFCompressionMethod TIFFCompressionMethod = pxWICTiffCompressionNone;

  // True: the encoders are the program's own.
  bool IsAvailable() const { return true; }
  // Writes at the stream's position from PutFrame on; false for a container
  // without an encoder.
  bool Open(raster::TPxStream& Stream, int32_t FileType);
  // Creates the file (only for a container with an encoder); false also when
  // it cannot be created.
  bool Open(const std::string& FileName, int32_t FileType);
  // Encodes Bitmap. With Params, DPIX and DPIY take its DpiX and DpiY,
  // ImageQuality its HDP_ImageQuality and Lossless its HDP_Lossless. A
  // palette, float, CIELab or 32-bit raster raises std::logic_error
  // "Assertion failure" (callers convert such rasters first). False, with the
  // stream cut back to where the frame began, when the encoder fails, nothing
  // is open or a frame was written already.
  bool PutFrame(raster::TPxBitmap& Source, TImageParams* Params);
  // Ends the container; an owned file is closed (false when that fails).
  bool Close();
  const std::string& LastError() const { return fLastError; }

 private:
  bool Begin(raster::TPxStream& Stream, int32_t FileType);
  bool Fail(std::string Error);
  void PrepareRecord(TImageParams& Record) const;
  bool Encode(raster::TPxBitmap& Source, TImageParams& Record);

  raster::TPxStream* fStream = nullptr;
  int64_t fStreamBase = 0;
  std::unique_ptr<raster::TPxWideFileStream> fFileStream;
  int32_t fFileType = 0;
  bool fFrameWritten = false;
  std::string fLastError;
};

// True for the containers the writer can encode now (JPEG always; BMP, PNG,
// TIFF and HD Photo once their codecs are registered).
bool IsWICWriterFileType(int32_t FileType);

}  // namespace imageio
