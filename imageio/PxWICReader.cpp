// The system image-decoder reader over the gdk-pixbuf decoder object.
#include "imageio/PxWICReader.h"

#include <cmath>
#include <exception>

#include "imageio/PxExif.h"
#include "imageio/PxFileFormats.h"
#include "imageio/PxFloatText.h"
#include "imageio/PxRGBRows.h"
#include "imageio/PxStreamBytes.h"

namespace imageio {

namespace {

// Decodes encoded bytes into one image that the reader holds, then copies that image into a raster
// on request. Both Open calls end in OpenBytes, which keeps the encoded bytes and reads the
// resolution only once decoding has succeeded. GetFrame can then be called repeatedly, since it
// reads the held image and bytes without using them up.
constexpr int32_t kReaderFileTypes[] = {pxftTIFF, pxftGIF, pxftJPEG, pxftBMP, pxftICO, pxftPNG, pxftHDP};

// "II*\0" or "MM\0*" at the start of the data.
bool IsTIFFStructured(const std::vector<uint8_t>& Data) {
  // A TIFF header takes eight bytes: byte order, the number 42 and the offset of the first
  // directory.
  if (Data.size() < 8) return false;
  return (Data[0] == 'I' && Data[1] == 'I' && Data[2] == 42 && Data[3] == 0) ||
         (Data[0] == 'M' && Data[1] == 'M' && Data[2] == 0 && Data[3] == 42);
}

// A resolution option ("72", "299.5"), or Default when absent or not positive.
double ResolutionOption(const TPxPixbufImage& Image, const char* Name, double Default) {
  const double value = StrToFloatAnySeparator(Image.Option(Name), -1.0);
  // A NaN fails both comparisons and so gives Default as well; 299.5 passes, while 0 and 1.0e6 do
  // not.
  return value > 0.0 && value < 1.0e6 ? value : Default;
}

}  // namespace

bool IsWICReaderFileType(int32_t FileType) {
  for (const int32_t type : kReaderFileTypes)
    if (type == FileType) return true;
  return false;
}

TPxWICReader::TPxWICReader() : fDPIX(DefaultDpiX()), fDPIY(DefaultDpiY()) {}

TPxWICReader::~TPxWICReader() = default;

bool TPxWICReader::IsAvailable() const { return PxPixbufAvailable(); }

bool TPxWICReader::Open(raster::TPxStream& Stream, int32_t FileType) {
  // Dropping the earlier image first means that a failed Open leaves FrameCount() at 0 rather than
  // the previous picture.
  Close();
  if (!IsWICReaderFileType(FileType)) {
    fLastError = "no decoder class for file type " + std::to_string(FileType);
    return false;
  }
  std::optional<std::vector<uint8_t>> bytes = ReadStreamRest(Stream);
  if (!bytes) {
    fLastError = "the stream cannot be read within the decode limits";
    return false;
  }
  return OpenBytes(std::move(*bytes), FileType);
}

bool TPxWICReader::Open(const std::string& FileName, int32_t FileType) {
  try {
    raster::TPxWideFileStream file(FileName, raster::TPxWideFileStream::fmOpenRead |
                                                 raster::TPxWideFileStream::fmShareDenyWrite);
    return Open(file, FileType);
  } catch (const std::exception& e) {
    // The exception may come from opening the file, before the other Open has run its own Close,
    // so an earlier image must be dropped here.
    Close();
    fLastError = e.what();
    return false;
  }
}

bool TPxWICReader::OpenBytes(std::vector<uint8_t> Bytes, int32_t) {
  fImage = TPxPixbufImage::Decode(Bytes, fLastError);
  if (fImage == nullptr) return false;
  // Moved only after Decode has read Bytes; on failure fData stays empty, as Close left it.
  fData = std::move(Bytes);
  ReadResolution();
  return true;
}

// Leaves fLastError alone, so a reason already recorded survives closing.
void TPxWICReader::Close() {
  fImage.reset();
  fData.clear();
  fDPIX = DefaultDpiX();
  fDPIY = DefaultDpiY();
}

// Needs fImage set, hence the call after the null check in OpenBytes.
void TPxWICReader::ReadResolution() {
  fDPIX = ResolutionOption(*fImage, "x-dpi", DefaultDpiX());
  fDPIY = ResolutionOption(*fImage, "y-dpi", DefaultDpiY());
}

int32_t TPxWICReader::FrameCount() const { return fImage != nullptr ? 1 : 0; }
int32_t TPxWICReader::FrameWidth() const { return fImage != nullptr ? fImage->Width() : 0; }
int32_t TPxWICReader::FrameHeight() const { return fImage != nullptr ? fImage->Height() : 0; }

std::string TPxWICReader::QueryMetadata(const std::string& Query) const {
  return fImage != nullptr ? fImage->Option(Query) : std::string();
}

void TPxWICReader::GetFrame(int32_t FrameIndex, raster::TPxBitmap& Bitmap, std::atomic<bool>* Abort,
                            TImageParams* Params) {
  // With a null Abort the caller gets no sign of failure, as GetFrame returns nothing.
  const auto fail = [Abort] {
    if (Abort != nullptr) Abort->store(true);
  };
  if (fImage == nullptr || FrameIndex != 0) return fail();
  const TPxPixbufImage& image = *fImage;
  if (!PxRGBRowsToBitmap(Bitmap, image.Width(), image.Height(), image.Channels(),
                         [&image](int32_t y) { return image.Row(y); }))
    return fail();
  if (Params != nullptr) FillParams(Bitmap, *Params);
}

void TPxWICReader::FillParams(const raster::TPxBitmap& Bitmap, TImageParams& Params) {
  // The Exif fields load first so that the sizes, samples and resolution set below replace
  // whatever the directory put in the record.
  if (IsTIFFStructured(fData)) {
    raster::TPxMemStream exif(fData);
    LoadEXIFFromTIFFStream(exif, Params);
  }
  const int32_t channels = raster::PxChannelCount(Bitmap.PixelFormat());
  // Taken from the raster, not the decoded image, whose alpha is dropped: 24 bits over 3 channels
  // gives 8.
  Params.SetBitsPerSample(raster::PxBitCount(Bitmap.PixelFormat()) / channels);
  Params.SetSamplesPerPixel(channels);
  Params.SetOriginalWidth(fImage->Width());
  Params.SetOriginalHeight(fImage->Height());
  Params.SetWidth(Bitmap.Width());
  Params.SetHeight(Bitmap.Height());
  // The record holds whole numbers, so 299.5 becomes 299.
  Params.SetDpiX(int32_t(std::trunc(fDPIX)));
  Params.SetDpiY(int32_t(std::trunc(fDPIY)));
}

}  // namespace imageio
