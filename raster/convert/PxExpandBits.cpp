// 1-bit to 24-bit expansion through one table of 256 eight-pixel patterns.
#include "raster/convert/PxExpandBits.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "raster/core/PxAccessScope.h"

namespace raster {

namespace {

// Turns packed 1-bit rows into 24-bit rows by copying a ready pattern of 24 bytes for each source
// byte. The patterns are computed at compile time, ExpandBitsTo24 applies them to one row, and the
// two bitmap functions run it over all rows through ExpandRows, which also reports progress.
constexpr std::array<std::array<uint8_t, 24>, 256> BuildExpandTable() {
  std::array<std::array<uint8_t, 24>, 256> table{};
  for (int b = 0; b < 256; ++b)
    for (int bit = 0; bit < 8; ++bit) {
      // Byte 0x81 gives 255 in bytes 0 to 2 and 21 to 23 and 0 between them.
      const uint8_t v = (b >> (7 - bit)) & 1 ? 255 : 0;
      for (int c = 0; c < 3; ++c) table[size_t(b)][size_t(bit * 3 + c)] = v;
    }
  return table;
}

// Runs expand(row) for every row with progress after each.
template <class RowFn>
void ExpandRows(int32_t height, const TPxProgressEvent& progress, RowFn&& expandRow) {
  for (int32_t y = 0; y < height; ++y) {
    expandRow(y);
    // The added 0.5 keeps the figure below 100: after the last of 4 rows it is 400 / 4.5, cut to
    // 88.
    if (progress) progress(nullptr, int32_t((y + 1) * 100 / (height + 0.5)));
  }
}

}  // namespace

constinit const std::array<std::array<uint8_t, 24>, 256> kPxExpandBits = BuildExpandTable();

void ExpandBitsTo24(const uint8_t* source, uint8_t* destination, int64_t pixelCount) {
  if (pixelCount <= 0) return;
  const int64_t whole = pixelCount / 8;
  for (int64_t i = 0; i < whole; ++i) std::memcpy(destination + 24 * i, kPxExpandBits[source[i]].data(), 24);
  const int64_t rest = pixelCount % 8;
  // Ten pixels make one full pattern and 2 * 3 = 6 bytes more, so nothing is written past the last
  // pixel. With no rest, source[whole] would lie behind the row and is not read.
  if (rest) std::memcpy(destination + 24 * whole, kPxExpandBits[source[whole]].data(), size_t(rest * 3));
}

std::unique_ptr<TPxBitmap> Bitmap1To24(TPxBitmap& Source, const TPxProgressEvent& progress) {
  if (Source.PixelFormat() != px1g || Source.IsEmpty()) return nullptr;
  auto target = std::make_unique<TPxBitmap>();
  target->SetMinFileSize(Source.MinFileSize());
  if (!target->Allocate(Source.Width(), Source.Height(), px24RGB)) return nullptr;
  TPxAccessScope readOnly(Source, TPxDataAccess::pxdRead);
  ExpandRows(Source.Height(), progress, [&](int32_t y) {
    const uint8_t* from = Source.GetScanline(y);
    ExpandBitsTo24(from, target->GetScanline(y), Source.Width());
  });
  Source.ReleaseScanline();
  target->ReleaseScanline();
  return target;
}

// Colours of the source bitmap are not looked at; a set bit becomes white. Unlike Bitmap1To24 it
// does not refuse an empty source: with no rows the loop does nothing.
std::unique_ptr<TBitmap> TBitmap1To24(TBitmap& Source, const TPxProgressEvent& progress) {
  if (Source.PixelFormat() != TPixelFormat::pf1bit) return nullptr;
  auto target = std::make_unique<TBitmap>();
  try {
    target->SetPixelFormat(TPixelFormat::pf24bit);
    target->SetSize(Source.Width(), Source.Height());
  } catch (const std::bad_alloc&) {
    // Only a lack of memory becomes nullptr; other exceptions reach the caller.
    return nullptr;
  }
  ExpandRows(Source.Height(), progress,
             [&](int32_t y) { ExpandBitsTo24(Source.ScanLine(y), target->ScanLine(y), Source.Width()); });
  return target;
}

}  // namespace raster
