// The fax framing of PDF image data over the shared fax row coder: no byte alignment
// between rows, every Group 3 two-dimensional row after an EOL and its tag bit (the first
// row one-dimensional, the others two-dimensional), nothing after Group 3 data, EOFB after
// Group 4 data.
#include "pdf/PdfCCITT.h"

#include <vector>

#include "codecs/fax/CCITTFax.h"
#include "pdf/PdfObjects.h"
#include "raster/core/PxAccessScope.h"

namespace pdf {

namespace {

struct TFormRow {
  int32_t CompressType;
  TCCITT Coding;
};
constexpr TFormRow kForms[] = {{31, CCITT31D}, {32, CCITT32D}, {42, CCITT42D}};
constexpr const char* kNotBilevel = "Image format must be B/W.";

// Hands the whole bytes coded so far to the stream.
void Flush(codecs::TFaxRowCoder& coder, raster::TPxStream& stream) {
  std::vector<uint8_t>& bytes = coder.Bytes();
  if (!bytes.empty()) stream.WriteBuffer(bytes);
  bytes.clear();
}

}  // namespace

void TVCCITTCompression::Execute(raster::TPxBitmap& B) {
  const int32_t RowPixels = B.Width();
  const size_t RowBytes = (size_t(RowPixels) + 7) / 8;
  if (RowPixels <= 0 || B.Height() <= 0 || B.IsEmpty()) return;
  if (B.PixelFormat() != raster::px1g) throw EPdfError(kNotBilevel);
  codecs::TFaxRowCoder coder(RowPixels, false);  // its reference row starts white
  std::vector<uint8_t> row(RowBytes);
  {
    raster::TPxAccessScope readOnly(B, raster::TPxDataAccess::pxdRead);
    for (int32_t y = 0; y < B.Height(); ++y) {
      const uint8_t* src = B.GetScanline(y);
      for (size_t i = 0; i < RowBytes; ++i) row[i] = uint8_t(~src[i]);
      switch (FCT) {
        case CCITT31D: coder.Row1D(row.data()); break;
        case CCITT32D:
          // The first row one-dimensionally (tag 1), every later one two-dimensionally (tag 0).
          coder.PutEOL();
          coder.Put(y == 0 ? 1 : 0, 1);
          if (y == 0)
            coder.Row1D(row.data());
          else
            coder.Row2D(row.data());
          break;
        case CCITT42D: coder.Row2D(row.data()); break;
      }
      Flush(coder, FStream);
    }
    B.ReleaseScanline();
  }
  if (FCT == CCITT42D) coder.PutEOL(), coder.PutEOL();
  coder.Pad();
  Flush(coder, FStream);
}

void TVCCITTCompression::CompressImage(const TPdfGraphic& AImage, int32_t CompressType, raster::TPxStream& SaStream) {
  const TFormRow* form = nullptr;
  for (const TFormRow& row : kForms)
    if (row.CompressType == CompressType) form = &row;
  if (form == nullptr) throw EPdfError("Unknown CCITT compression type.");
  raster::TPxBitmap* const* bitmap = std::get_if<raster::TPxBitmap*>(&AImage);
  if (bitmap == nullptr || *bitmap == nullptr || (*bitmap)->PixelFormat() != raster::px1g)
    throw EPdfError(kNotBilevel);
  TVCCITTCompression(form->Coding, SaStream).Execute(**bitmap);
}

}  // namespace pdf
