// Colour operations: each builds its lookup tables once per call and makes one
// pass over the rows of the frame's rectangle.
#include "raster/colour/PxColorOps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/colour/PxCIELab.h"
#include "raster/colour/PxCMYK.h"
#include "raster/convert/PxConvertRows.h"
#include "raster/core/PxOperationFrame.h"

namespace raster {

namespace {

// Round to nearest, halves to even (the default rounding mode).
int64_t RoundEven(double v) { return int64_t(std::nearbyint(v)); }

// The clamp happens in 64 bits before the cast, so a negative or oversized table value saturates
// at 0 or 255 instead of wrapping round.
template <class T>
T Clamp255(int64_t v) {
  return T(std::clamp<int64_t>(v, 0, 255));
}

// ---- Negative: one row routine per pixel format ----------------------------

using TInvertRow = void (*)(uint8_t* row, int32_t x1, int32_t x2, const TPxCMYKTransforms* cmyk);

void InvertBytes(uint8_t* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i) p[i] = uint8_t(~p[i]);
}

// The leftmost pixel of a byte is its top bit. Pixels 3 to 20 (x1 = 3, x2 = 21) go as 3..7 bit by
// bit, 8..15 as one whole byte and 16..20 bit by bit. A span that ends inside its first byte
// leaves the other two steps with nothing to do.
void InvertBits(uint8_t* row, int32_t x1, int32_t x2, const TPxCMYKTransforms*) {
  int32_t x = x1;
  for (; x < x2 && (x & 7) != 0; ++x) row[x >> 3] ^= uint8_t(0x80 >> (x & 7));
  const int32_t wholeEnd = x + (x2 - x) / 8 * 8;
  InvertBytes(row + (x >> 3), (wholeEnd - x) / 8);
  for (x = wholeEnd; x < x2; ++x) row[x >> 3] ^= uint8_t(0x80 >> (x & 7));
}

// 255 - v and 65535 - v are the complements of the bytes: one routine per pixel size.
template <int kBytes>
void InvertSamples(uint8_t* row, int32_t x1, int32_t x2, const TPxCMYKTransforms*) {
  // The widening comes before the multiplication, so the byte offset of a pixel far along a wide
  // row cannot overflow 32 bits.
  InvertBytes(row + int64_t(x1) * kBytes, int64_t(x2 - x1) * kBytes);
}

// Floats are mirrored about 0.5 without a clamp: 0.2 becomes 0.8, and a sample of 1.5 becomes
// -0.5.
void InvertFloats(uint8_t* row, int32_t x1, int32_t x2, const TPxCMYKTransforms*) {
  for (int32_t x = x1; x < x2; ++x) PxStore(row + 4 * int64_t(x), 1.0f - PxLoad<float>(row + 4 * int64_t(x)));
}

// The fourth byte of the pixel is not a colour sample here and keeps its value.
void InvertRGB32(uint8_t* row, int32_t x1, int32_t x2, const TPxCMYKTransforms*) {
  for (int32_t x = x1; x < x2; ++x) InvertBytes(row + 4 * int64_t(x), 3);
}

// TRGB is initialised in blue, green, red order, the same order in which px24RGB rows hold their
// bytes.
TRGB Inverted(TRGB c) { return {uint8_t(255 - c.b), uint8_t(255 - c.g), uint8_t(255 - c.r)}; }

// Inks are not complemented directly: the pixel goes to RGB, is inverted there and comes back
// through the same transforms. Many ink mixes share one 8-bit RGB colour, so inverting twice need
// not restore the original inks.
void InvertCMYK(uint8_t* row, int32_t x1, int32_t x2, const TPxCMYKTransforms* cmyk) {
  for (int32_t x = x1; x < x2; ++x) {
    uint8_t* p = row + 4 * int64_t(x);
    PxStore(p, RGBToCMYK(Inverted(CMYKToRGB(PxLoad<uint32_t>(p), cmyk)), cmyk));
  }
}

// The pixel is fully read into colour before RGBToCIELab overwrites its three bytes. As with CMYK,
// the inversion itself happens in RGB.
void InvertLab(uint8_t* row, int32_t x1, int32_t x2, const TPxCMYKTransforms*) {
  for (int32_t x = x1; x < x2; ++x) {
    uint8_t* p = row + 3 * int64_t(x);
    TRGB colour;
    CIELabToRGB(colour, p);
    RGBToCIELab(p, Inverted(colour));
  }
}

// Indexed by pixel format; px8p and pxnull have no row routine.
constexpr TInvertRow kInvertRows[kPxPixelFormatCount] = {
    /* pxnull   */ nullptr,
    /* px1g     */ InvertBits,
    /* px8p     */ nullptr,
    /* px8g     */ InvertSamples<1>,
    /* px16g    */ InvertSamples<2>,
    /* px24RGB  */ InvertSamples<3>,
    /* px32f    */ InvertFloats,
    /* pxCMYK   */ InvertCMYK,
    /* px48RGB  */ InvertSamples<6>,
    /* pxCIELab */ InvertLab,
    /* px32RGB  */ InvertRGB32,
};

// The pixel indexes stay as they are, so the change shows in the whole picture, whatever rectangle
// the frame gives.
void InvertPalette(TPxBitmap& bitmap) {
  for (int32_t i = 0; i < bitmap.PaletteLength(); ++i)
    bitmap.SetPaletteEntry(i, Inverted(bitmap.GetPaletteEntry(i)));
}

// Runs rowFn(row, x1, x2) over the rows of the rectangle.
template <class RowFn>
void ForEachRow(TPxBitmap& bitmap, const TPxFrameRect& r, RowFn&& rowFn) {
  // x2 and y2 are exclusive. A row for which GetScanline gives nullptr is skipped and the pass
  // goes on with the next one.
  for (int32_t y = r.y1; y < r.y2; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    if (row) rowFn(row, r.x1, r.x2);
  }
}

// ---- Colorize ---------------------------------------------------------------

// The colour of every grey step g = (R*21 + G*71 + B*8) shr 8 (0..99 with the module weights).
std::array<TRGB, 256> ColorizeTable(int32_t hue, int32_t saturation, double luminosity) {
  std::array<TRGB, 256> table;
  for (int32_t g = 0; g < 256; ++g) {
    // The clamp keeps a large product within int32_t before the cast. With luminosity 1.1, step 50
    // gives value 55, while step 95 gives 104, is held at 100 here and ends as 99 in HSVToRGB.
    const double v = std::isnan(luminosity) ? 0.0 : std::trunc(luminosity * g);
    // Values far outside 0..99 clamp the same way inside HSVToRGB.
    table[size_t(g)] = HSVToRGB(hue, saturation, int32_t(std::clamp(v, -1.0, 100.0)));
  }
  return table;
}

// White with the weights 21, 71 and 8 sums to 25500, and 25500 >> 8 is step 99. The upper bound
// keeps the result a valid index of the 256-entry table should the weights be larger.
uint32_t ColorizeStep(TRGB c) {
  const TPxGrayWeights& w = PxGrayWeights;
  const uint32_t sum = c.r * uint32_t(w.Red) + c.g * uint32_t(w.Green) + c.b * uint32_t(w.Blue);
  return std::min<uint32_t>(sum >> 8, 255);
}

// ---- Brightness, contrast, saturation ---------------------------------------

struct TBcsTables {
  std::array<uint8_t, 256> L{};  // brightness then contrast
  std::array<int32_t, 256> S{};  // a channel's share
  std::array<int32_t, 768> G{};  // the mean's share, by channel sum
};

// Trunc((percent / 100 + 1) * 256), kept inside a range where the tables cannot overflow.
int64_t PercentFactor(int32_t percent) {
  // The factor is fixed point with 8 fraction bits: 0 per cent gives 256 (unchanged), 100 gives
  // 512 (double), -50 gives 128 and -100 gives 0.
  return int64_t(std::trunc(std::clamp((percent / 100.0 + 1) * 256, -1.0e9, 1.0e9)));
}

// Saturation is applied first through S and G, and its clamped result then indexes L, which holds
// brightness and contrast in one lookup. With all three arguments 0 the tables together return
// each channel unchanged.
TBcsTables BuildBcsTables(int32_t Brightness, int32_t Contrast, int32_t Saturation) {
  TBcsTables t;
  const int64_t fb = PercentFactor(Brightness), fs = PercentFactor(Saturation);
  // Contrast turns the tone curve about the level 170, which keeps its value. At 50 the slope is 1
  // / cos(45 degrees) = 1.414, so tone 100 becomes 71; at -100 the slope is practically 0 and
  // every tone ends at 170.
  const double k = Contrast > 0 ? 1 / std::cos(Contrast * std::numbers::pi / 200) : std::cos(Contrast * 0.015708);
  std::array<uint8_t, 256> c{};
  for (int32_t i = 0; i < 256; ++i) c[size_t(i)] = Clamp255<uint8_t>(RoundEven((i - 170) * k + 170));
  // With fb = 256 the expression reduces to j, so neutral brightness changes nothing. With fb =
  // 512, j = 100 gives (99 * 512 + 256) / 256 = 199, which then picks its contrast value from c.
  for (int64_t j = 0; j < 256; ++j) t.L[size_t(j)] = c[size_t(std::clamp<int64_t>(((j - 1) * fb + 256) / 256, 0, 255))];
  // At neutral saturation S[v] is v + 1 and G is -1, so their sum is v again: the two offsets
  // cancel and must be changed together. The bounds keep the later sum small.
  for (int64_t v = 0; v < 256; ++v) t.S[size_t(v)] = int32_t(std::clamp<int64_t>(((v + 1) * fs) >> 8, -1 << 20, 1 << 20));
  // The index is the sum of three bytes, at most 765, so s / 3 stays a valid index of S.
  for (int32_t s = 0; s < 768; ++s) t.G[size_t(s)] = s / 3 - t.S[size_t(s / 3)];
  return t;
}

}  // namespace

// Hue gets one turn and is then clamped, so 400 becomes 40 but 725 becomes 365 and ends at 359.
// For (40, 30, 99) the first sextant gives e = 89 and m = 69, so red, green and blue are 99, 89
// and 69, scaled to 255, 229 and 178.
TRGB HSVToRGB(int32_t h, int32_t s, int32_t v) {
  if (h < 0) h += 360;
  if (h >= 360) h -= 360;
  h = std::clamp(h, 0, 359);
  s = std::clamp(s, 0, 99);
  v = std::clamp(v, 0, 99);
  int32_t r = v, g = v, b = v;
  if (s != 0) {
    // Within a sextant e climbs from m to v and f falls from v to m. The divisor 5940 is 99 * 60,
    // the saturation range times the width of a sextant.
    const int32_t e = v - s * v * (60 - h % 60) / 5940;
    const int32_t f = v - s * v * (h % 60) / 5940;
    const int32_t m = v - s * v / 99;
    switch (h / 60) {
      case 0: r = v, g = e, b = m; break;
      case 1: r = f, g = v, b = m; break;
      case 2: r = m, g = v, b = e; break;
      case 3: r = m, g = f, b = v; break;
      case 4: r = e, g = m, b = v; break;
      default: r = v, g = m, b = f; break;
    }
  }
  auto scale = [](int32_t c) { return uint8_t(RoundEven(c / 99.0 * 255)); };
  return {scale(b), scale(g), scale(r)};
}

// The channels are first rounded to 0..99, so nearby colours can share one result and a round trip
// through HSVToRGB is not exact.
void RGBToHSV(uint32_t colour, int32_t& h, int32_t& s, int32_t& v) {
  auto scale = [](uint32_t c) { return int32_t(RoundEven((c & 0xFF) / 255.0 * 99)); };
  const int32_t r = scale(colour >> 16), g = scale(colour >> 8), b = scale(colour);
  const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  v = mx;
  s = mx == 0 ? 0 : (mx - mn) * 99 / mx;
  h = 0;
  // The largest channel is at most 99, so unequal channels give a saturation of at least 1. Zero
  // therefore means d would be 0, and leaving here avoids dividing by it; greys report hue 0.
  if (s == 0) return;
  const int32_t d = mx - mn;
  if (r == mx)
    h = (g - b) * 60 / d;
  else if (g == mx)
    h = (b - r) * 60 / d + 120;
  else
    h = (r - g) * 60 / d + 240;
  // Red as the largest channel with blue above green gives a negative angle: 99, 0, 50 yields -30,
  // which becomes 330.
  if (h < 0) h += 360;
}

namespace {
// max * (i / max)^e, with x^0 = 1 and 0^e = 0 otherwise.
double GammaLevel(int64_t i, int64_t max, double e) {
  // The exponent is 0 when Gamma is infinite; every level, 0 included, then maps to max.
  if (e == 0) return double(max);
  if (i == 0) return 0;
  return max * std::pow(double(i) / double(max), e);
}
}  // namespace

// A Gamma above 1 lightens the middle tones and leaves both ends fixed: with Gamma 2, level 64
// becomes 255 * sqrt(64 / 255), rounded to 128.
std::array<uint8_t, 256> BuildGammaLUT8(double Gamma) {
  std::array<uint8_t, 256> t{};
  const double e = 1 / Gamma;
  for (int64_t i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(std::clamp<int64_t>(RoundEven(GammaLevel(i, 255, e)), 0, 255));
  return t;
}

// There is one entry for each 16-bit value, so a sample can index the table without a bounds
// check.
std::vector<uint16_t> BuildGammaLUT16(double Gamma) {
  std::vector<uint16_t> t(65536);
  const double e = 1 / Gamma;
  for (int64_t i = 0; i < 65536; ++i)
    t[size_t(i)] = uint16_t(std::clamp<int64_t>(RoundEven(GammaLevel(i, 65535, e)), 0, 65535));
  return t;
}

bool Negative(TImageProc& Proc) {
  return PxRunInFrame(Proc, {}, "Negative", [](TPxBitmap& bitmap, const TPxFrameRect& r) {
    const TPxPixelFormat f = bitmap.PixelFormat();
    if (f == px8p) return InvertPalette(bitmap);
    const TInvertRow invert = kInvertRows[size_t(f)];
    if (!invert) return;
    // The transforms are fetched once per run and just for pxCMYK, whose row routine is the one
    // that uses them.
    const TPxCMYKTransforms* cmyk = f == pxCMYK ? PxActiveCMYKTransforms() : nullptr;
    ForEachRow(bitmap, r, [&](uint8_t* row, int32_t x1, int32_t x2) { invert(row, x1, x2, cmyk); });
  });
}

bool ConvertToGray(TImageProc& Proc) {
  return PxRunInFrame(Proc, {px24RGB}, "ConvertToGray", [](TPxBitmap& bitmap, const TPxFrameRect& r) {
    ForEachRow(bitmap, r, [](uint8_t* row, int32_t x1, int32_t x2) {
      // Rows hold blue, green, red, so p[2] is passed as red. The grey level is computed from all
      // three bytes before the assignment overwrites them.
      for (uint8_t* p = row + 3 * int64_t(x1); p < row + 3 * int64_t(x2); p += 3)
        p[0] = p[1] = p[2] = uint8_t(PxGrey(p[2], p[1], p[0], PxGrayWeights));
    });
  });
}

bool Colorize(TImageProc& Proc, int32_t hue, int32_t saturation, double luminosity) {
  const std::string caption = PxCaption("Colorize %d, %d, %f", hue, saturation, luminosity);
  return PxRunInFrame(Proc, {px8p, px24RGB}, caption, [&](TPxBitmap& bitmap, const TPxFrameRect& r) {
    const std::array<TRGB, 256> table = ColorizeTable(hue, saturation, luminosity);
    if (bitmap.PixelFormat() == px8p) {
      // A palette raster is recoloured through its entries, which affects the whole picture and
      // not just the rectangle.
      for (int32_t i = 0; i < bitmap.PaletteLength(); ++i)
        bitmap.SetPaletteEntry(i, table[ColorizeStep(bitmap.GetPaletteEntry(i))]);
      return;
    }
    ForEachRow(bitmap, r, [&](uint8_t* row, int32_t x1, int32_t x2) {
      for (uint8_t* p = row + 3 * int64_t(x1); p < row + 3 * int64_t(x2); p += 3) {
        const TRGB c = table[ColorizeStep(TRGB{p[0], p[1], p[2]})];
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
      }
    });
  });
}

namespace {

// Sample offsets of the channels named, in sample units of the format.
std::vector<int32_t> GammaOffsets(TPxChannels Channel, bool words) {
  // An empty channel set gives no offsets, and the row loops then leave the pixels as they are.
  std::vector<int32_t> offsets;
  // px24RGB holds blue, green, red; px48RGB red, green, blue.
  if (Channel.Contains(pxcRed)) offsets.push_back(words ? 0 : 2);
  if (Channel.Contains(pxcGreen)) offsets.push_back(1);
  if (Channel.Contains(pxcBlue)) offsets.push_back(words ? 2 : 0);
  return offsets;
}

// The pass covers the full bitmap and not the rectangle of the frame.
void GammaRows(TPxBitmap& bitmap, double Gamma, TPxChannels Channel) {
  const TPxFrameRect whole{0, 0, bitmap.Width(), bitmap.Height()};
  if (bitmap.PixelFormat() == px48RGB) {
    const std::vector<uint16_t> t = BuildGammaLUT16(Gamma);
    const std::vector<int32_t> offsets = GammaOffsets(Channel, true);
    return ForEachRow(bitmap, whole, [&](uint8_t* row, int32_t, int32_t x2) {
      for (int64_t x = 0; x < x2; ++x)
        for (int32_t o : offsets) {
          // Offsets count samples, so they are doubled to reach the 2-byte sample within its
          // 6-byte pixel.
          uint8_t* p = row + 6 * x + 2 * o;
          PxStore(p, t[PxLoad<uint16_t>(p)]);
        }
    });
  }
  const std::array<uint8_t, 256> t = BuildGammaLUT8(Gamma);
  const std::vector<int32_t> offsets = GammaOffsets(Channel, false);
  ForEachRow(bitmap, whole, [&](uint8_t* row, int32_t, int32_t x2) {
    for (int64_t x = 0; x < x2; ++x)
      for (int32_t o : offsets) row[3 * x + o] = t[row[3 * x + o]];
  });
}

}  // namespace

bool GammaCorrect(TImageProc& Proc, double Gamma, TPxChannels Channel) {
  // A gamma of 0 or below (or not a number) has no meaning: nothing changes.
  if (!(Gamma > 0)) return false;
  return PxRunInFrame(Proc, {px24RGB, px48RGB}, "GammaCorrect",
                      [&](TPxBitmap& bitmap, const TPxFrameRect&) { GammaRows(bitmap, Gamma, Channel); });
}

bool AdjustBrightnessContrastSaturation(TImageProc& Proc, int32_t Brightness, int32_t Contrast, int32_t Saturation) {
  // The caption is built before the clamp below, so it carries the contrast as the caller gave it.
  const std::string caption =
      PxCaption("AdjustBrightnessContrastSaturation %d, %d, %d", Brightness, Contrast, Saturation);
  // Above 99 the slope 1 / cos would turn infinite, then negative (tones inverted).
  Contrast = std::clamp(Contrast, -100, 99);
  return PxRunInFrame(Proc, {px24RGB}, caption, [&](TPxBitmap& bitmap, const TPxFrameRect& r) {
    const TBcsTables t = BuildBcsTables(Brightness, Contrast, Saturation);
    ForEachRow(bitmap, r, [&](uint8_t* row, int32_t x1, int32_t x2) {
      for (uint8_t* p = row + 3 * int64_t(x1); p < row + 3 * int64_t(x2); p += 3) {
        // The mean's share is taken before the loop changes the pixel. With saturation -50 and the
        // other two at 0, channels 200, 100 and 60 have mean 120 and share 60, and become 160, 110
        // and 90.
        const int32_t mean = t.G[size_t(p[0] + p[1] + p[2])];
        for (int c = 0; c < 3; ++c) p[c] = t.L[Clamp255<size_t>(int64_t(mean) + t.S[p[c]])];
      }
    });
  });
}

}  // namespace raster
