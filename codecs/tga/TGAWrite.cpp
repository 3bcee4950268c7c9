// Targa writing: the output depth, header, identification field and colour
// map, rows (run-length coded at 8 and 24 bits), extension area and footer.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/CodecBytes.h"
#include "codecs/tga/TGACodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxAccessScope.h"
#include "raster/edit/PxMask.h"
#include "raster/colour/PxQuantizer.h"
#include "raster/core/PxRasterHelpers.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using raster::TPxBitmap;
using raster::TRGB;

// Writes a raster as a Targa stream: header, identification field, colour map, rows, extension
// area and footer, in that order. MakePlan must run first, as it chooses the output form, the
// source raster and the palette that MakeHeader and BuildRow rely on, and updates the parameters
// to match what is written. Each row is built in file form by BuildRow and, when compressed,
// packed by EncodeRow before it goes out. The extension area's offset is taken after the last row,
// when its place is known.
constexpr int64_t kExtensionSize = 495;
// With the closing 0 the longest text takes 255, the most one byte can count.
constexpr size_t kMaxIdText = 254;  // the length byte counts the closing 0 as well

// Bilevel and Index4 pictures are written as 8-bit colour-mapped files with a
// map of 2 or 16 entries: the form other readers take.
enum class TTGAOut { Bilevel, Index4, Index8, Grey8, Rgb24, Rgba32 };

bool Mapped(TTGAOut out) { return out == TTGAOut::Bilevel || out == TTGAOut::Index4 || out == TTGAOut::Index8; }

// The 256 also comes back for forms without a map, so callers ask Mapped first.
size_t MapLength(TTGAOut out) { return out == TTGAOut::Bilevel ? 2 : out == TTGAOut::Index4 ? 16 : 256; }

// Source points either at the caller's raster or at Copy, which the plan owns, so the plan must
// outlive every use of Source.
struct TTGAPlan {
  TTGAOut Out = TTGAOut::Rgb24;
  bool Compressed = false;
  std::unique_ptr<TPxBitmap> Copy;
  TPxBitmap* Source = nullptr;
  std::array<TRGB, 256> Palette{};
  std::unique_ptr<raster::TPxQuantizer> Quantizer;
};

// Besides filling the plan it changes Args.Params: the compression flag and, for mapped forms, the
// colour map. It answers false when the bilevel copy cannot be made.
bool MakePlan(TPxEncodeArgs& Args, TTGAPlan& plan) {
  imageio::TImageParams& P = Args.Params;
  TPxBitmap& bitmap = *Args.Bitmap;
  plan.Source = &bitmap;
  const bool bilevel = bitmap.PixelFormat() == raster::px1g;
  const int32_t bits = P.BitsPerSample();
  // With several samples, the presence of a mask alone decides between 32 and 24 bits. One-sample
  // forms do not use the mask.
  if (P.SamplesPerPixel() != 1) {
    plan.Out = Args.AlphaMask != nullptr ? TTGAOut::Rgba32 : TTGAOut::Rgb24;
  } else if (bits == 1) {
    plan.Out = TTGAOut::Bilevel;
  } else if (bits > 1 && bits < 8) {
    plan.Out = bits <= 4 ? TTGAOut::Index4 : TTGAOut::Index8;  // palette pictures of 2 to 7 bits
  } else if (bits == 8) {
    plan.Out = P.TGA_GrayLevel() ? TTGAOut::Grey8 : TTGAOut::Index8;
  } else {
    plan.Out = TTGAOut::Grey8;  // one sample of another depth (16-bit grey): 8-bit grey
  }
  // 32-bit pictures are written raw, and the flag is stored back so that the parameters tell what
  // the file holds.
  plan.Compressed = P.TGA_Compressed() && plan.Out != TTGAOut::Rgba32;
  P.SetTGA_Compressed(plan.Compressed);
  if (!Mapped(plan.Out)) return true;
  if (plan.Out == TTGAOut::Bilevel && !bilevel) {
    // The picture's two colours (or one) are the map; more are reduced to black and white.
    plan.Copy = raster::BilevelCopy(bitmap, plan.Palette[0], plan.Palette[1]);
    plan.Source = plan.Copy.get();
    if (plan.Source == nullptr) return false;
  } else if (bilevel) {
    plan.Palette[1] = {255, 255, 255};  // a bilevel raster's indices 0 and 1: black and white
  } else {
    // A 24-bit source needs the quantizer kept in the plan, because BuildRow asks it for the index
    // of each pixel.
    plan.Quantizer = std::make_unique<raster::TPxQuantizer>(bitmap, std::span<TRGB>(plan.Palette),
                                                           int32_t(MapLength(plan.Out)));
  }
  P.SetColorMap(std::vector<TRGB>(plan.Palette.begin(), plan.Palette.begin() + long(MapLength(plan.Out))));
  return true;
}

// The result holds the 18 fixed bytes, then the text with its closing 0, then the map.
std::vector<uint8_t> MakeHeader(const imageio::TImageParams& P, const TTGAPlan& plan, const std::string& id) {
  std::vector<uint8_t> b(18, 0);
  // The closing 0 is counted: "abc" gives 4, and an empty text still gives 1.
  b[0] = uint8_t(id.size() + 1);
  const bool mapped = Mapped(plan.Out);
  b[1] = mapped ? 1 : 0;
  switch (plan.Out) {
    case TTGAOut::Bilevel:
    case TTGAOut::Index4:
    // The run-length type is the raw type plus 8, here and in the cases below.
    case TTGAOut::Index8: b[2] = plan.Compressed ? 9 : 1; b[16] = 8; break;
    case TTGAOut::Grey8: b[2] = plan.Compressed ? 11 : 3; b[16] = 8; break;
    case TTGAOut::Rgb24: b[2] = plan.Compressed ? 10 : 2; b[16] = 24; break;
    case TTGAOut::Rgba32: b[2] = 2; b[16] = 32; break;
  }
  if (mapped) {
    PutLe16(&b[5], uint32_t(MapLength(plan.Out)));
    b[7] = 24;
  }
  PutLe16(&b[8], uint32_t(P.TGA_XPos()));
  PutLe16(&b[10], uint32_t(P.TGA_YPos()));
  PutLe16(&b[12], uint32_t(plan.Source->Width()));
  PutLe16(&b[14], uint32_t(plan.Source->Height()));
  // Bit 0x20 declares the top row first, matching the loop in EncodeTGAStream that writes from y =
  // 0. The low four bits give the alpha depth, so 32-bit files get 0x28.
  b[17] = uint8_t(0x20 | (plan.Out == TTGAOut::Rgba32 ? 8 : 0));
  b.insert(b.end(), id.begin(), id.end());
  b.push_back(0);
  if (mapped)
    for (size_t i = 0; i < MapLength(plan.Out); ++i)
      b.insert(b.end(), {plan.Palette[i].b, plan.Palette[i].g, plan.Palette[i].r});
  return b;
}

// The weights add up to 100, so white stays 255; the division rounds down, so pure red gives 53.
uint8_t Grey(TRGB c) { return uint8_t((21u * c.r + 71u * c.g + 8u * c.b) / 100u); }

// One row in the output form (pixels of bpp bytes).
void BuildRow(TTGAPlan& plan, const raster::TPxMask* mask, int32_t y, std::vector<uint8_t>& row) {
  TPxBitmap& src = *plan.Source;
  const int64_t w = src.Width();
  const uint8_t* line = src.GetScanline(y);
  const auto* rgb = reinterpret_cast<const TRGB*>(line);
  const bool bilevel = src.PixelFormat() == raster::px1g;
  // The leftmost pixel of a byte is its highest bit.
  const auto bit = [&](int64_t x) { return (line[x / 8] >> (7 - x % 8) & 1) != 0; };
  std::fill(row.begin(), row.end(), 0);
  switch (plan.Out) {
    case TTGAOut::Bilevel:
    case TTGAOut::Index4:
    case TTGAOut::Index8:
      for (int64_t x = 0; x < w; ++x)
        row[size_t(x)] = bilevel ? uint8_t(bit(x)) : uint8_t(plan.Quantizer->ColorIndex(rgb[x]));
      break;
    case TTGAOut::Grey8:
      for (int64_t x = 0; x < w; ++x) row[size_t(x)] = bilevel ? (bit(x) ? 255 : 0) : Grey(rgb[x]);
      break;
    case TTGAOut::Rgb24:
      for (int64_t x = 0; x < w; ++x) {
        const TRGB c = bilevel ? (bit(x) ? TRGB{255, 255, 255} : TRGB{0, 0, 0}) : rgb[x];
        // TRGB lies in memory as blue, green, red, which is the order the file wants.
        std::memcpy(&row[size_t(3 * x)], &c, 3);
      }
      break;
    case TTGAOut::Rgba32: {
      // mask is not null here, since MakePlan picks this form only when there is a mask.
      const uint8_t* alpha = mask->GetScanline(y);
      for (int64_t x = 0; x < w; ++x) {
        const TRGB c = bilevel ? (bit(x) ? TRGB{255, 255, 255} : TRGB{0, 0, 0}) : rgb[x];
        std::memcpy(&row[size_t(4 * x)], &c, 3);
        row[size_t(4 * x + 3)] = alpha ? alpha[x] : 255;
      }
      break;
    }
  }
}

// Run-length packets of one row: 2 to 128 equal pixels as a run, else up to
// 128 pixels whose neighbours differ as a literal packet.
void EncodeRow(const std::vector<uint8_t>& row, int64_t pixels, int64_t bpp, std::vector<uint8_t>& out) {
  // The five pixels A A A B C become 0x82 A, then 0x01 B C. Each call sees one row, so no packet
  // crosses into the next.
  out.clear();
  const auto same = [&](int64_t a, int64_t b) { return std::memcmp(&row[size_t(a * bpp)], &row[size_t(b * bpp)], size_t(bpp)) == 0; };
  for (int64_t i = 0; i < pixels;) {
    int64_t n = 1;
    while (i + n < pixels && n < 128 && same(i, i + n)) ++n;
    if (n >= 2) {
      out.push_back(uint8_t(0x80 | (n - 1)));
      out.insert(out.end(), row.begin() + i * bpp, row.begin() + (i + 1) * bpp);
      i += n;
      continue;
    }
    // The pixel at i is known to differ from its neighbour. The literal stops before the next
    // equal pair so that a run can take it: A B C C gives 0x01 A B, then 0x81 C.
    n = 1;
    while (i + n < pixels && n < 128 && !(i + n + 1 < pixels && same(i + n, i + n + 1))) ++n;
    out.push_back(uint8_t(n - 1));
    out.insert(out.end(), row.begin() + i * bpp, row.begin() + (i + n) * bpp);
    i += n;
  }
}

// Copies at most room - 1 bytes and writes no terminator, so the target must already be zeroed; 41
// bytes of room hold 40 characters.
void PutText(uint8_t* p, const std::string& s, size_t room) { std::memcpy(p, s.data(), std::min(s.size(), room - 1)); }

// The offsets must agree with those ReadExtension and ReadDate use.
std::vector<uint8_t> MakeExtension(const imageio::TImageParams& P) {
  std::vector<uint8_t> e(kExtensionSize, 0);
  PutLe16(&e[0], kExtensionSize);
  PutText(&e[2], P.TGA_Author(), 41);
  PutText(&e[379], P.TGA_ImageName(), 41);
  using namespace std::chrono;
  const double value = P.TGA_Date().Value;
  // Infinite, undefined or far-off values are kept from the integer and calendar conversions
  // below. The date fields then stay 0, which ReadDate turns down as month 0.
  if (std::isfinite(value) && value > -657434.0 && value < 2958466.0) {
    // Rounding down keeps the time of day positive before 1899 too: -1.25 becomes day -2 and
    // 18:00.
    const double dayCount = std::floor(value);
    const year_month_day ymd{sys_days(year{1899} / December / 30) + days(int64_t(dayCount))};
    // A time within half a second of midnight would round to 86400, that is hour 24; the clamp
    // holds it at 23:59:59.
    const int64_t seconds = std::clamp<int64_t>(int64_t(std::llround((value - dayCount) * 86400.0)), 0, 86399);
    if (int(ymd.year()) >= 1 && int(ymd.year()) <= 2499) {
      PutLe16(&e[367], unsigned(ymd.month()));
      PutLe16(&e[369], unsigned(ymd.day()));
      PutLe16(&e[371], uint32_t(int(ymd.year())));
      PutLe16(&e[373], uint32_t(seconds / 3600));
      PutLe16(&e[375], uint32_t(seconds / 60 % 60));
      PutLe16(&e[377], uint32_t(seconds % 60));
    }
  }
  const TRGB bg = P.TGA_Background();
  e[471] = bg.r;
  e[472] = bg.g;
  e[473] = bg.b;
  // Stores a fraction over 10000: 1.5 becomes 15000 / 10000. The 16-bit numerator limits values to
  // 6.5535.
  const auto ratio = [&](size_t at, double v) {
    PutLe16(&e[at], uint32_t(std::clamp(v * 10000.0, 0.0, 65535.0)));
    PutLe16(&e[at + 2], 10000);
  };
  ratio(474, P.TGA_AspectRatio());
  ratio(478, P.TGA_Gamma());
  return e;
}

}  // namespace

int32_t EncodeTGAStream(TPxEncodeArgs& Args) {
  TProgressRec& p = Args.Progress;
  TPxBitmap* bitmap = Args.Bitmap;
  // Sets the abort flag along with the 0 that is returned.
  const auto fail = [&] {
    p.Abort();
    return 0;
  };
  if (bitmap == nullptr || bitmap->IsEmpty()) return fail();
  if (bitmap->PixelFormat() != raster::px24RGB && bitmap->PixelFormat() != raster::px1g) return fail();
  TTGAPlan plan;
  if (!MakePlan(Args, plan)) return fail();
  const imageio::TImageParams& P = Args.Params;
  std::string id = P.TGA_Descriptor();
  id.resize(std::min(id.size(), kMaxIdText));
  raster::TPxStream& s = Args.Stream;
  // The footer's offset counts from here, so a picture that begins in the middle of a stream still
  // finds its extension area.
  const int64_t start = s.Position();
  const std::vector<uint8_t> header = MakeHeader(P, plan, id);
  if (!raster::SafeStreamWrite(s, p.Aborting, header.data(), int64_t(header.size()))) return 0;
  const int64_t w = plan.Source->Width(), h = plan.Source->Height();
  const int64_t bpp = plan.Out == TTGAOut::Rgb24 ? 3 : plan.Out == TTGAOut::Rgba32 ? 4 : 1;
  std::vector<uint8_t> row(static_cast<size_t>(w * bpp)), coded;
  raster::TPxAccessScope scope(*plan.Source, raster::TPxDataAccess::pxdRead);
  p.per1 = 100.0 / double(h);
  for (int32_t y = 0; y < int32_t(h); ++y) {
    BuildRow(plan, Args.AlphaMask, y, row);
    if (plan.Compressed) EncodeRow(row, w, bpp, coded);
    // Refers to whichever buffer holds the row's final bytes; neither is copied.
    const std::vector<uint8_t>& out = plan.Compressed ? coded : row;
    if (!raster::SafeStreamWrite(s, p.Aborting, out.data(), int64_t(out.size()))) return 0;
    p.Report(int32_t(double(y + 1) * p.per1));
  }
  const int64_t extensionAt = s.Position() - start;
  std::vector<uint8_t> tail = MakeExtension(P);
  uint8_t footer[26] = {};
  PutLe32(footer, uint32_t(extensionAt));
  // The 18 bytes include the closing 0, which ReadExtension compares as well. Bytes 4 to 7 stay 0,
  // meaning no developer area.
  std::memcpy(footer + 8, "TRUEVISION-XFILE.", 18);
  tail.insert(tail.end(), footer, footer + sizeof footer);
  if (!raster::SafeStreamWrite(s, p.Aborting, tail.data(), int64_t(tail.size()))) return 0;
  return 1;
}

}  // namespace codecs
