// Pixel-format conversion of rasters: the rule for every pair of formats, the
// copies to and from window-system bitmaps, masks and DIB rasters, and the
// per-pixel accessors.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "raster/core/PxBitmap.h"

namespace raster {

class TPxMask;
class TPxDibbitmap;

// Fills Self, already allocated with Source's width and height in the wanted
// format, with Source's pixels converted, and copies Source's alpha plane.
// Nothing happens for other sizes, a Self in pxTBitmap storage or an empty
// Source. Pairs without a direct rule first convert Source itself to px24RGB.
void CopyAndConvertFormat(TPxBitmap& Self, TPxBitmap& Source);

// Gives a palette raster the alpha plane its transparent index stands for: 0 where a pixel
// holds TransparentIndex, 255 elsewhere. Nothing for other rasters or indices out of 0..255.
void TransparentIndexToAlpha(TPxBitmap& Bitmap, int32_t TransparentIndex);

// Raised by CopyToTBitmap for formats a window-system bitmap cannot hold.
class EPxConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- window-system bitmaps (TBitmap) ----
// Dest becomes a 1-, 8-, 24- or 32-bit copy of Self; px16g and px32f become
// 8-bit grey. Raises EPxConvertError for pxCMYK, px48RGB and pxCIELab.
void CopyToTBitmap(TPxBitmap& Self, TBitmap& Dest);
// Self becomes a copy of Source (1, 4, 8, 15, 16, 24 or 32 bits); a
// device-dependent or custom bitmap copies nothing. With pxTBitmap storage
// Source is first switched to 24 bits unless it has 1, 24 or 32 bits.
void CopyFromTBitmap(TPxBitmap& Self, TBitmap& Source);
// Colour tables of 8-bit bitmaps.
void SetGrayDIBPalette(TBitmap& bitmap);
bool IsGrayDIBPalette(const TBitmap& bitmap);
void CopyDIBPaletteToPxBitmap(const TBitmap& bitmap, TPxBitmap& raster);

// ---- masks and DIB rasters ----
// nullptr fills Self with 255; a 1-bit mask gives px1g, an 8-bit mask px8g.
void CopyFromTPxMask(TPxBitmap& Self, const TPxMask* Source);
// px1g and px8g give a 1-bit or 8-bit mask of the same rows; px24RGB an 8-bit
// mask of Grey shr 2 (0 to 63); other formats change nothing.
void CopyToTPxMask(TPxBitmap& Self, TPxMask& Dest);
void CopyFromTDibBitmap(TPxBitmap& Self, TPxDibbitmap* Source);

// ---- per-pixel accessors (x column, y row through GetScanline; coordinates
// outside the raster read 0 and write nothing) ----
bool GetPixelBit(TPxBitmap& b, int32_t x, int32_t y);
void SetPixelBit(TPxBitmap& b, int32_t x, int32_t y, bool v);
uint8_t GetPixelByte(TPxBitmap& b, int32_t x, int32_t y);
void SetPixelByte(TPxBitmap& b, int32_t x, int32_t y, uint8_t v);
uint16_t GetPixelWord(TPxBitmap& b, int32_t x, int32_t y);
void SetPixelWord(TPxBitmap& b, int32_t x, int32_t y, uint16_t v);
float GetPixelFloat(TPxBitmap& b, int32_t x, int32_t y);
void SetPixelFloat(TPxBitmap& b, int32_t x, int32_t y, float v);
uint32_t GetPixelDWord(TPxBitmap& b, int32_t x, int32_t y);
void SetPixelDWord(TPxBitmap& b, int32_t x, int32_t y, uint32_t v);
TRGB GetPixelRGB24(TPxBitmap& b, int32_t x, int32_t y);
void SetPixelRGB24(TPxBitmap& b, int32_t x, int32_t y, TRGB v);
void SetPixelRGB24Full(TPxBitmap& b, int32_t x, int32_t y, TRGB v);
uint8_t* GetPixelAddress24(TPxBitmap& b, int32_t x, int32_t y);
struct TRGB48 {
  uint16_t r = 0, g = 0, b = 0;
  friend bool operator==(const TRGB48&, const TRGB48&) = default;
};
TRGB48 GetPixelRGB48(TPxBitmap& b, int32_t x, int32_t y);
uint8_t* GetPixelAddress48(TPxBitmap& b, int32_t x, int32_t y);
void SetPixelRGB48Full(TPxBitmap& b, int32_t x, int32_t y, TRGB48 v);
// The alpha plane's byte (the plane is made on demand); on an alpha plane its own byte.
uint8_t GetAlpha(TPxBitmap& b, int32_t x, int32_t y);
void SetAlpha(TPxBitmap& b, int32_t x, int32_t y, uint8_t v);
// The colour of the pixel in any format.
TRGB GetPixelAsRGB(TPxBitmap& b, int32_t x, int32_t y);

}  // namespace raster
