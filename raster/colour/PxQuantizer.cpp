// Colour quantizer: picks the shortcut or method for the source, fills the
// caller's palette and answers palette indices. An index is always one of the
// entries written: a colour without an exact entry gets the nearest one.
#include "raster/colour/PxQuantizer.h"

#include <algorithm>

#include "raster/colour/PxRgbRows.h"

namespace raster {

namespace {

// True when every palette entry has equal red, green and blue.
bool PaletteGrey(TPxBitmap& source) {
  for (int32_t i = 0; i < source.PaletteLength(); ++i) {
    const TRGB c = source.GetPaletteEntry(i);
    if (c.r != c.g || c.g != c.b) return false;
  }
  return true;
}

// The source has no colour: px8p by its palette, px24RGB, px32RGB and px48RGB
// by their pixels; every other format counts as grey.
bool SourceGrey(TPxBitmap& source) {
  if (source.PixelFormat() == px8p) return PaletteGrey(source);
  if (!TPxRgbRows::Supports(source.PixelFormat())) return true;
  TPxRgbRows rows(source);
  return rows.AllGrey();
}

constexpr size_t kExactSlots = 1024;  // a power of two, at least 4 x 256

}  // namespace

TPxQuantizer::TExactColours::TExactColours(int32_t capacity)
    : fKeys(kExactSlots, 0), fNumbers(kExactSlots, 0), fCapacity(size_t(capacity)) {
  fColours.reserve(fCapacity);
}

int32_t TPxQuantizer::TExactColours::Find(TRGB c) const {
  const uint32_t key = Key(c);
  for (size_t slot = (key * 2654435761u) & (kExactSlots - 1);; slot = (slot + 1) & (kExactSlots - 1)) {
    if (fKeys[slot] == key) return fNumbers[slot];
    if (fKeys[slot] == 0) return -1;
  }
}

bool TPxQuantizer::TExactColours::Add(TRGB c) {
  const uint32_t key = Key(c);
  size_t slot = (key * 2654435761u) & (kExactSlots - 1);
  while (fKeys[slot] != 0) {
    if (fKeys[slot] == key) return true;
    slot = (slot + 1) & (kExactSlots - 1);
  }
  if (fColours.size() >= fCapacity) return false;
  fKeys[slot] = key;
  fNumbers[slot] = int16_t(fColours.size());
  fColours.push_back(c);
  return true;
}

TPxQuantizer::TPxQuantizer(TPxBitmap& source, std::span<TRGB> palette, int32_t n)
    : fNCol(std::min<int32_t>(std::clamp(n, 1, 256), int32_t(palette.size()))),
      fSrcBmp(&source),
      fPaletteOut(palette) {
  if (fNCol <= 0) return;
  fGrayScale = SourceGrey(source);
  if (!fGrayScale && TPxRgbRows::Supports(source.PixelFormat())) {
    // px32RGB and px48RGB are read as 24-bit rows like px24RGB.
    TPxRgbRows rows(source);
    if (!BuildExactColours(rows)) Quantize(rows);
  } else if (source.PixelFormat() == px8p) {
    CopySourcePalette();
  } else if (fGrayScale) {
    MakeGreyRamp();
  }
}

TPxQuantizer::~TPxQuantizer() = default;

void TPxQuantizer::Publish(int32_t i, TRGB colour) {
  fPaletteOut[size_t(i)] = colour;
  fPalette[size_t(i)] = colour;
  fColorCount = std::max(fColorCount, i + 1);
}

bool TPxQuantizer::BuildExactColours(TPxRgbRows& rows) {
  auto table = std::make_unique<TExactColours>(fNCol);
  for (int32_t y = 0; y < rows.Height(); ++y) {
    const TRGB* row = rows.Row(y);
    if (!row) continue;
    TRGB last = row[0];
    if (!table->Add(last)) return false;
    for (int32_t x = 1; x < rows.Width(); ++x) {
      if (row[x] == last) continue;
      last = row[x];
      if (!table->Add(last)) return false;
    }
  }
  const auto colours = table->Colours();
  for (size_t i = 0; i < colours.size(); ++i) Publish(int32_t(i), colours[i]);
  fSQ = std::move(table);
  return true;
}

void TPxQuantizer::Quantize(TPxRgbRows& rows) {
  const bool boxSplit = PxQuantizerMethod == -1 ? fNCol < 128 : PxQuantizerMethod == kMethodBoxSplit;
  if (boxSplit) {
    fBoxSplit = std::make_unique<TPxBoxSplit>(rows, fNCol);
    fMethod = kMethodBoxSplit;
    for (int32_t i = 0; i < fBoxSplit->ColorCount(); ++i) Publish(i, fBoxSplit->Colour(i));
  } else {
    fNetwork = std::make_unique<TPxNeuQuant>(rows, fNCol, PxQuantizerSampling);
    fMethod = kMethodNetwork;
    for (int32_t i = 0; i < fNCol; ++i) Publish(i, fNetwork->Colour(i));
  }
}

void TPxQuantizer::CopySourcePalette() {
  // Only the entries the source has: a shorter palette gives fewer colours.
  const int32_t count = std::min(fNCol, fSrcBmp->PaletteLength());
  for (int32_t i = 0; i < count; ++i) Publish(i, fSrcBmp->GetPaletteEntry(i));
}

// The ramp runs from black to white, so both survive any number of levels.
void TPxQuantizer::MakeGreyRamp() {
  for (int32_t i = 0; i < fNCol; ++i) {
    const auto v = uint8_t(fNCol == 1 ? 0 : 255 * i / (fNCol - 1));
    Publish(i, TRGB{v, v, v});
  }
}

int32_t TPxQuantizer::RawIndex(TRGB colour) const {
  if (fSQ) return fSQ->Find(colour);
  if (fGrayScale) return fNCol == 1 ? 0 : (colour.r * (fNCol - 1) + 127) / 255;
  if (fMethod == kMethodNetwork) return fNetwork->Lookup(colour);
  if (fMethod == kMethodBoxSplit) return fBoxSplit->Lookup(colour);
  if (fSrcBmp->PixelFormat() == px8p) {
    const auto entries = std::span(fPalette).first(size_t(fColorCount));
    return int32_t(std::find(entries.begin(), entries.end(), colour) - entries.begin());
  }
  return 0;
}

int32_t TPxQuantizer::NearestEntry(TRGB colour) const {
  int32_t best = 0;
  int32_t bestDistance = INT32_MAX;
  for (int32_t i = 0; i < fColorCount; ++i) {
    const TRGB& e = fPalette[size_t(i)];
    const int32_t db = e.b - colour.b, dg = e.g - colour.g, dr = e.r - colour.r;
    const int32_t distance = db * db + dg * dg + dr * dr;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

int32_t TPxQuantizer::ColorIndex(TRGB colour) const {
  const int32_t index = RawIndex(colour);
  if (index >= 0 && index < fColorCount) return index;
  return NearestEntry(colour);
}

}  // namespace raster
