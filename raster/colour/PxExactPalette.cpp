// The exact palette of a picture: its distinct colours with their alpha in a small hash table.
#include "raster/colour/PxExactPalette.h"

#include <algorithm>
#include <memory>

#include "raster/colour/PxRgbRows.h"
#include "raster/core/PxAccessScope.h"
#include "raster/core/PxRasterHelpers.h"

namespace raster {
namespace {

// Slots of the hash table: four times the largest palette.
constexpr size_t kSlots = 1024;

// The product wraps in 32 bits on purpose; bits 8 to 17 of it choose one of the 1024 slots.
size_t FirstSlot(uint32_t key) { return (key * 2654435761u >> 8) & (kSlots - 1); }

}  // namespace

// The limit is at most 256, so at least 768 slots stay free. The probing loops depend on this:
// they end at a free slot.
TPxExactPalette::TPxExactPalette(size_t Limit)
    : fLimit(std::clamp<size_t>(Limit, 1, 256)), fKeys(kSlots, 0), fNumbers(kSlots, 0) {
  fEntries.reserve(fLimit);
}

// A colour already present succeeds even when the palette is full. A refused colour leaves the
// table and the entries unchanged.
bool TPxExactPalette::Add(TRGB c, uint8_t a) {
  const uint32_t key = Key(c, a);
  size_t slot = FirstSlot(key);
  while (fKeys[slot] != 0) {
    if (fKeys[slot] == key) return true;
    slot = (slot + 1) & (kSlots - 1);
  }
  if (fEntries.size() >= fLimit) return false;
  fKeys[slot] = key;
  fNumbers[slot] = int16_t(fEntries.size());
  fEntries.push_back(TEntry{c, a});
  return true;
}

bool TPxExactPalette::AddRow(const TRGB* Row, const uint8_t* Alpha, int32_t Width) {
  fOrdered = false;
  for (int32_t x = 0; x < Width; ++x) {
    const uint8_t a = Alpha ? Alpha[x] : 255;
    // Leaving out alpha 0 also keeps the key above 0, the value that marks a free slot.
    if (a == 0) continue;
    // Neighbours often repeat a colour: skip the table for them.
    if (x > 0 && Row[x] == Row[x - 1] && a == (Alpha ? Alpha[x - 1] : 255)) continue;
    if (!Add(Row[x], a)) return false;
  }
  return true;
}

// The partition changes entry numbers, so the table is cleared and rebuilt from the new order. The
// stable form keeps first appearance within each group.
void TPxExactPalette::Order() {
  std::stable_partition(fEntries.begin(), fEntries.end(), [](const TEntry& e) { return e.Alpha < 255; });
  for (size_t slot = 0; slot < kSlots; ++slot) fKeys[slot] = 0;
  for (size_t i = 0; i < fEntries.size(); ++i) {
    const uint32_t key = Key(fEntries[i].Colour, fEntries[i].Alpha);
    size_t slot = FirstSlot(key);
    while (fKeys[slot] != 0) slot = (slot + 1) & (kSlots - 1);
    fKeys[slot] = key;
    fNumbers[slot] = int16_t(i);
  }
  fOrdered = true;
}

// Ordering is put off until the entries are wanted. AddRow clears fOrdered, so later rows cause a
// new ordering and may renumber earlier entries.
std::span<const TPxExactPalette::TEntry> TPxExactPalette::Entries() {
  if (!fOrdered) Order();
  return fEntries;
}

size_t TPxExactPalette::TranslucentCount() const {
  return size_t(std::count_if(fEntries.begin(), fEntries.end(), [](const TEntry& e) { return e.Alpha < 255; }));
}

int32_t TPxExactPalette::Index(TRGB Colour, uint8_t Alpha) const {
  const uint32_t key = Key(Colour, Alpha);
  // Black with alpha 0 has key 0 and would match a free slot as if it were an entry.
  if (key == 0) return -1;
  for (size_t slot = FirstSlot(key);; slot = (slot + 1) & (kSlots - 1)) {
    if (fKeys[slot] == key) return fNumbers[slot];
    if (fKeys[slot] == 0) return -1;
  }
}

bool PxPictureFitsPalette(TPxBitmap& Bitmap, size_t Limit) {
  if (Bitmap.IsEmpty()) return true;
  // An alpha plane that reports itself full is treated like no plane, so its pixels count as
  // opaque.
  TPxBitmap* alpha = Bitmap.HasAlphaChannel() && !Bitmap.AlphaChannel()->Full() ? Bitmap.AlphaChannel() : nullptr;
  const TPxPixelFormat format = Bitmap.PixelFormat();
  if (alpha == nullptr && Limit >= 256 && (format == px1g || format == px8g || format == px16g || format == px8p))
    return true;
  std::unique_ptr<TPxBitmap> copy;
  // Formats the row reader does not support are read from a 24-bit copy; if that copy cannot be
  // made, the answer is false.
  if (!TPxRgbRows::Supports(format) && !(copy = Rgb24Copy(Bitmap))) return false;
  TPxRgbRows rows(copy ? *copy : Bitmap);
  std::unique_ptr<TPxAccessScope> alphaRead;
  if (alpha) alphaRead = std::make_unique<TPxAccessScope>(*alpha, TPxDataAccess::pxdRead);
  TPxExactPalette palette(Limit);
  bool fits = true;
  // Reading stops at the first row that exceeds the limit.
  for (int32_t y = 0; y < rows.Height() && fits; ++y)
    fits = palette.AddRow(rows.Row(y), alpha ? alpha->GetScanline(y) : nullptr, rows.Width());
  if (alpha) alpha->ReleaseScanline();
  return fits;
}

}  // namespace raster
