// Bit-run copies, byte and bit inversion, the platform bitmap's format in
// raster terms, and a packed device-independent bitmap of a raster rectangle.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "raster/core/PxBitmap.h"
#include "raster/core/PxBits.h"

namespace raster {

// Copies BitCount bits from bit SourceBitOffset of Source to bit DestBitOffset
// of Dest (bit 7 of a byte first), keeping Dest's other bits. Nothing happens
// for a count below 1 or a negative offset; the run is cut where either span
// ends, so no byte outside them is read or written.
void CopyBitRange(std::span<uint8_t> Dest, std::span<const uint8_t> Source, int64_t DestBitOffset, int64_t BitCount,
                  int64_t SourceBitOffset);

// The same bit by bit: Count bits from bit SourceBit of Source to bit DestBit
// of Dest, with the same limits.
void CopyBitRun(std::span<uint8_t> Dest, std::span<const uint8_t> Source, int64_t DestBit, int64_t Count,
                int64_t SourceBit);

// Every byte inverted.
void InvertBytes(std::span<uint8_t> Bytes);
// Every row of the raster inverted as 16-bit words (the polarity swap of 1-bit
// rasters), file-backed rows included; the last byte of a row of odd length
// (8-bit alignment) is inverted too.
void InvertBitmapBits(TPxBitmap& Bitmap);

// When the raster shows at most two colours: a new px1g raster whose clear bits
// are the darker one (grey level (21 red + 71 green + 8 blue) / 100 rounded; on
// equal levels the colour met first in row order), with Dark and Light set to
// the two colours. A raster of one colour pairs it with black (a light colour,
// grey level 128 or more: all bits set) or white (a dark one: all bits clear).
// nullptr for more than two colours, or when the new raster cannot be had. Any
// pixel format; the raster is not changed.
std::unique_ptr<TPxBitmap> TwoColorBitmap(TPxBitmap& Bitmap, TRGB& Dark, TRGB& Light);

// The colours a px24RGB raster shows when they are at most two: how many (1 or 2), Found
// holding them in the order met; 0 for more colours, an empty raster or another pixel format.
// Nothing is copied.
int32_t ColoursOfTwoColourRaster(TPxBitmap& Bitmap, TRGB (&Found)[2]);

// True when the first two entries of a one-bit picture's palette are two different colours
// other than black and white (in either order): the picture is then not black and white.
bool ColouredBilevelPalette(std::span<const TRGB> Palette);

// A px1g copy for a bilevel writer: TwoColorBitmap when the raster shows at most
// two colours, else a copy converted by threshold with Dark black and Light
// white; nullptr when the copy cannot be had.
std::unique_ptr<TPxBitmap> BilevelCopy(TPxBitmap& Bitmap, TRGB& Dark, TRGB& Light);

// The largest palette index the pixels of a px8p raster use.
int32_t LargestPaletteIndex(TPxBitmap& Bitmap);

// A px24RGB copy of Bitmap (pixels and alpha plane), leaving Bitmap unchanged;
// nullptr when the copy cannot be had.
std::unique_ptr<TPxBitmap> Rgb24Copy(TPxBitmap& Bitmap);

// The raster format a platform bitmap of format f is read as: px1g for 1 bit,
// px8p for 4 and 8 bits, px24RGB for every other format.
TPxPixelFormat TBitmapFormatToPxPixelFormat(TPixelFormat f);

// A packed device-independent bitmap of the rectangle [x1, x2) x [y1, y2) of
// Bitmap (x2 or y2 of 0 mean the raster's width or height; the rectangle is
// cut to the raster): a 40-byte information header (rows bottom-up, 1, 8 or
// 24 bits, resolution in pixels per metre from the dpi), the colour table
// (black and white for px1g, the palette for px8p, a grey ramp for px8g), then
// the rows bottom-up padded to 4 bytes, and 4 spare zero bytes. Other formats
// are written from a px24RGB copy. Empty when the raster or the rectangle is
// empty or the block cannot be had.
std::vector<uint8_t> CopyBitmaptoDIBEx(TPxBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double DpiX,
                                       double DpiY);

}  // namespace raster
