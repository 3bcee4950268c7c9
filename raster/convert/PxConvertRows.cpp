// Row loops of the pixel-format conversions. Each source format has a reader
// (colour, grey, 16-bit grey, float, 48-bit words); the loops of the table
// below combine a reader with the writer of the target format.
#include "raster/convert/PxConvertRows.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "raster/colour/PxCIELab.h"
#include "raster/colour/PxQuantizer.h"

namespace raster {

// Converts rows of pixels between raster formats. Each row loop is a template over the source
// format: it asks the reader Src for a pixel as colour, grey, float or 16-bit words and stores it
// in the layout of its target. BuildTable enters the loops by source and target format, and
// PxConversionRule looks up a pair, giving a direct loop, a dither loop or the route through 24
// bits. The loops share one TPxRowContext, which holds the palette tables, the grey window and the
// row number, so it has to be filled before they run.
static_assert(std::endian::native == std::endian::little, "16-bit and float pixels are read in host order");

// Entries 0 to 7 are the column x mod 8 = 0 for eight picture rows, so a step of 8 in the index
// moves one pixel right and a step of 1 moves one row down.
const std::array<uint8_t, 64> kPxBayer = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                                          12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                                          3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                                          15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};

namespace {

// ---- raw pixel access ------------------------------------------------------

inline uint16_t Word(const uint8_t* p) { return PxLoad<uint16_t>(p); }
inline void PutWord(uint8_t* p, uint32_t v) { PxStore(p, uint16_t(v)); }
inline float Float(const uint8_t* p) { return PxLoad<float>(p); }
inline void PutFloat(uint8_t* p, double v) { PxStore(p, float(v)); }
// Bit 7 is the leftmost pixel: x = 10 reads byte 1 and shifts it right by 5.
inline bool Bit(const uint8_t* s, int32_t x) { return (s[x >> 3] >> (7 - (x & 7))) & 1; }
// Trunc(v * scale) of a px32f value read as PxUnitFloat: 0 .. scale, never out of range.
inline uint32_t ScaledUnit(const uint8_t* p, double scale) { return uint32_t(double(PxUnitFloat(Float(p))) * scale); }

// One pixel as 16-bit channel values, held in 32 bits; the readers fill in 0 to 65535, so PutWord
// cuts nothing off.
struct TWords48 {
  uint32_t r, g, b;
};

// ---- readers by source format ----------------------------------------------

template <TPxPixelFormat F>
struct Src;

// The primary template has no body, and a reader may lack methods. A new rule in BuildTable that
// needs a missing one does not compile until the reader gets it.
template <>
struct Src<px1g> {
  static TRGB Colour(const uint8_t* s, int32_t x, const TPxRowContext&) {
    const uint8_t v = Bit(s, x) ? 255 : 0;
    return {v, v, v};
  }
  static uint32_t Grey(const uint8_t* s, int32_t x, const TPxRowContext&) { return Bit(s, x) ? 255 : 0; }
  static uint32_t Grey16(const uint8_t* s, int32_t x, const TPxRowContext&) { return Bit(s, x) ? 65535 : 0; }
  static double Unit(const uint8_t* s, int32_t x, const TPxRowContext&) { return Bit(s, x) ? 1.0 : 0.0; }
  static TWords48 Words(const uint8_t* s, int32_t x, const TPxRowContext&) {
    const uint32_t v = Bit(s, x) ? 65535 : 0;
    return {v, v, v};
  }
};

template <>
struct Src<px8p> {
  // The context tables have 256 entries, so every byte value is a valid index whatever the
  // palette's length.
  static TRGB Colour(const uint8_t* s, int32_t x, const TPxRowContext& c) { return c.Palette[s[x]]; }
  static uint32_t Grey(const uint8_t* s, int32_t x, const TPxRowContext& c) { return c.PaletteGrey[s[x]]; }
  static uint32_t Grey16(const uint8_t* s, int32_t x, const TPxRowContext& c) { return c.PaletteGrey16[s[x]]; }
  static double Unit(const uint8_t* s, int32_t x, const TPxRowContext& c) { return c.PaletteFloat[s[x]]; }
  static TWords48 Words(const uint8_t* s, int32_t x, const TPxRowContext& c) {
    const TRGB p = c.Palette[s[x]];
    // Times 257 repeats the byte in both halves of the word: 0 stays 0 and 255 becomes 65535,
    // where a shift by 8 would stop at 65280.
    return {p.r * 257u, p.g * 257u, p.b * 257u};
  }
};

template <>
struct Src<px8g> {
  static TRGB Colour(const uint8_t* s, int32_t x, const TPxRowContext&) { return {s[x], s[x], s[x]}; }
  static uint32_t Grey(const uint8_t* s, int32_t x, const TPxRowContext&) { return s[x]; }
  static uint32_t Grey16(const uint8_t* s, int32_t x, const TPxRowContext&) { return s[x] * 257u; }
  static double Unit(const uint8_t* s, int32_t x, const TPxRowContext&) { return s[x] / 255.0; }
  static TWords48 Words(const uint8_t* s, int32_t x, const TPxRowContext&) {
    const uint32_t v = s[x] * 257u;
    return {v, v, v};
  }
};

template <>
struct Src<px16g> {
  static TRGB Colour(const uint8_t* s, int32_t x, const TPxRowContext&) {
    // Keeps the high byte without rounding, so 0x12FF gives 0x12.
    const uint8_t v = uint8_t(Word(s + 2 * x) >> 8);
    return {v, v, v};
  }
  static uint32_t Grey(const uint8_t* s, int32_t x, const TPxRowContext&) { return Word(s + 2 * x) >> 8; }
  static double Unit(const uint8_t* s, int32_t x, const TPxRowContext&) { return Word(s + 2 * x) / 65535.0; }
  static TWords48 Words(const uint8_t* s, int32_t x, const TPxRowContext&) {
    const uint32_t v = Word(s + 2 * x);
    return {v, v, v};
  }
};

template <>
struct Src<px24RGB> {
  static TRGB Colour(const uint8_t* s, int32_t x, const TPxRowContext&) {
    // TRGB lists blue, green, red, which is also the byte order of a 24-bit pixel, so the bytes go
    // over in sequence.
    return {s[3 * x], s[3 * x + 1], s[3 * x + 2]};
  }
  static uint32_t Grey(const uint8_t* s, int32_t x, const TPxRowContext& c) {
    // PxGrey takes red first, hence the falling offsets.
    return PxGrey(s[3 * x + 2], s[3 * x + 1], s[3 * x], c.Weights);
  }
  static uint32_t Grey16(const uint8_t* s, int32_t x, const TPxRowContext&) {
    // The weights of PxGrey16 add up to 1000, so white gives exactly 65535, and 65535 * 1000 still
    // fits in 32 bits.
    return PxGrey16(s[3 * x + 2] * 257u, s[3 * x + 1] * 257u, s[3 * x] * 257u);
  }
  static double Unit(const uint8_t* s, int32_t x, const TPxRowContext&) {
    return (s[3 * x + 2] * 0.2126 + s[3 * x + 1] * 0.7152 + s[3 * x] * 0.0722) / 255;
  }
  static TWords48 Words(const uint8_t* s, int32_t x, const TPxRowContext&) {
    return {s[3 * x + 2] * 257u, s[3 * x + 1] * 257u, s[3 * x] * 257u};
  }
};

template <>
struct Src<px32f> {
  static TRGB Colour(const uint8_t* s, int32_t x, const TPxRowContext&) {
    // The product is cut off, not rounded: 0.5 gives 127, and 255 is reached from 1.0 upwards.
    const uint8_t v = uint8_t(ScaledUnit(s + 4 * x, 255));
    return {v, v, v};
  }
  static uint32_t Grey(const uint8_t* s, int32_t x, const TPxRowContext&) { return ScaledUnit(s + 4 * x, 255); }
  static uint32_t Grey16(const uint8_t* s, int32_t x, const TPxRowContext&) { return ScaledUnit(s + 4 * x, 65535); }
  static TWords48 Words(const uint8_t* s, int32_t x, const TPxRowContext&) {
    const uint32_t v = ScaledUnit(s + 4 * x, 65535);
    return {v, v, v};
  }
};

template <>
struct Src<pxCMYK> {
  static TRGB Colour(const uint8_t* s, int32_t x, const TPxRowContext& c) {
    // The transforms come from Prepare, or from GetPixelAsRGB when a single pixel is read.
    return CMYKToRGB(PxLoad<uint32_t>(s + 4 * x), c.CMYK);
  }
};

template <>
struct Src<px48RGB> {
  static TRGB Colour(const uint8_t* s, int32_t x, const TPxRowContext&) {
    const uint8_t* p = s + 6 * x;
    // A px48RGB pixel stores red first, the reverse of a 24-bit pixel, so blue is the word at
    // offset 4.
    return {uint8_t(Word(p + 4) >> 8), uint8_t(Word(p + 2) >> 8), uint8_t(Word(p) >> 8)};
  }
  static uint32_t Grey(const uint8_t* s, int32_t x, const TPxRowContext& c) {
    const uint8_t* p = s + 6 * x;
    return PxGrey(Word(p) / 256u, Word(p + 2) / 256u, Word(p + 4) / 256u, c.Weights);
  }
  static uint32_t Grey16(const uint8_t* s, int32_t x, const TPxRowContext&) {
    const uint8_t* p = s + 6 * x;
    return PxGrey16(Word(p), Word(p + 2), Word(p + 4));
  }
  static double Unit(const uint8_t* s, int32_t x, const TPxRowContext&) {
    const uint8_t* p = s + 6 * x;
    return (Word(p) * 0.2126 / 256 + Word(p + 2) * 0.7152 / 256 + Word(p + 4) * 0.0722 / 256) / 255;
  }
};

template <>
struct Src<pxCIELab> {
  static TRGB Colour(const uint8_t* s, int32_t x, const TPxRowContext&) {
    TRGB colour;
    CIELabToRGB(colour, s + 3 * x);
    return colour;
  }
};

template <>
struct Src<px32RGB> {
  static TRGB Colour(const uint8_t* s, int32_t x, const TPxRowContext&) {
    // The fourth byte is ignored on reading, while ToRGB32 writes 255 there.
    return {s[4 * x], s[4 * x + 1], s[4 * x + 2]};
  }
};

// ---- row loops by target format --------------------------------------------

template <TPxPixelFormat F>
void ToRGB24(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  // The two rows must not overlap when the source pixel is narrower than three bytes: writing the
  // first pixel of a px8g row would destroy the next two before they are read.
  for (int32_t x = 0; x < c.Width; ++x, d += 3) {
    const TRGB p = Src<F>::Colour(s, x, c);
    d[0] = p.b, d[1] = p.g, d[2] = p.r;
  }
}

template <TPxPixelFormat F>
void ToRGB32(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  for (int32_t x = 0; x < c.Width; ++x, d += 4) {
    const TRGB p = Src<F>::Colour(s, x, c);
    d[0] = p.b, d[1] = p.g, d[2] = p.r, d[3] = 255;
  }
}

template <TPxPixelFormat F>
void ToGrey8(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  for (int32_t x = 0; x < c.Width; ++x) d[x] = uint8_t(Src<F>::Grey(s, x, c));
}

template <TPxPixelFormat F>
void ToGrey16(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  for (int32_t x = 0; x < c.Width; ++x) PutWord(d + 2 * x, Src<F>::Grey16(s, x, c));
}

template <TPxPixelFormat F>
void ToFloat(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  for (int32_t x = 0; x < c.Width; ++x) PutFloat(d + 4 * x, Src<F>::Unit(s, x, c));
}

template <TPxPixelFormat F>
void ToRGB48(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  for (int32_t x = 0; x < c.Width; ++x, d += 6) {
    const TWords48 w = Src<F>::Words(s, x, c);
    PutWord(d, w.r), PutWord(d + 2, w.g), PutWord(d + 4, w.b);
  }
}

// Palette index of a grey source against the grey ramp (px1g: index 0 or 1).
template <TPxPixelFormat F>
void ToGreyIndex(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  // The grey value itself becomes the index, so the target palette has to run from black at 0 to
  // white at 255; the loop does not write that palette.
  ToGrey8<F>(s, d, c);
}
template <>
void ToGreyIndex<px1g>(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  // White is index 1 here, not 255, so this target needs a palette with black at 0 and white at 1.
  for (int32_t x = 0; x < c.Width; ++x) d[x] = Bit(s, x);
}

// Ordered dither: bit (x, y) is white when Bayer[x mod 8][y mod 8] < grey shr 2.
template <TPxPixelFormat F>
void ToBWOrdered(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  // The caller has to set Row for each picture row; left at one value, every row would get the
  // same eight thresholds.
  const uint8_t* column = kPxBayer.data() + (c.Row & 7);
  for (int32_t x0 = 0; x0 < c.Width; x0 += 8) {
    uint8_t byte = 0;
    // The last group may be short: width 10 leaves n = 2, so its byte gets bits 7 and 6 from
    // pixels and 0 in the other six. Bytes are stored whole, so no old target bits survive.
    const int32_t n = std::min(8, c.Width - x0);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t x = x0 + i;
      // Grey 128 becomes 32 and beats the entries 0 to 31, which makes a flat area half white.
      // Grey below 4 becomes 0 and stays black everywhere.
      if (column[(x & 7) * 8] < (Src<F>::Grey(s, x, c) >> 2)) byte = uint8_t(byte | (0x80 >> i));
    }
    d[x0 >> 3] = byte;
  }
}

void Rows16gToRGB24(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  // Without a window the plain high-byte loop does the work. Below this line black and white are
  // known to differ, so span is not 0.
  if (!c.Window) return ToRGB24<px16g>(s, d, c);
  const double span = c.WindowWhite - c.WindowBlack;
  for (int32_t x = 0; x < c.Width; ++x, d += 3) {
    int64_t v = Word(s + 2 * x);
    // With black 1000 and white 3000, a word of 2000 gives 1000 / 2000 * 255 = 127.5, cut to 127;
    // words under 1000 give 0 and words over 3000 give 255.
    if (v <= c.WindowLo) v = c.WindowLo;
    if (v >= c.WindowHi) v = c.WindowHi;
    // The span keeps any fraction that WindowLo and WindowHi have lost. A NaN black or white value
    // makes g NaN, which the check below turns into level 0.
    const double g = std::trunc(double(v - c.WindowLo) / span * 255);
    // Only the low byte is kept; the range check keeps the conversion defined.
    const uint8_t level = std::isfinite(g) && std::fabs(g) < 9.0e18 ? uint8_t(int64_t(g)) : 0;
    d[0] = d[1] = d[2] = level;
  }
}

void Rows24ToIndex(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  // Prepare does not set Quantizer, so the caller has to attach a cache before this loop runs.
  for (int32_t x = 0; x < c.Width; ++x, s += 3) d[x] = c.Quantizer->Index(TRGB{s[0], s[1], s[2]});
}

void Rows24ToCMYK(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  // The target advances four bytes for every three of the source, so its row needs 4 * Width
  // bytes.
  for (int32_t x = 0; x < c.Width; ++x, s += 3, d += 4) {
    PxStore(d, RGBToCMYK(TRGB{s[0], s[1], s[2]}, c.CMYK));
  }
}

void Rows24ToLab(const uint8_t* s, uint8_t* d, TPxRowContext& c) {
  for (int32_t x = 0; x < c.Width; ++x, s += 3, d += 3) RGBToCIELab(d, TRGB{s[0], s[1], s[2]});
}

// ---- the table --------------------------------------------------------------

using Table = std::array<std::array<TPxConversionRule, kPxPixelFormatCount>, kPxPixelFormatCount>;

constexpr TPxConversionRule Rows(TPxRowConverter f) { return {TPxRuleKind::Rows, f}; }
constexpr TPxConversionRule ToBW(TPxRowConverter f) { return {TPxRuleKind::ToBW, f}; }

// The direct rules of the grey and colour sources that share their loops.
template <TPxPixelFormat F>
constexpr void AddGreySource(Table& t) {
  auto set = [&t](TPxPixelFormat to, TPxConversionRule rule) {
    // Leaves the diagonal alone: px8g to px8g has to stay Same although the list below names px8g
    // as a target.
    if (to != F) t[size_t(F)][size_t(to)] = rule;
  };
  set(px1g, ToBW(&ToBWOrdered<F>));
  set(px8g, Rows(&ToGrey8<F>));
  set(px24RGB, Rows(&ToRGB24<F>));
  set(px32RGB, Rows(&ToRGB32<F>));
  // Src<px48RGB> has no Words method. Merely naming ToRGB48 for it would instantiate the loop and
  // fail to compile, even though set would then drop the rule.
  if constexpr (F != px48RGB) set(px48RGB, Rows(&ToRGB48<F>));
}

constexpr Table BuildTable() {
  Table t{};
  // Starting at 1 leaves row and column 0 as None. Other pairs begin as Same or Via24, so one that
  // gets no loop below, such as pxCMYK to px8g, still has a route.
  for (int from = 1; from < kPxPixelFormatCount; ++from)
    for (int to = 1; to < kPxPixelFormatCount; ++to)
      t[size_t(from)][size_t(to)] = {from == to ? TPxRuleKind::Same : TPxRuleKind::Via24, nullptr};

  AddGreySource<px8p>(t);
  AddGreySource<px8g>(t);
  AddGreySource<px16g>(t);
  AddGreySource<px24RGB>(t);
  AddGreySource<px32f>(t);
  AddGreySource<px48RGB>(t);
  auto at = [&t](TPxPixelFormat from, TPxPixelFormat to) -> TPxConversionRule& {
    return t[size_t(from)][size_t(to)];
  };
  at(px1g, px8p) = Rows(&ToGreyIndex<px1g>);
  at(px1g, px8g) = Rows(&ToGrey8<px1g>);
  at(px1g, px16g) = Rows(&ToGrey16<px1g>);
  at(px1g, px24RGB) = Rows(&ToRGB24<px1g>);
  at(px1g, px32RGB) = Rows(&ToRGB32<px1g>);
  at(px1g, px32f) = Rows(&ToFloat<px1g>);
  at(px1g, px48RGB) = Rows(&ToRGB48<px1g>);

  at(px8p, px16g) = Rows(&ToGrey16<px8p>);
  at(px8p, px32f) = Rows(&ToFloat<px8p>);
  at(px8g, px8p) = Rows(&ToGreyIndex<px8g>);
  at(px8g, px16g) = Rows(&ToGrey16<px8g>);
  at(px8g, px32f) = Rows(&ToFloat<px8g>);
  at(px16g, px8p) = Rows(&ToGreyIndex<px16g>);
  // Replaces the plain loop that AddGreySource entered for this pair, so it has to come after that
  // call; in the other order the grey window would be ignored.
  at(px16g, px24RGB) = Rows(&Rows16gToRGB24);
  at(px16g, px32f) = Rows(&ToFloat<px16g>);
  at(px24RGB, px8p) = Rows(&Rows24ToIndex);
  at(px24RGB, px16g) = Rows(&ToGrey16<px24RGB>);
  at(px24RGB, px32f) = Rows(&ToFloat<px24RGB>);
  at(px24RGB, pxCMYK) = Rows(&Rows24ToCMYK);
  at(px24RGB, pxCIELab) = Rows(&Rows24ToLab);
  at(px32f, px8p) = Rows(&ToGreyIndex<px32f>);
  at(px32f, px16g) = Rows(&ToGrey16<px32f>);
  at(px48RGB, px16g) = Rows(&ToGrey16<px48RGB>);
  at(px48RGB, px32f) = Rows(&ToFloat<px48RGB>);
  at(pxCMYK, px24RGB) = Rows(&ToRGB24<pxCMYK>);
  at(pxCMYK, px32RGB) = Rows(&ToRGB32<pxCMYK>);
  at(pxCIELab, px24RGB) = Rows(&ToRGB24<pxCIELab>);
  at(pxCIELab, px32RGB) = Rows(&ToRGB32<pxCIELab>);
  at(px32RGB, px24RGB) = Rows(&ToRGB24<px32RGB>);
  return t;
}

// Computed at compile time, so a lookup made during static initialisation already finds it
// complete.
constexpr Table kTable = BuildTable();

}  // namespace

const TPxConversionRule& PxConversionRule(TPxPixelFormat From, TPxPixelFormat To) {
  static const TPxConversionRule none{};
  // The casts turn a negative value into a large one, so one comparison covers both ends of the
  // range. The returned reference stays valid for the whole run in either case.
  if (unsigned(From) >= unsigned(kPxPixelFormatCount) || unsigned(To) >= unsigned(kPxPixelFormatCount)) return none;
  return kTable[size_t(From)][size_t(To)];
}

// A px8p row is read through c.Palette, so Prepare must have run for that source. px16g takes the
// plain loop here, not Rows16gToRGB24. A value without a case leaves dst untouched.
void PxRowToRGB24(TPxPixelFormat From, const uint8_t* src, TRGB* dst, TPxRowContext& c) {
  auto* d = reinterpret_cast<uint8_t*>(dst);
  switch (From) {
    case px1g: return ToRGB24<px1g>(src, d, c);
    case px8p: return ToRGB24<px8p>(src, d, c);
    case px8g: return ToRGB24<px8g>(src, d, c);
    case px16g: return ToRGB24<px16g>(src, d, c);
    case px24RGB: std::memcpy(d, src, size_t(c.Width) * 3); return;
    case px32f: return ToRGB24<px32f>(src, d, c);
    case pxCMYK: return ToRGB24<pxCMYK>(src, d, c);
    case px48RGB: return ToRGB24<px48RGB>(src, d, c);
    case pxCIELab: return ToRGB24<pxCIELab>(src, d, c);
    case px32RGB: return ToRGB24<px32RGB>(src, d, c);
    case pxnull: std::memset(d, 0, size_t(c.Width) * 3); return;
  }
}

// Set Weights before this call, because PaletteGrey is computed from them, and call it again for
// another source or target. Row and Quantizer stay with the caller.
void TPxRowContext::Prepare(TPxBitmap& Source, const TPxBitmap& Target) {
  Width = Source.Width();
  CMYK = PxActiveCMYKTransforms();
  if (Source.PixelFormat() == px8p) {
    // A context can be used again: without the clearing, a 16-colour source after a 256-colour one
    // would keep the old entries 16 to 255.
    Palette.fill(TRGB{});
    for (int32_t i = 0; i < std::min(Source.PaletteLength(), 256); ++i) Palette[size_t(i)] = Source.GetPaletteEntry(i);
    for (size_t i = 0; i < 256; ++i) {
      const TRGB p = Palette[i];
      PaletteGrey[i] = uint8_t(PxGrey(p.r, p.g, p.b, Weights));
      PaletteGrey16[i] = uint16_t(PxGrey16(p.r * 257u, p.g * 257u, p.b * 257u));
      PaletteFloat[i] = float((p.r * 0.2126 + p.g * 0.7152 + p.b * 0.0722) / 255);
    }
  }
  Window = Target.WhiteValue() != Target.BlackValue();
  if (Window) {
    auto trunc64 = [](double v) {
      // NaN becomes 0, and the limits lie inside the int64_t range, so the cast is defined for
      // infinite values too.
      return std::isnan(v) ? int64_t(0) : int64_t(std::clamp(std::trunc(v), -9.0e18, 9.0e18));
    };
    WindowBlack = Target.BlackValue();
    WindowWhite = Target.WhiteValue();
    WindowLo = trunc64(WindowBlack);
    WindowHi = trunc64(WindowWhite);
  }
}

// The quantizer is held by reference and must outlive the cache. Stored answers are not dropped
// when it changes, so a changed quantizer needs a new cache.
TPxColorIndexCache::TPxColorIndexCache(const TPxQuantizer& quantizer)
    : fQuantizer(quantizer), fSlots(size_t(1) << kBits, 0) {}

// Each colour has one possible slot. On a mismatch the quantizer is asked and the slot
// overwritten, so two colours sharing a slot cost time but cannot get each other's index, as the
// whole key is compared.
uint8_t TPxColorIndexCache::Index(TRGB colour) {
  // Adding 1 gives black the key 1, so it cannot match an empty slot, which reads as key 0.
  const uint32_t key = (uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b) + 1;
  // The product wraps at 32 bits and its top 16 bits pick the slot: key 1 lands in slot 40503.
  const uint32_t slot = (key * 2654435761u) >> (32 - kBits);
  const uint32_t entry = fSlots[slot];
  if ((entry >> 8) == key) return uint8_t(entry);
  const uint8_t index = uint8_t(fQuantizer.ColorIndex(colour));
  fSlots[slot] = key << 8 | index;
  return index;
}

}  // namespace raster
