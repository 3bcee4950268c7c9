// Per-pixel accessors of a raster. Each checks the pixel format it serves and
// the coordinates, so a wrong call reads 0 and writes nothing.
#include "raster/convert/PxConvert.h"
#include "raster/convert/PxConvertRows.h"

namespace raster {
namespace {

using TFormats = std::initializer_list<TPxPixelFormat>;

// Row y when (x, y) lies inside b and b has one of the formats.
uint8_t* PixelRow(TPxBitmap& b, int32_t x, int32_t y, TFormats formats) {
  // The coordinates are tested before GetScanline, so a row outside the picture is never
  // requested. An empty raster fails here for every x and y.
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return nullptr;
  for (TPxPixelFormat f : formats)
    if (f == b.PixelFormat()) return b.GetScanline(y);
  return nullptr;
}

// Pixel x of a format whose pixels are one T each.
template <class T>
T GetCell(TPxBitmap& b, int32_t x, int32_t y, TFormats formats) {
  const uint8_t* row = PixelRow(b, x, y, formats);
  // A refused call gives T{}, which the caller cannot tell from a stored 0.
  return row ? PxLoad<T>(row + sizeof(T) * size_t(x)) : T{};
}

template <class T>
bool SetCell(TPxBitmap& b, int32_t x, int32_t y, TFormats formats, T v) {
  uint8_t* row = PixelRow(b, x, y, formats);
  if (row) PxStore(row + sizeof(T) * size_t(x), v);
  // The result tells the setters whether a pixel was written, so that a refused call leaves the
  // full flag as it was.
  return row != nullptr;
}

}  // namespace

bool GetPixelBit(TPxBitmap& b, int32_t x, int32_t y) {
  const uint8_t* row = PixelRow(b, x, y, {px1g});
  return row && ((row[x >> 3] >> (7 - (x & 7))) & 1);
}

void SetPixelBit(TPxBitmap& b, int32_t x, int32_t y, bool v) {
  uint8_t* row = PixelRow(b, x, y, {px1g});
  if (!row) return;
  // x = 10 gives byte 1 and mask 0x20.
  const auto mask = uint8_t(0x80 >> (x & 7));
  row[x >> 3] = uint8_t(v ? row[x >> 3] | mask : row[x >> 3] & ~mask);
  // One pixel that is not white is enough to clear the flag. Writing white does not set it, as
  // that says nothing about the other pixels.
  if (!v) b.SetFull(false);
}

uint8_t GetPixelByte(TPxBitmap& b, int32_t x, int32_t y) { return GetCell<uint8_t>(b, x, y, {px8p, px8g}); }

void SetPixelByte(TPxBitmap& b, int32_t x, int32_t y, uint8_t v) {
  if (SetCell(b, x, y, {px8p, px8g}, v) && v != 255) b.SetFull(false);
}

uint16_t GetPixelWord(TPxBitmap& b, int32_t x, int32_t y) { return GetCell<uint16_t>(b, x, y, {px16g}); }

void SetPixelWord(TPxBitmap& b, int32_t x, int32_t y, uint16_t v) {
  if (SetCell(b, x, y, {px16g}, v) && v != 65535) b.SetFull(false);
}

float GetPixelFloat(TPxBitmap& b, int32_t x, int32_t y) { return GetCell<float>(b, x, y, {px32f}); }

void SetPixelFloat(TPxBitmap& b, int32_t x, int32_t y, float v) {
  // Values above 1 count as white too, matching the limit the conversions apply on reading.
  if (SetCell(b, x, y, {px32f}, v) && v < 1.0f) b.SetFull(false);
}

// Both formats use four bytes per pixel, and the value comes back raw, without any colour
// conversion.
uint32_t GetPixelDWord(TPxBitmap& b, int32_t x, int32_t y) { return GetCell<uint32_t>(b, x, y, {px32RGB, pxCMYK}); }

void SetPixelDWord(TPxBitmap& b, int32_t x, int32_t y, uint32_t v) { SetCell(b, x, y, {px32RGB, pxCMYK}, v); }

// The pointer leads into the raster's own row, so writing through it changes the picture but does
// not touch the full flag.
uint8_t* GetPixelAddress24(TPxBitmap& b, int32_t x, int32_t y) {
  uint8_t* row = PixelRow(b, x, y, {px24RGB});
  return row ? row + 3 * x : nullptr;
}

TRGB GetPixelRGB24(TPxBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = GetPixelAddress24(b, x, y);
  return p ? TRGB{p[0], p[1], p[2]} : TRGB{};
}

// Leaves the full flag alone; SetPixelRGB24Full is the variant that keeps it up to date.
void SetPixelRGB24(TPxBitmap& b, int32_t x, int32_t y, TRGB v) {
  if (uint8_t* p = GetPixelAddress24(b, x, y)) p[0] = v.b, p[1] = v.g, p[2] = v.r;
}

void SetPixelRGB24Full(TPxBitmap& b, int32_t x, int32_t y, TRGB v) {
  // SetPixelRGB24 does not report whether it wrote, so the address is tested first; otherwise a
  // call outside the picture would clear the flag.
  if (!GetPixelAddress24(b, x, y)) return;
  SetPixelRGB24(b, x, y, v);
  if (!(v == TRGB{255, 255, 255})) b.SetFull(false);
}

uint8_t* GetPixelAddress48(TPxBitmap& b, int32_t x, int32_t y) {
  uint8_t* row = PixelRow(b, x, y, {px48RGB});
  return row ? row + 6 * x : nullptr;
}

TRGB48 GetPixelRGB48(TPxBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = GetPixelAddress48(b, x, y);
  if (!p) return {};
  // The words lie red first, unlike the bytes of a 24-bit pixel.
  return {PxLoad<uint16_t>(p), PxLoad<uint16_t>(p + 2), PxLoad<uint16_t>(p + 4)};
}

void SetPixelRGB48Full(TPxBitmap& b, int32_t x, int32_t y, TRGB48 v) {
  uint8_t* p = GetPixelAddress48(b, x, y);
  if (!p) return;
  PxStore(p, v.r), PxStore(p + 2, v.g), PxStore(p + 4, v.b);
  if (v.r != 65535 || v.g != 65535 || v.b != 65535) b.SetFull(false);
}

uint8_t GetAlpha(TPxBitmap& b, int32_t x, int32_t y) {
  // An alpha raster serves as its own plane; any other uses its attached channel. With neither,
  // GetAlpha returns 0 and SetAlpha does nothing.
  TPxBitmap* plane = b.IsAlpha() ? &b : b.AlphaChannel();
  return plane ? GetPixelByte(*plane, x, y) : 0;
}

void SetAlpha(TPxBitmap& b, int32_t x, int32_t y, uint8_t v) {
  TPxBitmap* plane = b.IsAlpha() ? &b : b.AlphaChannel();
  // Tested here because SetPixelByte returns nothing and would accept px8p as well. After it the
  // write succeeds, and the flags of both the plane and b can be cleared.
  if (!plane || !PixelRow(*plane, x, y, {px8g})) return;
  SetPixelByte(*plane, x, y, v);
  if (v != 255) b.SetFull(false);
}

TRGB GetPixelAsRGB(TPxBitmap& b, int32_t x, int32_t y) {
  const TPxPixelFormat f = b.PixelFormat();
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height() || f == pxnull) return {};
  const uint8_t* row = b.GetScanline(y);
  if (!row) return {};
  if (f == px1g) return GetPixelBit(b, x, y) ? TRGB{255, 255, 255} : TRGB{};
  // Palette pixels have to be answered before the shared context is used, since Prepare never runs
  // on it and its palette stays black.
  if (f == px8p) return b.GetPaletteEntry(row[x]);
  // The context carries 256-entry tables, so it is built once per thread instead of once per
  // pixel, and threads do not overwrite each other's fields.
  thread_local TPxRowContext context;  // one pixel of a format without palette
  context.Width = 1;
  // Fetched on every call, so the pixel is converted with the transforms active now, not those of
  // the first call.
  context.CMYK = PxActiveCMYKTransforms();
  TRGB colour;
  // The row pointer is moved to the pixel itself, 3 * x bytes on for a 24-bit format, so the loop
  // sees it as x = 0 and writes a single TRGB.
  PxRowToRGB24(f, row + int64_t(x) * (PxBitCount(f) / 8), &colour, context);
  return colour;
}

}  // namespace raster
