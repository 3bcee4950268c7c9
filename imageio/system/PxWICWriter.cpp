// The system image-encoder writer: options into a fresh parameter record, then
// the JPEG driver or the registered codec of the container.
#include "imageio/system/PxWICWriter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/drivers/PxHDPhoto.h"
#include "imageio/drivers/PxJpeg.h"

namespace imageio {

namespace {

// The raster formats the system encoders never took.
bool IsRefusedFormat(raster::TPxPixelFormat Format) {
  using enum raster::TPxPixelFormat;
  return Format == px8p || Format == px32f || Format == pxCIELab || Format == px32RGB;
}

// Codes 0 and 1, and any value above 3, end at 4:2:0, so an unknown code never fails the write.
TIOJPEGCromaSubsampling JpegSampling(uint8_t Code) {
  switch (Code) {
    case 2: return ioJPEG_422;
    case 3: return ioJPEG_444;
    default: return ioJPEG_420;
  }
}

// DontCare hands back Default, which PrepareRecord takes from the record itself, so a fresh record
// keeps its own compression.
TIOTIFFCompression TIFFCompression(TPxWICTIFFCompressionMethod Method, TIOTIFFCompression Default) {
  switch (Method) {
    case pxWICTiffCompressionNone: return ioTIFF_UNCOMPRESSED;
    case pxWICTiffCompressionCCITT3: return ioTIFF_G3FAX1D;
    case pxWICTiffCompressionCCITT4: return ioTIFF_G4FAX;
    case pxWICTiffCompressionLZW: return ioTIFF_LZW;
    case pxWICTiffCompressionRLE: return ioTIFF_PACKBITS;
    case pxWICTiffCompressionZIP: return ioTIFF_ZIP;
    case pxWICTiffCompressionDontCare: break;
  }
  return Default;
}

// A resolution as the record's whole dots per inch.
int32_t WholeDpi(double Dpi) { return std::isfinite(Dpi) ? int32_t(std::clamp(std::trunc(Dpi), 1.0, 65535.0)) : 300; }

}  // namespace

// JPEG needs no table entry because Encode calls its driver directly. For the others the answer
// follows the codec table at the moment of the call, so it can change once a codec is registered.
bool IsWICWriterFileType(int32_t FileType) {
  switch (FileType) {
    case pxftJPEG: return true;
    case pxftTIFF:
    case pxftGIF:
    case pxftBMP:
    case pxftPNG:
    case pxftHDP: return CodecEntry(FileType).Encode != nullptr;
    default: return false;
  }
}

// A destructor that lets an exception out ends the program, so a failure while closing is dropped
// here. Call Close directly to learn of it.
TPxWICWriter::~TPxWICWriter() {
  try {
    Close();
  } catch (const std::exception&) {
  }
}

bool TPxWICWriter::Open(raster::TPxStream& Stream, int32_t FileType) {
  Close();
  if (!IsWICWriterFileType(FileType)) return Fail("no encoder for file type " + std::to_string(FileType));
  return Begin(Stream, FileType);
}

bool TPxWICWriter::Begin(raster::TPxStream& Stream, int32_t FileType) {
  // The stream is borrowed, not owned: it must outlive the PutFrame call. PutFrame takes a null
  // pointer here to mean that nothing is open.
  fStream = &Stream;
  // The frame may start behind data already in the stream; PutFrame returns to this position when
  // encoding fails.
  fStreamBase = Stream.Position();
  fFileType = FileType;
  fFrameWritten = false;
  return true;
}

bool TPxWICWriter::Open(const std::string& FileName, int32_t FileType) {
  Close();
  // The type is checked before the file is created, so a refused container leaves no new file
  // behind.
  if (!IsWICWriterFileType(FileType)) return Fail("no encoder for file type " + std::to_string(FileType));
  try {
    fFileStream = std::make_unique<raster::TPxWideFileStream>(FileName, raster::TPxWideFileStream::fmCreate);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return Begin(*fFileStream, FileType);
}

bool TPxWICWriter::Close() {
  fStream = nullptr;
  fFileType = 0;
  if (fFileStream == nullptr) return true;
  // Moving the file out first leaves the member null even when closing throws, so a second Close
  // finds nothing to do and returns true.
  std::unique_ptr<raster::TPxWideFileStream> file = std::move(fFileStream);
  try {
    file->Close();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return true;
}

// The result is false in every case, which lets callers record the reason and return in one
// statement. A later success does not clear the text.
bool TPxWICWriter::Fail(std::string Error) {
  fLastError = std::move(Error);
  return false;
}

void TPxWICWriter::PrepareRecord(TImageParams& Record) const {
  // Fractions are cut, not rounded: 299.7 gives 299. Values below 1 become 1, and an infinite or
  // NaN resolution becomes 300.
  Record.SetDpiX(WholeDpi(DPIX));
  Record.SetDpiY(WholeDpi(DPIY));
  // A negative quality becomes 0.9 and so 90, while 0.75 gives 75. The clamp turns 0 into 1 and
  // anything above 1.0 into 100.
  const double quality = ImageQuality >= 0.0 ? ImageQuality : 0.9;
  Record.SetJPEG_Quality(int32_t(std::clamp(std::nearbyint(quality * 100.0), 1.0, 100.0)));
  Record.SetJPEG_CromaSubsampling(JpegSampling(JpegSubsampling));
  Record.SetTIFF_Compression(TIFFCompression(TIFFCompressionMethod, Record.TIFF_Compression()));
  // The record's ZIP levels: 0 fastest, 1 the default, 2 the smallest.
  if (CompressionQuality >= 0.0)
    Record.SetTIFF_ZIPCompression(int32_t(std::nearbyint(std::clamp(CompressionQuality, 0.0, 1.0) * 2.0)));
  Record.SetHDP_ImageQuality(ImageQuality >= 0.0 ? ImageQuality : Record.HDP_ImageQuality());
  Record.SetHDP_Lossless(Lossless);
}

// An encoder can report failure in three ways: an exception, the abort flag reached through
// progress, or zero from a codec. All of them end as false with fLastError set.
bool TPxWICWriter::Encode(raster::TPxBitmap& Source, TImageParams& Record) {
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  try {
    if (fFileType == pxftJPEG) {
      EncodeJpegStream(*fStream, Source, Record, progress);
    } else {
      codecs::TPxEncodeArgs args{*fStream, &Source, Record, progress};
      // HD Photo takes the writer's own settings beside the record.
      const THDPhotoCodecOptions hdPhoto{.UseCodecOptions = UseCodecOptions,
                                         .Quality = Quality,
                                         .Overlap = Overlap,
                                         .Subsampling = Subsampling,
                                         .HorizontalTileSlices = HorizontalTileSlices,
                                         .VerticalTileSlices = VerticalTileSlices,
                                         .FrequencyOrder = FrequencyOrder};
      const int32_t written = fFileType == pxftHDP ? EncodeHDPStream(args, hdPhoto) : CodecEncode(fFileType, args);
      if (written == 0) aborting = true;
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  // Fail runs only when the flag is set, so a successful frame leaves fLastError alone.
  return !aborting.load() || Fail("the encoder failed");
}

bool TPxWICWriter::PutFrame(raster::TPxBitmap& Source, TImageParams* Params) {
  if (fStream == nullptr) return Fail("nothing is open");
  if (fFrameWritten) return Fail("the container holds one frame");
  // This comes before fFrameWritten is set and before anything is written, so after the exception
  // the caller can convert the raster and call PutFrame again.
  if (IsRefusedFormat(Source.PixelFormat())) throw std::logic_error("Assertion failure");
  if (Params != nullptr) {
    // These four values overwrite the public options and stay there after the call. The remaining
    // settings still come from the writer's own fields.
    DPIX = Params->DpiX();
    DPIY = Params->DpiY();
    ImageQuality = Params->HDP_ImageQuality();
    Lossless = Params->HDP_Lossless();
  }
  // The encoder gets a new record, so other fields of Params do not reach it. It must be filled
  // after the copy above, since PrepareRecord reads the members.
  TImageParams record;
  PrepareRecord(record);
  // Set before encoding, so a failed attempt uses up the container too; another try needs a new
  // Open.
  fFrameWritten = true;
  if (Encode(Source, record)) return true;
  // A failed frame leaves nothing behind.
  try {
    // An exception from the rollback is swallowed so that fLastError keeps the encoder's reason.
    fStream->SetSize(fStreamBase);
    fStream->SetPosition(fStreamBase);
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace imageio
