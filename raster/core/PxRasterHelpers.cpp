// Bit-run copies, inversion and the packed device-independent bitmap.
#include "raster/core/PxRasterHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "raster/core/PxAccessScope.h"

namespace raster {

namespace {

// The bits a run may copy: BitCount cut where either span ends; 0 for a run that
// copies nothing.
int64_t BitRunLength(size_t destBytes, size_t sourceBytes, int64_t DestBit, int64_t Count, int64_t SourceBit) {
  if (Count < 1 || DestBit < 0 || SourceBit < 0) return 0;
  const int64_t sourceBits = int64_t(sourceBytes) * 8, destBits = int64_t(destBytes) * 8;
  if (SourceBit >= sourceBits || DestBit >= destBits) return 0;
  // One destination byte with DestBit 5 and Count 10 leaves room for 3 bits, so 3 are copied.
  return std::min({Count, sourceBits - SourceBit, destBits - DestBit});
}

}  // namespace

// When both offsets fall on byte boundaries, whole bytes move at once and CopyBitRun finishes the
// tail: 21 bits from offset 0 are 2 bytes, then 5 single bits. Any other alignment goes bit by
// bit.
void CopyBitRange(std::span<uint8_t> Dest, std::span<const uint8_t> Source, int64_t DestBitOffset, int64_t BitCount,
                  int64_t SourceBitOffset) {
  int64_t n = BitRunLength(Dest.size(), Source.size(), DestBitOffset, BitCount, SourceBitOffset);
  int64_t sx = SourceBitOffset, dx = DestBitOffset;
  if (n > 0 && sx % 8 == 0 && dx % 8 == 0) {
    std::memmove(Dest.data() + dx / 8, Source.data() + sx / 8, size_t(n / 8));
    const int64_t done = n / 8 * 8;
    sx += done, dx += done, n -= done;
  }
  CopyBitRun(Dest, Source, dx, n, sx);
}

void CopyBitRun(std::span<uint8_t> Dest, std::span<const uint8_t> Source, int64_t DestBit, int64_t Count,
                int64_t SourceBit) {
  const int64_t n = BitRunLength(Dest.size(), Source.size(), DestBit, Count, SourceBit);
  const int64_t sx = SourceBit, dx = DestBit;
  // Bit 0 is the top bit of a byte: offset 10 is byte 1, read with a shift of 5 and written with
  // mask 0x20. Destination bits outside the run keep their value.
  for (int64_t i = 0; i < n; ++i) {
    const bool bit = (Source[size_t((sx + i) >> 3)] >> (7 - ((sx + i) & 7))) & 1;
    const uint8_t mask = uint8_t(0x80 >> ((dx + i) & 7));
    uint8_t& b = Dest[size_t((dx + i) >> 3)];
    b = bit ? uint8_t(b | mask) : uint8_t(b & ~mask);
  }
}

// An empty source gives an empty bitmap, while nullptr means the copy or conversion failed;
// callers have to tell the two apart.
std::unique_ptr<TPxBitmap> Rgb24Copy(TPxBitmap& Bitmap) {
  auto copy = std::make_unique<TPxBitmap>();
  if (Bitmap.IsEmpty()) return copy;
  try {
    copy->Assign(Bitmap);
    if (copy->IsEmpty()) return nullptr;
    if (copy->PixelFormat() != px24RGB) ConvertPixelFormat(*copy, px24RGB);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return copy->PixelFormat() == px24RGB ? std::move(copy) : nullptr;
}

namespace {

// Weighted brightness from 0 to 255, the weights adding up to 100. Pure red gives 54 and pure
// green 181.
int32_t TwoColorLevel(TRGB c) { return int32_t(std::lround((21.0 * c.r + 71.0 * c.g + 8.0 * c.b) / 100.0)); }

// The colours of a px24RGB raster while there are at most two; false past two.
bool CollectTwoColors(TPxBitmap& rgb, TRGB (&found)[2], int& count) {
  TPxAccessScope scope(rgb, TPxDataAccess::pxdRead);
  count = 0;
  for (int32_t y = 0; y < rgb.Height(); ++y) {
    const auto* row = reinterpret_cast<const TRGB*>(rgb.GetScanline(y));
    for (int32_t x = 0; x < rgb.Width(); ++x) {
      if (count > 0 && row[x] == found[0]) continue;
      if (count > 1 && row[x] == found[1]) continue;
      // A third colour ends the scan at once, leaving the first two in found.
      if (count == 2) return false;
      found[count++] = row[x];
    }
  }
  return true;
}

}  // namespace

// The answer 0 covers an empty raster, another pixel format and more than two colours. Found may
// have been written even then, so use it just up to the returned count.
int32_t ColoursOfTwoColourRaster(TPxBitmap& Bitmap, TRGB (&Found)[2]) {
  if (Bitmap.IsEmpty() || Bitmap.PixelFormat() != px24RGB) return 0;
  int count = 0;
  return CollectTwoColors(Bitmap, Found, count) ? count : 0;
}

// Works on the raster itself when it is px24RGB, else on a 24-bit copy. Dark and Light are set
// before the result is allocated, so they can change although nullptr comes back.
std::unique_ptr<TPxBitmap> TwoColorBitmap(TPxBitmap& Bitmap, TRGB& Dark, TRGB& Light) {
  if (Bitmap.IsEmpty()) return nullptr;
  std::unique_ptr<TPxBitmap> copy;
  if (Bitmap.PixelFormat() != px24RGB && !(copy = Rgb24Copy(Bitmap))) return nullptr;
  TPxBitmap& rgb = copy ? *copy : Bitmap;
  TRGB found[2];
  int count = 0;
  if (!CollectTwoColors(rgb, found, count) || count == 0) return nullptr;
  if (count == 1) {
    // One colour: a light one is the set bit beside black, any other the clear bit beside white.
    const bool light = TwoColorLevel(found[0]) >= 128;
    // Light grey (200, 200, 200) has level 200: black joins it, the swap makes the grey Light, and
    // the whole picture becomes set bits. Pure red, level 54, is paired with white and stays
    // clear.
    found[1] = light ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
    if (light) std::swap(found[0], found[1]);
  }
  // On equal levels nothing is swapped, and the colour met first becomes Dark.
  const bool swap = TwoColorLevel(found[1]) < TwoColorLevel(found[0]);
  Dark = found[swap ? 1 : 0];
  Light = found[swap ? 0 : 1];
  auto bilevel = std::make_unique<TPxBitmap>();
  if (!bilevel->Allocate(rgb.Width(), rgb.Height(), px1g)) return nullptr;
  TPxAccessScope readScope(rgb, TPxDataAccess::pxdRead);
  for (int32_t y = 0; y < rgb.Height(); ++y) {
    const auto* row = reinterpret_cast<const TRGB*>(rgb.GetScanline(y));
    uint8_t* bits = bilevel->GetScanline(y);
    // The loop below just sets bits, so Dark pixels and the row padding rely on this clearing.
    std::memset(bits, 0, size_t(bilevel->RowLen()));
    for (int32_t x = 0; x < rgb.Width(); ++x)
      if (row[x] == Light) bits[x >> 3] = uint8_t(bits[x >> 3] | (0x80 >> (x & 7)));
  }
  return bilevel;
}

// Black with white in either order is not coloured, nor is a palette with two equal entries or
// fewer than two. Black with red is.
bool ColouredBilevelPalette(std::span<const TRGB> Palette) {
  if (Palette.size() < 2 || Palette[0] == Palette[1]) return false;
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  return !(Palette[0] == black && Palette[1] == white) && !(Palette[0] == white && Palette[1] == black);
}

std::unique_ptr<TPxBitmap> BilevelCopy(TPxBitmap& Bitmap, TRGB& Dark, TRGB& Light) {
  // The exact route comes first because it keeps both colours. Otherwise ConvertPixelFormat
  // decides the bits, and Dark and Light are reset to black and white to match.
  if (auto two = TwoColorBitmap(Bitmap, Dark, Light)) return two;
  Dark = TRGB{0, 0, 0};
  Light = TRGB{255, 255, 255};
  auto copy = std::make_unique<TPxBitmap>();
  try {
    copy->Assign(Bitmap);
    ConvertPixelFormat(*copy, px1g);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return copy->PixelFormat() == px1g ? std::move(copy) : nullptr;
}

// Reads one byte per pixel, so the raster must have 8-bit pixels. With no rows the answer is 0.
int32_t LargestPaletteIndex(TPxBitmap& Bitmap) {
  TPxAccessScope scope(Bitmap, TPxDataAccess::pxdRead);
  uint8_t largest = 0;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* row = Bitmap.GetScanline(y);
    largest = std::max(largest, *std::max_element(row, row + Bitmap.Width()));
  }
  return largest;
}

void InvertBytes(std::span<uint8_t> Bytes) {
  for (uint8_t& b : Bytes) b = uint8_t(~b);
}

void InvertBitmapBits(TPxBitmap& Bitmap) {
  if (Bitmap.IsEmpty()) return;
  TPxAccessScope scope(Bitmap, TPxDataAccess::pxdReadWrite);
  const size_t rowLen = size_t(Bitmap.RowLen());
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    // Goes through memcpy so that the row needs no 2-byte alignment. Padding bytes are inverted
    // too, and an odd last byte is handled after the loop.
    for (size_t i = 0; i + 2 <= rowLen; i += 2) {
      uint16_t word;
      std::memcpy(&word, row + i, 2);
      word = uint16_t(~word);
      std::memcpy(row + i, &word, 2);
    }
    if (rowLen % 2 != 0) row[rowLen - 1] = uint8_t(~row[rowLen - 1]);
  }
  Bitmap.ReleaseScanline();
}

TPxPixelFormat TBitmapFormatToPxPixelFormat(TPixelFormat f) {
  switch (f) {
    case TPixelFormat::pf1bit: return px1g;
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: return px8p;
    default: return px24RGB;
  }
}

namespace {

// Shifting the value out byte by byte gives little-endian fields whatever the host's byte order.
void PutLE(std::vector<uint8_t>& block, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) block[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// 300 dpi gives 11811.02, stored as 11811. Zero, negative, NaN or too large values give 0, which
// leaves the resolution unspecified.
uint32_t PixelsPerMetre(double dpi) {
  const double v = std::trunc(dpi * 39.3700787);
  return v > 0 && v < 2147483647.0 ? uint32_t(v) : 0;
}

}  // namespace

std::vector<uint8_t> CopyBitmaptoDIBEx(TPxBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double DpiX,
                                       double DpiY) {
  if (Bitmap.IsEmpty()) return {};
  const TPxPixelFormat format = Bitmap.PixelFormat();
  if (format != px1g && format != px8p && format != px8g && format != px24RGB) {
    // Other formats go through a 24-bit copy with the same rectangle. The copy passes the format
    // test, so the recursion is one level deep.
    TPxBitmap copy(Bitmap);
    copy.SetPixelFormat(px24RGB);
    if (copy.PixelFormat() != px24RGB || copy.IsEmpty()) return {};
    return CopyBitmaptoDIBEx(copy, x1, y1, x2, y2, DpiX, DpiY);
  }
  // An x2 or y2 of 0 means the right or bottom edge. The rectangle is clipped to the raster, and
  // nothing left gives an empty block.
  const int64_t left = std::max<int64_t>(x1, 0), top = std::max<int64_t>(y1, 0);
  const int64_t right = std::min<int64_t>(x2 == 0 ? Bitmap.Width() : x2, Bitmap.Width());
  const int64_t bottom = std::min<int64_t>(y2 == 0 ? Bitmap.Height() : y2, Bitmap.Height());
  if (right <= left || bottom <= top) return {};
  const int64_t width = right - left, height = bottom - top;
  const int bits = format == px1g ? 1 : format == px24RGB ? 24 : 8;
  // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, rounded up to 8 words or 32
  // bytes.
  const int64_t rowBytes = (width * bits + 31) / 32 * 4;
  const int64_t tableEntries = bits == 1 ? 2 : bits == 8 ? 256 : 0;
  const int64_t headerAndTable = 40 + 4 * tableEntries;
  // Four zero bytes follow the last row, so the block is longer than its header, table and rows.
  const int64_t total = headerAndTable + rowBytes * height + 4;

  std::vector<uint8_t> block;
  try {
    block.assign(size_t(total), 0);
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
  // Fields not written stay zero from assign, which here means no compression and a full-size
  // colour table. The positive height marks the rows as bottom-up.
  PutLE(block, 0, 40, 4);
  PutLE(block, 4, uint32_t(width), 4);
  PutLE(block, 8, uint32_t(height), 4);
  PutLE(block, 12, 1, 2);
  PutLE(block, 14, uint32_t(bits), 2);
  PutLE(block, 24, PixelsPerMetre(DpiX), 4);
  PutLE(block, 28, PixelsPerMetre(DpiY), 4);
  uint8_t* table = block.data() + 40;
  if (format == px1g) {
    // Entry 0 stays black and entry 1 becomes white; the raster's own palette is not consulted.
    std::memset(table + 4, 255, 4);
  } else if (format == px8g) {
    for (int i = 0; i < 256; ++i) std::memset(table + 4 * i, i, 3);
  } else if (format == px8p) {
    // Table entries are stored blue, green, red. Those past the raster's palette stay black.
    for (int32_t i = 0; i < std::min(Bitmap.PaletteLength(), 256); ++i) {
      const TRGB c = Bitmap.GetPaletteEntry(i);
      table[4 * i] = c.b, table[4 * i + 1] = c.g, table[4 * i + 2] = c.r;
    }
  }

  TPxAccessScope scope(Bitmap, TPxDataAccess::pxdRead);
  for (int64_t k = 0; k < height; ++k) {
    // The first stored row is the rectangle's bottom row.
    const uint8_t* src = Bitmap.GetScanline(int32_t(bottom - 1 - k));
    // The span ends at RowLen, so CopyBitRange cannot read past the source row.
    const std::span<const uint8_t> row(src, size_t(Bitmap.RowLen()));
    const std::span<uint8_t> out(block.data() + headerAndTable + k * rowBytes, size_t(rowBytes));
    if (bits == 1)
      CopyBitRange(out, row, 0, width, left);
    else
      std::memcpy(out.data(), row.data() + left * (bits / 8), size_t(width * (bits / 8)));
  }
  Bitmap.ReleaseScanline();
  return block;
}

}  // namespace raster
