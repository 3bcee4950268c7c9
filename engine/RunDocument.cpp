// Page placement and image compression of the engine's PDF pages.
#include "engine/RunDocument.h"

#include <algorithm>
#include <cmath>

#include "engine/ImageItem.h"
#include "foundation/profiles/VorpexProfile.h"
#include "imageio/formats/ImageIO.h"
#include "platform/OutputFile.h"
#include "raster/core/PxBitmap.h"

namespace engine {

namespace {

constexpr const char* kCreator = "Tarnowell";

// The fax forms for 1-bit rasters of TIFF sources of those codings (any other raster of
// such a source, grey or colour after resizing, as JPEG), Flate for Deflate TIFF sources,
// JPEG for everything else.
pdf::TPdfImageCompressionType PageCompression(const TImageItem& item, const raster::TPxBitmap& bitmap) {
  if (item.SrcFormat != sfTIFF) return pdf::icJpeg;
  const auto fax = [&](pdf::TPdfImageCompressionType form) {
    return bitmap.PixelFormat() == raster::px1g ? form : pdf::icJpeg;
  };
  switch (item.Io->Params().TIFF_Compression()) {
    case imageio::ioTIFF_CCITT1D:
    case imageio::ioTIFF_G3FAX1D: return fax(pdf::icCCITT31);
    case imageio::ioTIFF_G3FAX2D: return fax(pdf::icCCITT32);
    case imageio::ioTIFF_G4FAX: return fax(pdf::icCCITT42);
    case imageio::ioTIFF_DEFLATE: return pdf::icFlate;
    default: return pdf::icJpeg;
  }
}

}  // namespace

void TRunDocument::NarrowModeTo(const std::string& Source) {
  fReadWriteBits &= platform::ReadWriteBitsOf(Source);
  Document.SetFileReadWriteBits(fReadWriteBits);
}

void SetPdfDefaults(const foundation::TVorpexProfile& Profile, pdf::TPdfDocument& Document) {
  Document.SetAutoLaunch(false);
  Document.SetJpegQuality(Profile.Quality);
  Document.SetTitle("");
  Document.SetAuthor("");
  Document.SetSubject("");
  Document.SetKeywords("");
  Document.SetCreator(kCreator);
  Document.SetPageLayout(pdf::plOneColumn);
}

void AddPdfPage(pdf::TPdfDocument& Document, raster::TPxBitmap& Bitmap, TImageItem& Item) {
  const foundation::TVorpexProfile& profile = Item.Profile();
  if (profile.KeepQuality && Item.OriginalQuality > 0) Document.SetJpegQuality(Item.OriginalQuality);
  const int32_t index = Document.AddImage(&Bitmap, PageCompression(Item, Bitmap));
  pdf::TPdfPage& page = Document.CurrentPage();
  const bool known = Item.DpiX >= 1 && Item.DpiY >= 1;
  const double dpiX = known ? Item.DpiX : 72, dpiY = known ? Item.DpiY : 72;
  const double w = std::nearbyint(Bitmap.Width() / dpiX * page.Resolution());
  const double h = std::nearbyint(Bitmap.Height() / dpiY * page.Resolution());
  if (profile.PdfPageWidth == 0) {
    page.SetWidth(w);
    page.SetHeight(h);
    page.ShowImage(index, 0, 0, w, h, 0);
    return;
  }
  page.SetWidth(profile.PdfPageWidth);
  page.SetHeight(profile.PdfPageHeight);
  // A picture larger than the page is scaled down, its proportions kept, to lie on the page.
  const double scale = std::min({1.0, profile.PdfPageWidth / w, profile.PdfPageHeight / h});
  const auto shown = [scale](double size, int32_t space) {
    return scale < 1 ? std::clamp(std::floor(size * scale + 1e-6), 1.0, std::max(1.0, double(space))) : size;
  };
  const double shownW = shown(w, profile.PdfPageWidth), shownH = shown(h, profile.PdfPageHeight);
  const auto centred = [](int64_t space, double size) {
    const int64_t offset = (space - int64_t(size)) / 2;
    return offset < 1 ? 0.0 : double(offset);
  };
  page.ShowImage(index, centred(profile.PdfPageWidth, shownW), centred(profile.PdfPageHeight, shownH), shownW, shownH,
                 0);
}

}  // namespace engine
