// Row loops of the pixel-format conversions: for every pair of formats with a
// direct rule, one tight loop over a row; pairs without one go through 24 bits.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/core/ImageProc.h"
#include "raster/core/PxBitmap.h"
#include "raster/colour/PxCMYK.h"

namespace raster {

class TPxQuantizer;

// Remembers ColorIndex answers per colour (ColorIndex keeps no state between
// calls, so a remembered answer is the answer).
class TPxColorIndexCache {
 public:
  explicit TPxColorIndexCache(const TPxQuantizer& quantizer);
  uint8_t Index(TRGB colour);

 private:
  static constexpr int kBits = 16;
  const TPxQuantizer& fQuantizer;
  std::vector<uint32_t> fSlots;  // (colour + 1) shl 8 or index; 0 = empty
};

// Everything a row loop needs besides the two rows.
struct TPxRowContext {
  int32_t Width = 0;
  int32_t Row = 0;  // the picture row (0 = top), for the ordered dither
  TPxGrayWeights Weights = PxGrayWeights;
  const TPxCMYKTransforms* CMYK = nullptr;
  // px8p sources: the palette (entries past its length black) and per-entry values.
  std::array<TRGB, 256> Palette{};
  std::array<uint8_t, 256> PaletteGrey{};
  std::array<uint16_t, 256> PaletteGrey16{};
  std::array<float, 256> PaletteFloat{};
  // px16g to px24RGB: the target's grey window (Window false: high byte).
  bool Window = false;
  int64_t WindowLo = 0, WindowHi = 0;
  double WindowBlack = 0, WindowWhite = 0;
  TPxColorIndexCache* Quantizer = nullptr;  // px24RGB to px8p

  // Takes the palette of a px8p source and the target's grey window.
  void Prepare(TPxBitmap& Source, const TPxBitmap& Target);
};

using TPxRowConverter = void (*)(const uint8_t* src, uint8_t* dst, TPxRowContext& c);

enum class TPxRuleKind : uint8_t {
  None,    // pxnull on either side
  Same,    // equal formats: nothing to convert
  Rows,    // a direct rule, one row loop
  Via24,   // the source goes to px24RGB first
  ToBW,    // reduction to px1g by the dither method
};

struct TPxConversionRule {
  TPxRuleKind Kind = TPxRuleKind::None;
  TPxRowConverter Rows = nullptr;  // Rows: the loop; ToBW: the ordered dither (nullptr: via 24)
};

const TPxConversionRule& PxConversionRule(TPxPixelFormat From, TPxPixelFormat To);

// The colours a row shows, without any grey window (24-bit view of any format).
void PxRowToRGB24(TPxPixelFormat From, const uint8_t* src, TRGB* dst, TPxRowContext& c);

// Grey(R, G, B) with the module's weights, and Grey16 with its fixed weights.
inline uint32_t PxGrey(uint32_t r, uint32_t g, uint32_t b, const TPxGrayWeights& w) {
  return (r * uint32_t(w.Red) + g * uint32_t(w.Green) + b * uint32_t(w.Blue)) / 100;
}
inline uint32_t PxGrey16(uint32_t r, uint32_t g, uint32_t b) { return (r * 212 + g * 713 + b * 75) / 1000; }

// A px32f value as the conversions read it: NaN as 0, limited to 0..1.
inline float PxUnitFloat(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// A value of a pixel row at any alignment, in host (little-endian) order.
template <class T>
T PxLoad(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <class T>
void PxStore(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// The 8 x 8 ordered-dither matrix, entry (x mod 8) * 8 + (y mod 8).
extern const std::array<uint8_t, 64> kPxBayer;

}  // namespace raster
