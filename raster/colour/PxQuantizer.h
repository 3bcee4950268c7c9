// Colour quantizer: reduces a raster to a palette of at most n colours (exact
// colours, grey ramp, source palette, variance box split or NeuQuant network)
// and maps any colour to an index of that palette.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "raster/core/PxBitmap.h"
#include "raster/colour/PxBoxSplit.h"
#include "raster/colour/PxNeuQuant.h"

namespace raster {

// Process-wide quantizer settings, written once at start-up.
// Method: -1 automatic (box split below 128 colours, network from 128), 0 network,
// 1 box split, any other value acts as 0.
inline int32_t PxQuantizerMethod = -1;
// Sampling of the network: -1 automatic (from the pixel count), 0..100 a quality.
inline int32_t PxQuantizerSampling = -1;

class TPxQuantizer {
 public:
  static constexpr int32_t kMethodNone = -1;
  static constexpr int32_t kMethodNetwork = 0;
  static constexpr int32_t kMethodBoxSplit = 1;

  // Fills palette entries 0..k-1 (k <= n) for source and prepares ColorIndex.
  // n is limited to 1..256 and to the size of palette. The source must stay
  // alive and unchanged while the quantizer exists; it is never changed.
  TPxQuantizer(TPxBitmap& source, std::span<TRGB> palette, int32_t n);
  ~TPxQuantizer();
  TPxQuantizer(const TPxQuantizer&) = delete;
  TPxQuantizer& operator=(const TPxQuantizer&) = delete;

  // The palette index of colour; always one of the entries written (0..ColorCount()-1),
  // 0 when none was written.
  int32_t ColorIndex(TRGB colour) const;

  // The source counts as grey (no pixel or palette entry with unequal channels).
  bool GrayScale() const { return fGrayScale; }
  // The method that built the palette: kMethodNetwork, kMethodBoxSplit or kMethodNone.
  int32_t Method() const { return fMethod; }
  // Number of palette entries written.
  int32_t ColorCount() const { return fColorCount; }

  // The distinct colours of an image, in order of first appearance, with a hash for lookups.
  class TExactColours {
   public:
    explicit TExactColours(int32_t capacity);
    // Appends an unknown colour; false when capacity colours are already stored.
    bool Add(TRGB c);
    // The colour's number, -1 when absent.
    int32_t Find(TRGB c) const;
    std::span<const TRGB> Colours() const { return fColours; }

   private:
    static uint32_t Key(TRGB c) { return (uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b) + 1; }
    std::vector<TRGB> fColours;
    std::vector<uint32_t> fKeys;     // open addressing: packed colour + 1, 0 = free
    std::vector<int16_t> fNumbers;
    size_t fCapacity;
  };

 private:
  bool BuildExactColours(TPxRgbRows& rows);
  void Quantize(TPxRgbRows& rows);
  void CopySourcePalette();
  void MakeGreyRamp();
  void Publish(int32_t i, TRGB colour);
  int32_t RawIndex(TRGB colour) const;
  int32_t NearestEntry(TRGB colour) const;

  int32_t fMethod = kMethodNone;
  std::unique_ptr<TPxBoxSplit> fBoxSplit;
  std::unique_ptr<TPxNeuQuant> fNetwork;
  std::unique_ptr<TExactColours> fSQ;
  bool fGrayScale = false;
  int32_t fNCol = 0;
  TPxBitmap* fSrcBmp = nullptr;
  std::span<TRGB> fPaletteOut;
  std::array<TRGB, 256> fPalette{};  // the entries written, for the nearest-entry fallback
  int32_t fColorCount = 0;
};

}  // namespace raster
