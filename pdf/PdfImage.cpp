// Making an image object: JPEG through our JPEG writer (always three components), Flate
// from a private window-system-style copy (1-, 8-bit and grey rasters as 8-bit indexed,
// the rest as RGB rows), CCITT fax codes of 1-bit rasters, the dictionary in its fixed order.
#include "pdf/PdfImage.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "imageio/formats/ProgressRec.h"
#include "imageio/params/ImageParams.h"
#include "imageio/drivers/PxJpeg.h"
#include "pdf/PdfCCITT.h"
#include "pdf/PdfDeflate.h"
#include "raster/convert/PxConvert.h"

namespace pdf {

namespace {

constexpr int32_t kPaletteEntries = 256;
constexpr const char* kNoPixels = "The image has no pixels.";

// Each kind with its fax form and the K of its decode parameters (fax kinds only). Group 3
// two-dimensional data has one one-dimensional row followed by two-dimensional ones, so its
// K is the row count (0 in the table stands for that).
struct TKindRow {
  TPdfImageCompressionType Compression;
  int32_t Kind;
  int32_t FaxForm;
  int32_t K;
};
constexpr TKindRow kKinds[] = {{icJpeg, 0, 0, 0},
                               {icFlate, 1, 0, 0},
                               {icCCITT31, 2, 31, 0},
                               {icCCITT32, 3, 32, 0},
                               {icCCITT42, 4, 42, -1}};

const TKindRow& KindRow(int32_t kind) {
  for (const TKindRow& row : kKinds)
    if (row.Kind == kind) return row;
  throw EPdfError("Unsupported image format.");
}

std::unique_ptr<TPdfArrayObject> NameArray(TPdfObject* parent, const char* name) {
  auto array = std::make_unique<TPdfArrayObject>(parent);
  array->AddNameValue(name);
  return array;
}

// A window-system-style copy of the raster: 1, 8, 24 or 32 bits per pixel. Formats such
// a bitmap cannot hold are first made RGB in a raster copy of their own.
raster::TBitmap PlatformCopy(raster::TPxBitmap& source) {
  raster::TBitmap copy;
  const raster::TPxPixelFormat format = source.PixelFormat();
  if (format == raster::pxCMYK || format == raster::px48RGB || format == raster::pxCIELab) {
    raster::TPxBitmap rgb;
    rgb.Assign(source);
    raster::ConvertPixelFormat(rgb, raster::px24RGB);
    raster::CopyToTBitmap(rgb, copy);
  } else {
    raster::CopyToTBitmap(source, copy);
  }
  return copy;
}

// "/Indexed /DeviceRGB 255 <...>": 256 groups "RRGGBB " of the colour table, entries past
// it black.
std::unique_ptr<TPdfArrayObject> IndexedColorSpace(TPdfObject* parent, const std::vector<raster::TRGBQuad>& table) {
  if (table.empty()) throw EPdfError("Palette error");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(kPaletteEntries * 7);
  for (int32_t i = 0; i < kPaletteEntries; ++i) {
    const raster::TRGBQuad q = size_t(i) < table.size() ? table[size_t(i)] : raster::TRGBQuad{};
    for (const uint8_t v : {q.rgbRed, q.rgbGreen, q.rgbBlue}) {
      text += kHex[v >> 4];
      text += kHex[v & 15];
    }
    text += ' ';
  }
  auto array = std::make_unique<TPdfArrayObject>(parent);
  array->AddNameValue("Indexed");
  array->AddNameValue("DeviceRGB");
  array->AddWholeValue(kPaletteEntries - 1);
  auto hex = std::make_unique<TPdfStringObject>(array.get(), std::move(text));
  hex->IsHexadecimal = true;
  array->AddObject(std::move(hex));
  return array;
}

// The raw rows of the copy, top to bottom, each exactly as long as its pixels: palette
// indices at 1 and 8 bits, red, green, blue otherwise; compressed as they come.
void DeflateRows(raster::TBitmap& copy, raster::TPxStream& dest) {
  const raster::TPixelFormat format = copy.PixelFormat();
  const bool indexed = format == raster::TPixelFormat::pf1bit || format == raster::TPixelFormat::pf8bit;
  const int32_t width = copy.Width();
  std::vector<uint8_t> row(size_t(width) * (indexed ? 1 : 3));
  TPdfDeflater deflater(dest);
  for (int32_t y = 0; y < copy.Height(); ++y) {
    const uint8_t* src = copy.ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      switch (format) {
        case raster::TPixelFormat::pf1bit: row[size_t(x)] = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
        case raster::TPixelFormat::pf8bit: row[size_t(x)] = src[x]; break;
        default: {
          const size_t step = format == raster::TPixelFormat::pf32bit ? 4 : 3;
          const uint8_t* p = src + size_t(x) * step;
          uint8_t* d = row.data() + size_t(x) * 3;
          d[0] = p[2];
          d[1] = p[1];
          d[2] = p[0];
        }
      }
    }
    deflater.Add(row);
  }
  deflater.Finish();
}

// A JPEG file of the raster at the quality, three components whatever the raster holds.
void EncodeJpeg(raster::TPxBitmap& source, int32_t quality, raster::TPxStream& dest) {
  imageio::TImageParams params;
  params.SetJPEG_Quality(std::clamp(quality, 1, 100));
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  imageio::EncodeJpegStream(dest, source, params, progress);
  if (aborting.load()) throw EPdfError("The image could not be compressed as JPEG.");
}

// A raster decoded from a JPEG file, for the Flate form of a JPEG graphic.
std::unique_ptr<raster::TPxBitmap> DecodeJpeg(const TPdfJpegData& jpeg) {
  auto bitmap = std::make_unique<raster::TPxBitmap>();
  raster::TPxMemStream stream(jpeg.Bytes);
  imageio::TImageParams params;
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  imageio::DecodeJpegStream(stream, nullptr, bitmap.get(), imageio::TJpegDecodeFlags{}, progress, params);
  if (aborting.load() || bitmap->IsEmpty()) throw EPdfError("Unsupported image format.");
  return bitmap;
}

}  // namespace

int32_t PdfImageKind(TPdfImageCompressionType Compression) {
  for (const TKindRow& row : kKinds)
    if (row.Compression == Compression) return row.Kind;
  return 0;
}

TPdfImage::TPdfImage(const TPdfGraphic& AImage, int32_t Compression, bool IsMask, const TPdfLink* MaskLink,
                     std::string Name, int32_t JpegQuality, raster::TPxFileBuffer* Store) {
  FIsMask = IsMask;
  const int32_t kind = IsMask ? 4 : Compression;
  const TKindRow& form = KindRow(kind);
  const auto* jpeg = std::get_if<const TPdfJpegData*>(&AImage);
  raster::TPxBitmap* bitmap = jpeg ? nullptr : std::get<raster::TPxBitmap*>(AImage);
  if ((jpeg && (*jpeg == nullptr || (*jpeg)->Bytes.empty())) || (!jpeg && bitmap == nullptr))
    throw EPdfError("Unsupported image format.");
  std::unique_ptr<raster::TPxBitmap> decoded;
  if (jpeg && kind == 1) {
    decoded = DecodeJpeg(**jpeg);
    bitmap = decoded.get();
  }
  fWidth = bitmap ? bitmap->Width() : (*jpeg)->Width;
  fHeight = bitmap ? bitmap->Height() : (*jpeg)->Height;
  if (fWidth <= 0 || fHeight <= 0 || (bitmap && bitmap->IsEmpty())) throw EPdfError(kNoPixels);

  TPdfDataWriter data(Store);
  std::unique_ptr<TPdfObject> colorSpace;
  if (kind == 0) {
    if (bitmap)
      EncodeJpeg(*bitmap, JpegQuality, data.Stream());
    else
      data.Stream().WriteBuffer((*jpeg)->Bytes);
    colorSpace = std::make_unique<TPdfNameObject>(&Dictionary(), "DeviceRGB");
  } else if (form.FaxForm != 0) {
    TVCCITTCompression::CompressImage(AImage, form.FaxForm, data.Stream());
    colorSpace = std::make_unique<TPdfNameObject>(&Dictionary(), "DeviceGray");
  } else {
    raster::TBitmap copy = PlatformCopy(*bitmap);
    const raster::TPixelFormat format = copy.PixelFormat();
    if (format == raster::TPixelFormat::pf1bit || format == raster::TPixelFormat::pf8bit)
      colorSpace = IndexedColorSpace(&Dictionary(), copy.ColorTable());
    else if (format == raster::TPixelFormat::pf24bit || format == raster::TPixelFormat::pf32bit)
      colorSpace = std::make_unique<TPdfNameObject>(&Dictionary(), "DeviceRGB");
    else
      throw EPdfError("Unsupported image format.");
    DeflateRows(copy, data.Stream());
  }
  data.Commit(*this);
  FillDictionary(kind, std::move(colorSpace), MaskLink, Name);
}

void TPdfImage::FillDictionary(int32_t kind, std::unique_ptr<TPdfObject> colorSpace, const TPdfLink* maskLink,
                               const std::string& name) {
  TPdfDictionaryObject& d = Dictionary();
  d.AddNameValue("Type", "XObject");
  d.AddNameValue("Subtype", "Image");
  const TKindRow& form = KindRow(kind);
  if (kind == 1) {
    d.AddValue("Filter", NameArray(&d, "FlateDecode"));
    d.AddValue("ColorSpace", std::move(colorSpace));
  } else {
    d.AddValue("ColorSpace", std::move(colorSpace));
    d.AddValue("Filter", NameArray(&d, form.FaxForm != 0 ? "CCITTFaxDecode" : "DCTDecode"));
  }
  d.AddWholeValue("Width", fWidth);
  d.AddWholeValue("Height", fHeight);
  if (form.FaxForm == 0) {
    d.AddWholeValue("BitsPerComponent", 8);
  } else {
    d.AddWholeValue("BitsPerComponent", 1);
    auto parms = std::make_unique<TPdfArrayObject>(&d);
    auto fax = std::make_unique<TPdfDictionaryObject>(parms.get());
    fax->AddWholeValue("K", form.FaxForm == 32 ? std::max(fHeight, int32_t(1)) : form.K);
    fax->AddWholeValue("Columns", fWidth);
    fax->AddWholeValue("Rows", fHeight);
    parms->AddObject(std::move(fax));
    d.AddValue("DecodeParms", std::move(parms));
  }
  if (FIsMask) d.AddBooleanValue("ImageMask", true);
  if (maskLink) d.AddValue("Mask", std::make_unique<TPdfLink>(&d, maskLink->Value));
  d.AddNameValue("Name", name);
}

}  // namespace pdf
