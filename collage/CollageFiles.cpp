// Loading goes through one image I/O object per file with its own record: the size hint,
// orientation and colour management are the record's, never process-wide switches.
#include "collage/CollageFiles.h"

#include <stdexcept>
#include <utility>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOParams.h"
#include "imageio/formats/PxFileFormats.h"
#include "platform/OutputFile.h"
#include "raster/core/PxStream.h"

namespace collage {

std::unique_ptr<raster::TPxBitmap> LoadCollageImage(const std::string& FileName) {
  try {
    // The bitmap is declared before the I/O object that holds its raw pointer, so it is still
    // alive when that object is destroyed on an early return or exception.
    auto bitmap = std::make_unique<raster::TPxBitmap>();
    imageio::TImageIO io(bitmap.get());
    imageio::TImageParams& params = io.Params();
    params.SetJPEG_Scale(imageio::ioJPEG_AUTOCALC);
    params.SetWidth(kCollageLoadHint);
    params.SetHeight(kCollageLoadHint);
    params.SetEnableAdjustOrientation(true);
    params.SetColorManagement(imageio::cmOn);
    io.LoadFromFile(FileName);
    if (io.Aborting() || bitmap->IsEmpty() || bitmap->Width() < 1 || bitmap->Height() < 1) return nullptr;
    if (bitmap->PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(*bitmap, raster::px24RGB);
    // The format is read again after the conversion, so a picture that did not become 24-bit gives
    // nullptr instead of pixels in another layout.
    if (bitmap->PixelFormat() != raster::px24RGB || bitmap->IsEmpty()) return nullptr;
    bitmap->RemoveAlphaPlane();
    return bitmap;
  } catch (...) {
    return nullptr;  // a file that cannot be read is skipped
  }
}

void GetImageFileInfo(const TCollageImage& Img, int32_t& Width, int32_t& Height) {
  imageio::TImageIO io;
  imageio::ParamsFromFile(io, Img.ImageFile);
  const imageio::TImageParams& params = io.Params();
  // One positive side is enough to go on; otherwise the caller's values stay, which are zeros when
  // TCollageLayout::LoadFileInfos asks.
  if (params.Width() <= 0 && params.Height() <= 0) return;
  Width = params.Width();
  Height = params.Height();
  int32_t orientation = 0;
  if (params.FileType() == imageio::pxftTIFF) orientation = params.TIFF_Orientation();
  if (params.FileType() == imageio::pxftJPEG) orientation = params.EXIF_Orientation();
  // Matches the upright picture from LoadCollageImage: 4000 x 3000 with orientation 6 becomes 3000
  // x 4000, a row ratio of 0.75 instead of 1.33. Other file types keep orientation 0 and are not
  // exchanged.
  if (orientation >= 5 && orientation <= 8) std::swap(Width, Height);
}

void SaveCollageJpeg(raster::TPxBitmap& Bitmap, const std::string& FileName) {
  // Encoding finishes in memory before the output file is created, so a failed encode throws with
  // the target untouched.
  raster::TPxMemoryStream stream;
  {
    imageio::TImageIO io(&Bitmap);
    io.Params().SetJPEG_Quality(kCollageJpegQuality);
    io.SaveToStream(stream, imageio::pxftJPEG);
    if (io.Aborting() || stream.Bytes().empty()) throw std::runtime_error("The collage could not be encoded.");
  }
  platform::TOutputFile out(FileName);
  out.Write(stream.Bytes());
  out.Close();
  out.Commit(true);
}

}  // namespace collage
