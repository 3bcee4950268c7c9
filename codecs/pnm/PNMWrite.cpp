// Writing portable any-maps: the header with its comment lines, and the
// bilevel, 8-bit grey and 8- or 16-bit colour forms.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/pnm/PNMCodec.h"
#include "imageio/params/ImageParams.h"
#include "platform/CodePages.h"
#include "raster/core/PxAccessScope.h"
#include "raster/convert/PxConvertRows.h"
#include "raster/core/PxRasterHelpers.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using raster::TPxBitmap;

// Comments are written in the Windows "ANSI" code page.
constexpr int32_t kAnsiCodePage = 1252;

// The form is chosen once, before the header is written, and then fixes the header text, the row
// length and the sample conversion together. Colour16From24 widens 8-bit samples, while Colour48
// carries over the 16-bit samples of the raster.
enum class TPnmOut { Bilevel, Grey8, Colour8, Colour16From24, Colour48 };

TPnmOut ChooseForm(const imageio::TImageParams& P, raster::TPxPixelFormat f) {
  const int32_t bits = P.BitsPerSample(), samples = P.SamplesPerPixel();
  // This test comes first, so a px1g raster is written as bilevel whatever the parameters say, and
  // 1 bit with 1 sample forces bilevel on a raster of any format.
  if ((bits == 1 && samples == 1) || f == raster::px1g) return TPnmOut::Bilevel;
  if (bits == 8 && samples == 1) return TPnmOut::Grey8;
  if (bits == 16 && samples == 3 && f == raster::px24RGB) return TPnmOut::Colour16From24;
  if (f == raster::px48RGB) return TPnmOut::Colour48;
  // Every remaining combination lands here, so 16 bits with 1 sample on a px16g raster is written
  // as 8-bit colour.
  return TPnmOut::Colour8;
}

// The bilevel form gets no maximum value, because P4 has none. A 640 by 480 Grey8 image without
// comments gives "P5 640 480 255" and a line end, after which the pixel bytes must follow at once.
std::string HeaderOf(const imageio::TImageParams& P, TPnmOut form, int32_t w, int32_t h) {
  std::string s = form == TPnmOut::Bilevel ? "P4 " : form == TPnmOut::Grey8 ? "P5 " : "P6 ";
  for (std::string c : P.PXM_Comments()) {
    // A line end inside a comment would end it and let the rest change the header.
    for (char& ch : c)
      if (ch == '\n' || ch == '\r') ch = ' ';
    s += "\n# " + platform::Utf8ToCodePage(c, kAnsiCodePage) + "\n";
  }
  s += std::to_string(w) + " " + std::to_string(h);
  if (form == TPnmOut::Grey8 || form == TPnmOut::Colour8) s += " 255";
  if (form == TPnmOut::Colour16From24 || form == TPnmOut::Colour48) s += " 65535";
  return s + "\n";
}

void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// One output row from raster row y.
class TPnmRowWriter {
 public:
  TPnmRowWriter(TPnmOut Form, TPxBitmap& Source) : fForm(Form), fSource(Source) {
    const int64_t w = Source.Width();
    // For a width of 10 this gives 2 bytes for Bilevel, 10 for Grey8, 30 for Colour8 and 60 for
    // either 16-bit form.
    const int64_t bytes = Form == TPnmOut::Bilevel ? (w + 7) / 8
                          : Form == TPnmOut::Grey8 ? w
                          : Form == TPnmOut::Colour8 ? 3 * w
                                                     : 6 * w;
    fOut.resize(size_t(bytes));
    fRgb.resize(size_t(w));
    fContext.Width = Source.Width();
    fContext.Prepare(Source, Source);
  }

  // The result refers to fOut, which the next call overwrites, so a row has to be written out
  // before the next one is asked for.
  const std::vector<uint8_t>& Row(int32_t y) {
    const uint8_t* src = fSource.GetScanline(y);
    const size_t w = fRgb.size();
    if (fForm == TPnmOut::Bilevel) {
      // This reads the scanline as packed bits, so the source must be px1g; EncodePXMStream makes
      // a bilevel copy for that reason. Whole bytes are flipped, including the unused bits at the
      // end of a row.
      for (size_t i = 0; i < fOut.size(); ++i) fOut[i] = uint8_t(~src[i]);  // a set bit is black here
      return fOut;
    }
    if (fForm == TPnmOut::Colour48) {
      for (size_t i = 0; i < 3 * w; ++i) {
        uint16_t v = 0;
        // The sample is copied out in the machine's own byte order, without assuming alignment,
        // and PutBe16 then stores the high byte first as the format demands.
        std::memcpy(&v, src + 2 * i, 2);
        PutBe16(fOut.data() + 2 * i, v);
      }
      return fOut;
    }
    fContext.Row = y;
    raster::PxRowToRGB24(fSource.PixelFormat(), src, fRgb.data(), fContext);
    for (size_t x = 0; x < w; ++x) {
      const raster::TRGB c = fRgb[x];
      switch (fForm) {
        case TPnmOut::Grey8: fOut[x] = uint8_t(raster::PxGrey(c.r, c.g, c.b, fContext.Weights)); break;
        case TPnmOut::Colour8:
          fOut[3 * x] = c.r;
          fOut[3 * x + 1] = c.g;
          fOut[3 * x + 2] = c.b;
          break;
        default:
          // Only Colour16From24 gets here, as Bilevel and Colour48 returned earlier. The factor
          // 257 repeats the byte in both halves, so 255 becomes 65535 and 128 becomes 32896
          // (0x8080).
          PutBe16(fOut.data() + 6 * x, c.r * 257u);
          PutBe16(fOut.data() + 6 * x + 2, c.g * 257u);
          PutBe16(fOut.data() + 6 * x + 4, c.b * 257u);
      }
    }
    return fOut;
  }

 private:
  TPnmOut fForm;
  TPxBitmap& fSource;
  std::vector<uint8_t> fOut;
  std::vector<raster::TRGB> fRgb;
  raster::TPxRowContext fContext;
};

}  // namespace

int32_t EncodePXMStream(TPxEncodeArgs& Args) {
  TPxBitmap& bitmap = *Args.Bitmap;
  imageio::TImageParams& P = Args.Params;
  TProgressRec& p = Args.Progress;
  const TPnmOut form = ChooseForm(P, bitmap.PixelFormat());
  // A bilevel form from a raster of another format is written from a bilevel copy.
  std::unique_ptr<TPxBitmap> copy;
  if (form == TPnmOut::Bilevel && bitmap.PixelFormat() != raster::px1g) {
    raster::TRGB dark, light;
    copy = raster::BilevelCopy(bitmap, dark, light);
    // The copy is made before the header, so a failure here leaves the stream untouched. A failed
    // write further down leaves behind what was already written.
    if (!copy) {
      p.Abort();
      return 0;
    }
  }
  TPxBitmap& source = copy ? *copy : bitmap;
  const std::string header = HeaderOf(P, form, source.Width(), source.Height());
  if (!raster::SafeStreamWrite(Args.Stream, p.Aborting, header.data(), int64_t(header.size()))) return 0;
  raster::TPxAccessScope scope(source, raster::TPxDataAccess::pxdRead);
  TPnmRowWriter rows(form, source);
  // The lower bound of 1 avoids a division by zero for a raster without rows.
  p.per1 = 100.0 / double(std::max(source.Height(), 1));
  for (int32_t y = 0; y < source.Height(); ++y) {
    const std::vector<uint8_t>& row = rows.Row(y);
    if (!raster::SafeStreamWrite(Args.Stream, p.Aborting, row.data(), int64_t(row.size()))) return 0;
    p.Report(int32_t(double(y + 1) * p.per1));
  }
  return 1;
}

}  // namespace codecs
