// 24-bit rows of the quantizer's source: px32RGB drops the fourth byte,
// px48RGB keeps the high byte of each little-endian red, green, blue word.
#include "raster/colour/PxRgbRows.h"

namespace raster {

namespace {

// Built byte by byte, so the result depends neither on the host's byte order nor on alignment: the
// bytes 34h, 12h give 1234h.
uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

void Narrow32(const uint8_t* raw, TRGB* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x, raw += 4) out[x] = TRGB{raw[0], raw[1], raw[2]};
}

// TRGB starts with blue but the source words start with red, so the words are taken from last to
// first. The low byte is dropped, not rounded: 12FFh becomes 12h.
void Narrow48(const uint8_t* raw, TRGB* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x, raw += 6)
    out[x] = TRGB{uint8_t(Word(raw + 4) >> 8), uint8_t(Word(raw + 2) >> 8), uint8_t(Word(raw) >> 8)};
}

}  // namespace

TPxRgbRows::TPxRgbRows(TPxBitmap& source)
    : fSource(source), fSavedAccess(source.Access()), fFormat(source.PixelFormat()) {
  // An unsupported or empty source keeps width and height 0, so Row gives nullptr for any y and
  // AllGrey, finding no row, returns true.
  if (Supports(fFormat) && !source.IsEmpty()) {
    fWidth = source.Width();
    fHeight = source.Height();
  }
  // px24RGB rows are handed out straight from the scanline and need no buffer.
  if (fFormat != px24RGB) fBuffer.resize(size_t(fWidth));
  source.SetAccess(TPxDataAccess::pxdRead);
}

TPxRgbRows::~TPxRgbRows() {
  fSource.ReleaseScanline();
  fSource.SetAccess(fSavedAccess);
}

const TRGB* TPxRgbRows::Row(int32_t y) {
  if (y < 0 || y >= fHeight) return nullptr;
  if (y == fRow) return fData;
  const uint8_t* raw = fSource.GetScanline(y);
  if (!raw) return nullptr;
  if (fFormat == px24RGB) {
    fData = reinterpret_cast<const TRGB*>(raw);
  } else {
    if (fFormat == px32RGB)
      Narrow32(raw, fBuffer.data(), fWidth);
    else
      Narrow48(raw, fBuffer.data(), fWidth);
    fData = fBuffer.data();
  }
  fRow = y;
  return fData;
}

// 48-bit channels are compared as whole words: 1200h and 1201h differ here although both narrow to
// 12h.
bool TPxRgbRows::RowGrey(const uint8_t* raw) const {
  const int step = fFormat == px24RGB ? 3 : fFormat == px32RGB ? 4 : 6;
  for (int32_t x = 0; x < fWidth; ++x, raw += step) {
    const bool grey = fFormat == px48RGB ? Word(raw) == Word(raw + 2) && Word(raw) == Word(raw + 4)
                                         : raw[0] == raw[1] && raw[0] == raw[2];
    if (!grey) return false;
  }
  return true;
}

bool TPxRgbRows::AllGrey() {
  for (int32_t y = 0; y < fHeight; ++y) {
    fRow = -1;  // the raw view replaces any cached row
    const uint8_t* raw = fSource.GetScanline(y);
    // A row that cannot be fetched does not count as colour.
    if (raw && !RowGrey(raw)) return false;
  }
  return true;
}

}  // namespace raster
