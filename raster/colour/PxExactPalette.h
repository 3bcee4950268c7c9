// The colours of a picture with their opacity, when few enough for a palette: the palette
// that holds every pixel as it is, and each colour's entry in it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "raster/core/PxBitmap.h"

namespace raster {

class TPxExactPalette {
 public:
  struct TEntry {
    TRGB Colour;
    uint8_t Alpha = 255;
    friend bool operator==(const TEntry&, const TEntry&) = default;
  };

  // Limit: the most entries the palette may have (1 to 256).
  explicit TPxExactPalette(size_t Limit);

  // Takes the pixels of one row (Alpha nullptr: every pixel opaque); pixels of alpha 0 need
  // no entry and are left out. False once the row needs more entries than the limit; the
  // palette is of no use then.
  bool AddRow(const TRGB* Row, const uint8_t* Alpha, int32_t Width);

  // The entries: those partly transparent first, then the opaque ones, each group in order
  // of first appearance. Index finds them after the first call.
  std::span<const TEntry> Entries();
  // How many entries are partly transparent (they come first).
  size_t TranslucentCount() const;
  // The entry of a colour with its alpha; -1 when the picture has no such pixel. Safe to
  // call from several threads once Entries was called.
  int32_t Index(TRGB Colour, uint8_t Alpha) const;

 private:
  static uint32_t Key(TRGB c, uint8_t a) { return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | a; }
  bool Add(TRGB c, uint8_t a);
  void Order();

  size_t fLimit;
  bool fOrdered = false;
  std::vector<TEntry> fEntries;
  std::vector<uint32_t> fKeys;     // open addressing: Key (never 0, alpha 0 is left out), 0 = free
  std::vector<int16_t> fNumbers;   // the entry of each used slot
};

// True when a palette of Limit entries holds the picture exactly: its colours with their
// alpha (from the raster's alpha plane; pixels of alpha 0 left out) number at most Limit.
// Palette and grey rasters without an alpha plane always fit 256 (grey is written as grey).
bool PxPictureFitsPalette(TPxBitmap& Bitmap, size_t Limit);

}  // namespace raster
