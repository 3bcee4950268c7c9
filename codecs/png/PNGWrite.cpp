// The PNG writer over libpng: colour type and depth from the record and the
// raster, palettes from the quantizer, alpha as a channel or a transparent
// entry, resolution, background, filters, level and texts. Every libpng call
// that may fail runs in a small C-style frame holding the setjmp; nothing with a
// destructor lives there, and errors are thrown only after the frame returned.
// libpng writes the chunks before the image data; the image data of a picture
// that is not interlaced is filtered and compressed here, band by band on the
// threads the encoding may use, and written with the end chunk after them.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codecs/BandDeflate.h"
#include "codecs/CodecBytes.h"
#include "codecs/png/PNGCodec.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/NativeCodecs.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "platform/CodePages.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxAccessScope.h"
#include "raster/edit/PxMask.h"
#include "raster/colour/PxExactPalette.h"
#include "raster/colour/PxQuantizer.h"
#include "raster/colour/PxRgbRows.h"
#include "raster/core/PxRasterHelpers.h"
#include "raster/core/PxRasterThreads.h"
#include "raster/core/PxRowAccess.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using raster::TPxBitmap;
using raster::TRGB;

constexpr const char* kPngError = "Error on creating PNG";
constexpr int32_t kLatin1CodePage = 28591;
constexpr size_t kMaxKeyLength = 79;
// Image data chunks written here hold at most this many bytes.
constexpr size_t kDataChunkBytes = 65536;

// ---- libpng callbacks ---------------------------------------------------------

struct TPngOut {
  raster::TPxStream* Stream = nullptr;
  std::atomic<bool>* Aborting = nullptr;
  bool Failed = false;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

void OnPngWrite(png_structp png, png_bytep data, size_t length) {
  auto& out = *static_cast<TPngOut*>(png_get_io_ptr(png));
  if (out.Failed) return;
  if (!raster::SafeStreamWrite(*out.Stream, out.Aborting, data, int64_t(length))) out.Failed = true;
}
void OnPngFlush(png_structp) {}

// ---- the C frames: false when libpng reported an error -----------------------

struct TPngSetup {
  png_uint_32 Width = 0, Height = 0;
  int Depth = 8, ColorType = PNG_COLOR_TYPE_RGB, Interlace = PNG_INTERLACE_NONE;
  const png_color* Palette = nullptr;
  int PaletteCount = 0;
  // The tRNS chunk: the alpha of the palette's first TransparencyCount entries.
  const png_byte* Transparency = nullptr;
  int TransparencyCount = 0;
  png_color_16 Background{};
  png_uint_32 PpmX = 0, PpmY = 0;
  int Filters = PNG_FILTER_NONE;
  int Level = 5;
  const png_text* Texts = nullptr;
  int TextCount = 0;
};

bool PngSetUp(png_structp png, png_infop info, const TPngSetup* s, int* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, s->Width, s->Height, s->Depth, s->ColorType, s->Interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (s->PaletteCount > 0) png_set_PLTE(png, info, s->Palette, s->PaletteCount);
  if (s->TransparencyCount > 0) png_set_tRNS(png, info, s->Transparency, s->TransparencyCount, nullptr);
  png_set_bKGD(png, info, &s->Background);
  if (s->PpmX > 0 && s->PpmY > 0) png_set_pHYs(png, info, s->PpmX, s->PpmY, PNG_RESOLUTION_METER);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, s->Filters);
  png_set_compression_level(png, s->Level);
  if (s->TextCount > 0) png_set_text(png, info, s->Texts, s->TextCount);
  png_write_info(png, info);
  *passes = png_set_interlace_handling(png);
  return true;
}

bool PngWriteRow(png_structp png, png_const_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool PngWriteEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

// ---- the C++ side -------------------------------------------------------------

// libpng's write and information objects, destroyed on every way out.
class TPngWriteObjects {
 public:
  explicit TPngWriteObjects(TPngOut& out) {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, OnPngError, OnPngWarning);
    if (png) info = png_create_info_struct(png);
    if (info) png_set_write_fn(png, &out, OnPngWrite, OnPngFlush);
  }
  ~TPngWriteObjects() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
  TPngWriteObjects(const TPngWriteObjects&) = delete;
  TPngWriteObjects& operator=(const TPngWriteObjects&) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
};

[[noreturn]] void Fail(TProgressRec& Progress) {
  Progress.Abort();
  throw raster::EAbort(kPngError);
}

int FilterFlags(imageio::TIOPNGFilter f) {
  constexpr int kFlags[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_PAETH,
                            PNG_FILTER_UP,   PNG_FILTER_AVG, PNG_ALL_FILTERS};
  const size_t i = size_t(f);
  return i < std::size(kFlags) ? kFlags[i] : PNG_FILTER_NONE;
}

png_uint_32 PixelsPerMetre(int32_t dpi) {
  return png_uint_32(std::clamp(std::lround(double(dpi) * 100.0 / 2.54), 0L, long(INT32_MAX)));
}

int32_t GreyLevel(TRGB c) { return (21 * c.r + 71 * c.g + 8 * c.b) / 100; }

// A keyword PNG readers accept: 1 to 79 printable Latin-1 bytes, no leading,
// trailing or doubled space.
bool ValidKeyword(const std::string& key) {
  if (key.empty() || key.size() > kMaxKeyLength || key.front() == ' ' || key.back() == ' ') return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const auto c = uint8_t(key[i]);
    if (c < 32 || (c > 126 && c < 161)) return false;
    if (c == ' ' && i > 0 && key[i - 1] == ' ') return false;
  }
  return true;
}

// ---- the image data ------------------------------------------------------------

uint8_t PaethPredictor(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filter types as the image data names them.
enum TFilterType : uint8_t { ftNone, ftSub, ftUp, ftAverage, ftPaeth };

// A row filtered by one type against the row above (zeros above the first row); bpp is
// the bytes of one whole pixel, at least 1.
void FilterRow(TFilterType type, const uint8_t* row, const uint8_t* prior, size_t n, size_t bpp, uint8_t* out) {
  const size_t head = std::min(bpp, n);
  switch (type) {
    case ftNone: std::memcpy(out, row, n); return;
    case ftSub:
      std::memcpy(out, row, head);
      for (size_t i = head; i < n; ++i) out[i] = uint8_t(row[i] - row[i - bpp]);
      return;
    case ftUp:
      for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - prior[i]);
      return;
    case ftAverage:
      for (size_t i = 0; i < head; ++i) out[i] = uint8_t(row[i] - (prior[i] >> 1));
      for (size_t i = head; i < n; ++i) out[i] = uint8_t(row[i] - ((row[i - bpp] + prior[i]) >> 1));
      return;
    case ftPaeth:
      for (size_t i = 0; i < head; ++i) out[i] = uint8_t(row[i] - prior[i]);
      for (size_t i = head; i < n; ++i)
        out[i] = uint8_t(row[i] - PaethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
      return;
  }
}

// Filters rows with the one filter allowed, or, among several, with the one whose bytes
// read as signed values have the smallest sum of magnitudes.
class TRowFilter {
 public:
  TRowFilter(int flags, size_t rowBytes, size_t bpp) : fBytes(rowBytes), fBpp(bpp) {
    for (const TFilterType t : {ftNone, ftSub, ftUp, ftAverage, ftPaeth})
      if ((flags & (PNG_FILTER_NONE << t)) != 0) fTypes.push_back(t);
    if (fTypes.empty()) fTypes.push_back(ftNone);
    if (fTypes.size() > 1) fTrial.resize(rowBytes);
  }

  // out: the type byte, then the filtered row.
  void Apply(const uint8_t* row, const uint8_t* prior, uint8_t* out) {
    out[0] = fTypes.front();
    FilterRow(fTypes.front(), row, prior, fBytes, fBpp, out + 1);
    if (fTypes.size() == 1) return;
    uint64_t best = Magnitude(out + 1);
    for (size_t k = 1; k < fTypes.size(); ++k) {
      FilterRow(fTypes[k], row, prior, fBytes, fBpp, fTrial.data());
      const uint64_t m = Magnitude(fTrial.data());
      if (m >= best) continue;
      best = m;
      out[0] = fTypes[k];
      std::memcpy(out + 1, fTrial.data(), fBytes);
    }
  }

 private:
  uint64_t Magnitude(const uint8_t* bytes) const {
    uint64_t sum = 0;
    for (size_t i = 0; i < fBytes; ++i) sum += uint64_t(std::abs(int(int8_t(bytes[i]))));
    return sum;
  }

  size_t fBytes, fBpp;
  std::vector<TFilterType> fTypes;
  std::vector<uint8_t> fTrial;
};

// A chunk: its length, type, data and the CRC of type and data.
void PutChunk(TPngOut& out, const char (&type)[5], std::span<const uint8_t> data) {
  if (out.Failed) return;
  uint8_t head[8];
  for (int i = 0; i < 4; ++i) head[i] = uint8_t(data.size() >> (24 - 8 * i));
  std::memcpy(head + 4, type, 4);
  uint32_t crc = uint32_t(libdeflate_crc32(0, head + 4, 4));
  if (!data.empty()) crc = uint32_t(libdeflate_crc32(crc, data.data(), data.size()));  // no buffer: a fresh sum
  const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  for (const std::span<const uint8_t> part : {std::span<const uint8_t>(head), data, std::span<const uint8_t>(tail)})
    if (!part.empty() && !raster::SafeStreamWrite(*out.Stream, out.Aborting, part.data(), int64_t(part.size())))
      out.Failed = true;
}

// How the rows of the file are made.
// Palette1: a bilevel picture of two colours other than black and white.
// PaletteExact: entry 0 transparent, then every colour with its alpha as the picture has it.
enum class TRowKind { Grey1, Grey8, Grey16, Palette, PaletteAlpha, RGB, RGBA, Palette1, PaletteExact };

class TPngWriter {
 public:
  explicit TPngWriter(TPxEncodeArgs& Args) : fArgs(Args), fP(Args.Params), fBitmap(*Args.Bitmap) {}

  int32_t Write() {
    Choose();
    TPngOut out{&fArgs.Stream, fArgs.Progress.Aborting};
    TPngWriteObjects w(out);
    if (w.png == nullptr || w.info == nullptr) Fail(fArgs.Progress);
    TPngSetup s = Setup();
    int passes = 1;
    if (!PngSetUp(w.png, w.info, &s, &passes)) Fail(fArgs.Progress);
    if (s.Interlace == PNG_INTERLACE_NONE) return WriteImageData(out, s) ? 1 : 0;
    if (!WriteRows(w.png, passes)) return 0;
    if (out.Failed || fArgs.Progress.IsAborting()) return 0;
    if (!PngWriteEnd(w.png, w.info)) Fail(fArgs.Progress);
    return out.Failed ? 0 : 1;
  }

 private:
  bool MaskTransparent() const {
    const raster::TPxMask* m = fArgs.AlphaMask;
    if (m == nullptr || m->Width() != fBitmap.Width() || m->Height() != fBitmap.Height() || m->BitsPerPixel() != 8)
      return false;
    for (int32_t y = 0; y < m->Height(); ++y) {
      const uint8_t* row = m->GetScanline(y);
      if (std::any_of(row, row + m->Width(), [](uint8_t a) { return a != 255; })) return true;
    }
    return false;
  }

  // A px24RGB view of the raster (the raster itself or a copy).
  TPxBitmap& Rgb() {
    if (fBitmap.PixelFormat() == raster::px24RGB) return fBitmap;
    if (!fCopy && !(fCopy = raster::Rgb24Copy(fBitmap))) Fail(fArgs.Progress);
    return *fCopy;
  }

  // Colour type, depth, palette and row source from the record and the raster.
  void Choose() {
    const int32_t spp = fP.SamplesPerPixel();
    int32_t bps = fP.BitsPerSample();
    if (spp == 1 && bps != 1 && bps != 8 && bps != 16) fP.SetBitsPerSample(bps = 8);
    fAlpha = MaskTransparent();
    if (spp != 1) return ChooseRGB();
    // A transparent bilevel picture needs a palette entry of its own for transparency.
    if (fAlpha) return ChoosePaletteAlpha();
    if (bps == 1 || fBitmap.PixelFormat() == raster::px1g) return ChooseBilevel();
    if (fBitmap.PixelFormat() == raster::px8g || fBitmap.PixelFormat() == raster::px16g) {
      fKind = bps == 16 ? TRowKind::Grey16 : TRowKind::Grey8;
      fRows = &fBitmap;
      return;
    }
    ChoosePalette(bps);
  }

  void ChooseRGB() {
    fKind = fAlpha ? TRowKind::RGBA : TRowKind::RGB;
    fRows = &Rgb();
  }

  void ChooseBilevel() {
    fKind = TRowKind::Grey1;
    fRows = &fBitmap;
    fAlpha = false;
    if (fBitmap.PixelFormat() == raster::px1g) return;
    TRGB dark, light;
    if (!(fCopy = raster::BilevelCopy(fBitmap, dark, light))) Fail(fArgs.Progress);
    fRows = fCopy.get();
    if (dark == TRGB{0, 0, 0} && light == TRGB{255, 255, 255}) return;
    fKind = TRowKind::Palette1;
    fPalette = {dark, light};
  }

  // Entry 0 the background, fully transparent; the colours from entry 1. A px8p
  // raster with only clear and opaque pixels keeps its own indices (plus 1) while
  // none is 255; a picture whose colours with their alpha fit the other 255 entries
  // keeps them all, each entry with its alpha; else a 24-bit copy is quantized to
  // 255 colours, each pixel clear or opaque.
  void ChoosePaletteAlpha() {
    fKind = TRowKind::PaletteAlpha;
    fPalette.assign(1, fP.PNG_Background());
    fTransparency.assign(1, 0);
    if (fBitmap.PixelFormat() == raster::px8p && !MaskTranslucent() && raster::LargestPaletteIndex(fBitmap) < 255) {
      fRows = &fBitmap;
      for (int32_t i = 0; i < std::min(fBitmap.PaletteLength(), 255); ++i) fPalette.push_back(fBitmap.GetPaletteEntry(i));
      fPalette.resize(std::max<size_t>(fPalette.size(), size_t(raster::LargestPaletteIndex(fBitmap)) + 2));
      return;
    }
    fRows = &Rgb();
    if (ChooseExact()) return;
    std::vector<TRGB> colours(255);
    fQuantizer = std::make_unique<raster::TPxQuantizer>(*fRows, colours, 255);
    fPalette.insert(fPalette.end(), colours.begin(), colours.begin() + std::max(fQuantizer->ColorCount(), 1));
  }

  // Every colour with its alpha in entries 1 to 255, when they fit.
  bool ChooseExact() {
    auto exact = std::make_unique<raster::TPxExactPalette>(255);
    {
      raster::TPxRgbRows rows(*fRows);
      for (int32_t y = 0; y < rows.Height(); ++y)
        if (!exact->AddRow(rows.Row(y), fArgs.AlphaMask->GetScanline(y), rows.Width())) return false;
    }
    fKind = TRowKind::PaletteExact;
    for (const raster::TPxExactPalette::TEntry& e : exact->Entries()) fPalette.push_back(e.Colour);
    for (size_t i = 0; i < exact->TranslucentCount(); ++i) fTransparency.push_back(exact->Entries()[i].Alpha);
    fExact = std::move(exact);
    return true;
  }

  // Some pixel neither clear nor opaque.
  bool MaskTranslucent() const {
    const raster::TPxMask& m = *fArgs.AlphaMask;
    for (int32_t y = 0; y < m.Height(); ++y) {
      const uint8_t* row = m.GetScanline(y);
      if (std::any_of(row, row + m.Width(), [](uint8_t a) { return a != 0 && a != 255; })) return true;
    }
    return false;
  }

  // 256 colours from the quantizer; a grey image becomes a grey one of the
  // asked depth. A px8p raster keeps its indices and palette.
  void ChoosePalette(int32_t bps) {
    fKind = TRowKind::Palette;
    if (fBitmap.PixelFormat() == raster::px8p && !PaletteIsGrey()) {
      fRows = &fBitmap;
      for (int32_t i = 0; i < fBitmap.PaletteLength(); ++i) fPalette.push_back(fBitmap.GetPaletteEntry(i));
      fPalette.resize(std::max<size_t>(fPalette.size(), size_t(raster::LargestPaletteIndex(fBitmap)) + 1));
      return;
    }
    fRows = &Rgb();
    std::vector<TRGB> colours(256);
    fQuantizer = std::make_unique<raster::TPxQuantizer>(*fRows, colours, 256);
    if (fQuantizer->GrayScale()) {
      fKind = bps == 16 ? TRowKind::Grey16 : TRowKind::Grey8;
      return;
    }
    fPalette.assign(colours.begin(), colours.begin() + std::max(fQuantizer->ColorCount(), 1));
  }

  bool PaletteIsGrey() {
    for (int32_t i = 0; i < fBitmap.PaletteLength(); ++i) {
      const TRGB c = fBitmap.GetPaletteEntry(i);
      if (c.r != c.g || c.g != c.b) return false;
    }
    return true;
  }


  // The background in the image's own terms: a palette index, a grey level of
  // the depth, or 8-bit red, green and blue.
  png_color_16 Background() const {
    const TRGB c = fP.PNG_Background();
    png_color_16 bg{};
    const int32_t level = GreyLevel(c);
    switch (fKind) {
      case TRowKind::Grey1: bg.gray = level >= 128 ? 1 : 0; break;
      case TRowKind::Grey8: bg.gray = png_uint_16(level); break;
      case TRowKind::Grey16: bg.gray = png_uint_16(level * 257); break;
      case TRowKind::PaletteAlpha:
      case TRowKind::PaletteExact: bg.index = 0; break;
      case TRowKind::Palette:
      case TRowKind::Palette1: bg.index = png_byte(NearestEntry(c)); break;
      default: bg.red = c.r, bg.green = c.g, bg.blue = c.b; break;
    }
    return bg;
  }

  size_t NearestEntry(TRGB c) const {
    if (fQuantizer) return size_t(fQuantizer->ColorIndex(c));
    size_t best = 0;
    int bestDistance = INT32_MAX;
    for (size_t i = 0; i < fPalette.size(); ++i) {
      const TRGB p = fPalette[i];
      const int d = std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b);
      if (d < bestDistance) bestDistance = d, best = i;
    }
    return best;
  }

  TPngSetup Setup() {
    TPngSetup s;
    s.Width = png_uint_32(fBitmap.Width());
    s.Height = png_uint_32(fBitmap.Height());
    constexpr int kColorTypes[] = {PNG_COLOR_TYPE_GRAY,    PNG_COLOR_TYPE_GRAY,    PNG_COLOR_TYPE_GRAY,
                                   PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_RGB,
                                   PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_PALETTE};
    constexpr int kDepths[] = {1, 8, 16, 8, 8, 8, 8, 1, 8};
    s.ColorType = kColorTypes[int(fKind)];
    s.Depth = kDepths[int(fKind)];
    s.Interlace = fP.PNG_Interlaced() ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    for (const TRGB c : fPalette) fPngPalette.push_back(png_color{c.r, c.g, c.b});
    s.Palette = fPngPalette.data();
    s.PaletteCount = s.ColorType == PNG_COLOR_TYPE_PALETTE ? int(std::min<size_t>(fPngPalette.size(), 256)) : 0;
    s.Transparency = fTransparency.data();
    s.TransparencyCount = int(fTransparency.size());
    s.Background = Background();
    s.PpmX = PixelsPerMetre(fP.DpiX());
    s.PpmY = PixelsPerMetre(fP.DpiY());
    s.Filters = FilterFlags(fP.PNG_Filter());
    s.Level = std::clamp(fP.PNG_Compression(), 0, 9);
    PrepareTexts();
    s.Texts = fTexts.data();
    s.TextCount = int(fTexts.size());
    return s;
  }

  // Pairs of key and value in Latin-1; pairs with a key PNG does not allow are skipped.
  void PrepareTexts() {
    const auto& keys = fP.PNG_TextKeys();
    const auto& values = fP.PNG_TextValues();
    for (size_t i = 0; i < std::min(keys.size(), values.size()); ++i) {
      std::string key = platform::Utf8ToCodePage(keys[i], kLatin1CodePage);
      if (!ValidKeyword(key)) continue;
      fTextStrings.push_back(std::move(key));
      fTextStrings.push_back(platform::Utf8ToCodePage(values[i], kLatin1CodePage));
    }
    for (size_t i = 0; i + 1 < fTextStrings.size(); i += 2) {
      png_text t{};
      t.compression = PNG_TEXT_COMPRESSION_NONE;
      t.key = fTextStrings[i].data();
      t.text = fTextStrings[i + 1].data();
      t.text_length = fTextStrings[i + 1].size();
      fTexts.push_back(t);
    }
  }

  // Bytes of one row of the file, and of one whole pixel (at least 1).
  size_t RowBytes() const {
    constexpr int kRowBytesPerPixel[] = {1, 1, 2, 1, 1, 3, 4, 1, 1};
    const auto w = size_t(fBitmap.Width());
    return fKind == TRowKind::Grey1 || fKind == TRowKind::Palette1 ? (w + 7) / 8
                                                                     : w * size_t(kRowBytesPerPixel[int(fKind)]);
  }
  size_t PixelBytes() const {
    constexpr size_t kPixelBytes[] = {1, 1, 2, 1, 1, 3, 4, 1, 1};
    return kPixelBytes[int(fKind)];
  }

  // Row y of the file, red, green and blue in that order.
  void BuildRow(int32_t y, uint8_t* row, raster::TPxRowReader& rows) const {
    const int32_t w = fBitmap.Width();
    const uint8_t* src = rows.Row(y);
    const auto* rgb = reinterpret_cast<const TRGB*>(src);
    const uint8_t* alpha = fAlpha ? fArgs.AlphaMask->GetScanline(y) : nullptr;
    const bool raw8 = fRows->PixelFormat() == raster::px8g || fRows->PixelFormat() == raster::px8p;
    switch (fKind) {
      case TRowKind::Grey1:
      case TRowKind::Palette1: std::memcpy(row, src, size_t((w + 7) / 8)); return;
      case TRowKind::RGB:
        for (int32_t x = 0; x < w; ++x) {
          row[size_t(x) * 3] = rgb[x].r, row[size_t(x) * 3 + 1] = rgb[x].g, row[size_t(x) * 3 + 2] = rgb[x].b;
        }
        return;
      case TRowKind::RGBA:
        for (int32_t x = 0; x < w; ++x) {
          row[size_t(x) * 4] = rgb[x].r, row[size_t(x) * 4 + 1] = rgb[x].g, row[size_t(x) * 4 + 2] = rgb[x].b;
          row[size_t(x) * 4 + 3] = alpha[x];
        }
        return;
      case TRowKind::Grey8:
        for (int32_t x = 0; x < w; ++x) row[size_t(x)] = raw8 ? src[x] : uint8_t(GreySample(src, rgb, x) >> 8);
        return;
      case TRowKind::Grey16: return BuildGrey16(src, rgb, w, row);
      case TRowKind::Palette:
        for (int32_t x = 0; x < w; ++x) row[size_t(x)] = raw8 ? src[x] : IndexOf(rgb[x]);
        return;
      case TRowKind::PaletteAlpha:
        for (int32_t x = 0; x < w; ++x)
          row[size_t(x)] = alpha[x] < kShownAlpha ? 0 : uint8_t((raw8 ? src[x] : IndexOf(rgb[x])) + 1);
        return;
      case TRowKind::PaletteExact:
        for (int32_t x = 0; x < w; ++x) row[size_t(x)] = alpha[x] == 0 ? 0 : uint8_t(fExact->Index(rgb[x], alpha[x]) + 1);
        return;
    }
  }

  // Pixel x as a 16-bit grey: a px16g sample whole, an 8-bit level times 257.
  uint32_t GreySample(const uint8_t* src, const TRGB* rgb, int32_t x) const {
    if (fRows->PixelFormat() == raster::px16g) {
      uint16_t sample;
      std::memcpy(&sample, src + 2 * x, 2);
      return sample;
    }
    return uint32_t(fRows->PixelFormat() == raster::px8g ? src[x] : IndexOf(rgb[x])) * 257u;
  }

  // 16-bit grey, most significant byte first.
  void BuildGrey16(const uint8_t* src, const TRGB* rgb, int32_t w, uint8_t* row) const {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = GreySample(src, rgb, x);
      row[size_t(x) * 2] = uint8_t(v >> 8);
      row[size_t(x) * 2 + 1] = uint8_t(v);
    }
  }

  uint8_t IndexOf(TRGB c) const { return uint8_t(fQuantizer ? fQuantizer->ColorIndex(c) : GreyLevel(c)); }

  // Every pass over every row of an interlaced picture through libpng until the abort
  // flag is set; false on a libpng error (thrown) or an abort.
  bool WriteRows(png_structp png, int passes) {
    raster::TPxRowReader rows(*fRows, 1);
    const int32_t h = fBitmap.Height();
    std::vector<uint8_t> row(RowBytes() + 8, 0);
    TProgressRec& progress = fArgs.Progress;
    progress.per1 = 100.0 / (double(h) * passes);
    progress.val = 0;
    for (int pass = 0; pass < passes; ++pass)
      for (int32_t y = 0; y < h; ++y) {
        if (progress.IsAborting()) return false;
        BuildRow(y, row.data(), rows);
        if (!PngWriteRow(png, row.data())) Fail(progress);
        progress.Report(int32_t(++progress.val * progress.per1));
      }
    return !progress.IsAborting();
  }

  // Rows [first, last) of the image data, each a filter type byte and the filtered row.
  void MakeDataRows(int32_t first, int32_t last, uint8_t* out, raster::TPxRowReader& rows, int filters) const {
    const size_t n = RowBytes();
    std::vector<uint8_t> prior(n, 0), row(n, 0);
    TRowFilter filter(filters, n, PixelBytes());
    if (first > 0) BuildRow(first - 1, prior.data(), rows);
    for (int32_t y = first; y < last; ++y, out += n + 1) {
      BuildRow(y, row.data(), rows);
      filter.Apply(row.data(), prior.data(), out);
      std::swap(row, prior);
    }
  }

  // The image data of a picture that is not interlaced and the end chunk; false on an
  // abort or a short write.
  bool WriteImageData(TPngOut& out, const TPngSetup& s) {
    raster::TPxRowReader rows(*fRows, 2);
    // Room for data that does not compress, with its chunks and the end.
    ReserveRoom(*out.Stream, int64_t(RowBytes() + 1) * fBitmap.Height() * 1001 / 1000 + 65536);
    TProgressRec& progress = fArgs.Progress;
    progress.per1 = 100.0 / double(fBitmap.Height());
    progress.val = 0;
    TBandDeflateJob job;
    job.Rows = fBitmap.Height();
    job.RowBytes = RowBytes() + 1;
    job.Level = s.Level;
    job.Threads = rows.Shared() ? raster::EncodeThreads() : 1;
    job.Aborting = progress.Aborting;
    std::vector<uint8_t> chunk;
    chunk.reserve(kDataChunkBytes);
    job.Progress = [&](int32_t done) {
      progress.val = done;
      progress.Report(int32_t(done * progress.per1));
    };
    const bool whole = DeflateBands(
        job, [&](int32_t first, int32_t last, uint8_t* o) { MakeDataRows(first, last, o, rows, s.Filters); },
        [&](std::span<const uint8_t> piece) {
          while (!piece.empty()) {
            const size_t take = std::min(kDataChunkBytes - chunk.size(), piece.size());
            chunk.insert(chunk.end(), piece.begin(), piece.begin() + ptrdiff_t(take));
            piece = piece.subspan(take);
            if (chunk.size() == kDataChunkBytes) PutChunk(out, "IDAT", chunk), chunk.clear();
          }
        });
    if (!whole || progress.IsAborting()) return false;
    if (!chunk.empty()) PutChunk(out, "IDAT", chunk);
    PutChunk(out, "IEND", {});
    return !out.Failed;
  }

  TPxEncodeArgs& fArgs;
  imageio::TImageParams& fP;
  TPxBitmap& fBitmap;
  TRowKind fKind = TRowKind::RGB;
  bool fAlpha = false;
  std::unique_ptr<TPxBitmap> fCopy;
  TPxBitmap* fRows = nullptr;
  std::unique_ptr<raster::TPxQuantizer> fQuantizer;
  std::unique_ptr<raster::TPxExactPalette> fExact;
  std::vector<TRGB> fPalette;
  std::vector<png_byte> fTransparency;
  std::vector<png_color> fPngPalette;
  std::vector<std::string> fTextStrings;
  std::vector<png_text> fTexts;
};

}  // namespace

int32_t EncodePNGStream(TPxEncodeArgs& Args) {
  if (Args.Bitmap == nullptr || Args.Bitmap->IsEmpty()) {
    Args.Progress.Abort();
    return 0;
  }
  return TPngWriter(Args).Write();
}

void RegisterPNGEncoder() {
  TPxCodecEntry entry = imageio::CodecEntry(imageio::pxftPNG);
  entry.Encode = EncodePNGStream;
  imageio::RegisterCodec(imageio::pxftPNG, entry);
}

}  // namespace codecs
