// Bit-run copies, inversion and the packed device-independent bitmap.
#include "raster/PxRasterHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "raster/PxAccessScope.h"

namespace raster {

// Bits count from the top bit of each byte. The run is cut to what both spans hold, and a negative
// offset or one past the end copies nothing.
void CopyBitRange(std::span<uint8_t> Dest, std::span<const uint8_t> Source, int64_t DestBitOffset, int64_t BitCount,
                  int64_t SourceBitOffset) {
  if (BitCount < 1 || DestBitOffset < 0 || SourceBitOffset < 0) return;
  const int64_t sourceBits = int64_t(Source.size()) * 8, destBits = int64_t(Dest.size()) * 8;
  if (SourceBitOffset >= sourceBits || DestBitOffset >= destBits) return;
  int64_t n = std::min({BitCount, sourceBits - SourceBitOffset, destBits - DestBitOffset});
  int64_t sx = SourceBitOffset, dx = DestBitOffset;
  // When both offsets fall on bytes, whole bytes move at once and the loop below handles the rest:
  // 20 bits become 2 bytes and 4 single bits.
  if (sx % 8 == 0 && dx % 8 == 0) {
    std::memmove(Dest.data() + dx / 8, Source.data() + sx / 8, size_t(n / 8));
    const int64_t done = n / 8 * 8;
    sx += done, dx += done, n -= done;
  }
  for (int64_t i = 0; i < n; ++i) {
    const bool bit = (Source[size_t((sx + i) >> 3)] >> (7 - ((sx + i) & 7))) & 1;
    const uint8_t mask = uint8_t(0x80 >> ((dx + i) & 7));
    uint8_t& b = Dest[size_t((dx + i) >> 3)];
    // Only the addressed bit changes, so neighbouring bits in a shared byte survive.
    b = bit ? uint8_t(b | mask) : uint8_t(b & ~mask);
  }
}

void InvertBytes(std::span<uint8_t> Bytes) {
  for (uint8_t& b : Bytes) b = uint8_t(~b);
}

// Stored bytes are inverted whatever the format, so in px8p it is the palette index that flips, 0
// becoming 255, and the palette stays as it is.
void InvertBitmapBits(TPxBitmap& Bitmap) {
  if (Bitmap.IsEmpty()) return;
  TPxAccessScope scope(Bitmap, TPxDataAccess::pxdReadWrite);
  for (int32_t y = 0; y < Bitmap.Height(); ++y) InvertBytes({Bitmap.GetScanline(y), size_t(Bitmap.RowLen())});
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

void PutLE(std::vector<uint8_t>& block, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) block[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// 300 dpi gives 11811. Zero, negative, NaN and too large values give 0, which a bitmap header
// takes as no stated resolution.
uint32_t PixelsPerMetre(double dpi) {
  const double v = std::trunc(dpi * 39.3700787);
  return v > 0 && v < 2147483647.0 ? uint32_t(v) : 0;
}

}  // namespace

// The rectangle excludes x2 and y2, and a 0 there means the full width or height. An empty bitmap,
// an empty rectangle or failed allocation returns an empty block.
std::vector<uint8_t> CopyBitmaptoDIBEx(TPxBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double DpiX,
                                       double DpiY) {
  if (Bitmap.IsEmpty()) return {};
  const TPxPixelFormat format = Bitmap.PixelFormat();
  if (format != px1g && format != px8p && format != px8g && format != px24RGB) {
    TPxBitmap copy(Bitmap);
    copy.SetPixelFormat(px24RGB);
    // The check also ends the recursion: without it a conversion that did not take effect would
    // call this function forever.
    if (copy.PixelFormat() != px24RGB || copy.IsEmpty()) return {};
    return CopyBitmaptoDIBEx(copy, x1, y1, x2, y2, DpiX, DpiY);
  }
  const int64_t left = std::max<int64_t>(x1, 0), top = std::max<int64_t>(y1, 0);
  const int64_t right = std::min<int64_t>(x2 == 0 ? Bitmap.Width() : x2, Bitmap.Width());
  const int64_t bottom = std::min<int64_t>(y2 == 0 ? Bitmap.Height() : y2, Bitmap.Height());
  if (right <= left || bottom <= top) return {};
  const int64_t width = right - left, height = bottom - top;
  const int bits = format == px1g ? 1 : format == px24RGB ? 24 : 8;
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, so 16 bytes.
  const int64_t rowBytes = (width * bits + 31) / 32 * 4;
  const int64_t tableEntries = bits == 1 ? 2 : bits == 8 ? 256 : 0;
  const int64_t headerAndTable = 40 + 4 * tableEntries;
  const int64_t total = headerAndTable + rowBytes * height + 4;

  std::vector<uint8_t> block;
  try {
    block.assign(size_t(total), 0);
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
  // Header fields not written here keep the 0 from assign, which for the compression field means
  // plain uncompressed rows.
  PutLE(block, 0, 40, 4);
  PutLE(block, 4, uint32_t(width), 4);
  // A positive height declares the rows as stored bottom-up, which the copy loop below must match.
  PutLE(block, 8, uint32_t(height), 4);
  PutLE(block, 12, 1, 2);
  PutLE(block, 14, uint32_t(bits), 2);
  PutLE(block, 24, PixelsPerMetre(DpiX), 4);
  PutLE(block, 28, PixelsPerMetre(DpiY), 4);
  uint8_t* table = block.data() + 40;
  if (format == px1g) {
    // Entry 0 stays black and entry 1 becomes white, so a set bit shows as white.
    std::memset(table + 4, 255, 4);
  } else if (format == px8g) {
    for (int i = 0; i < 256; ++i) std::memset(table + 4 * i, i, 3);
  } else if (format == px8p) {
    // Entries beyond a shorter palette stay black, and a longer palette is cut at 256.
    for (int32_t i = 0; i < std::min(Bitmap.PaletteLength(), 256); ++i) {
      const TRGB c = Bitmap.GetPaletteEntry(i);
      table[4 * i] = c.b, table[4 * i + 1] = c.g, table[4 * i + 2] = c.r;
    }
  }

  TPxAccessScope scope(Bitmap, TPxDataAccess::pxdRead);
  for (int64_t k = 0; k < height; ++k) {
    // The first stored row is the rectangle's bottom row.
    const uint8_t* src = Bitmap.GetScanline(int32_t(bottom - 1 - k));
    const std::span<const uint8_t> row(src, size_t(Bitmap.RowLen()));
    const std::span<uint8_t> out(block.data() + headerAndTable + k * rowBytes, size_t(rowBytes));
    // One-bit rows may start inside a byte, so they need the bit copy, which moves pixel left to
    // the top bit of the output row.
    if (bits == 1)
      CopyBitRange(out, row, 0, width, left);
    else
      std::memcpy(out.data(), row.data() + left * (bits / 8), size_t(width * (bits / 8)));
  }
  Bitmap.ReleaseScanline();
  return block;
}

}  // namespace raster
