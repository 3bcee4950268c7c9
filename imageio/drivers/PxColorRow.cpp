// Row colour conversion: the colour-managed step, then one loop per supported
// pair of row formats, picked from a table.
#include "imageio/drivers/PxColorRow.h"

#include <cmath>
#include <cstring>

#include "imageio/params/ImageParams.h"
#include "raster/core/ImageProc.h"
#include "raster/colour/PxCIELab.h"
#include "raster/colour/PxCMYK.h"

namespace imageio {

namespace {

using raster::TRGB;

// Converts a row by offering it first to the ICC transform and, when that does not write the
// output, by searching kRowRules for the exact pair of format codes. A matching rule either
// handles one pixel, with ConvertColorRow stepping through the row, or takes the whole row itself.
// No state is kept here between calls, but the CMYK rules depend on the transforms active in
// raster when the row starts.
void PutBGR(uint8_t* out, uint8_t r, uint8_t g, uint8_t b) {
  out[0] = b;
  out[1] = g;
  out[2] = r;
}

TRGB GetBGR(const uint8_t* in) { return TRGB{in[0], in[1], in[2]}; }

// Assembled byte by byte, so the value is the same on any host: 01 02 03 04 gives 0x04030201.
// Widening before the shift keeps the top byte out of an int's sign bit.
uint32_t Load32LE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Store32LE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reads the word in the host's byte order; memcpy allows an unaligned address. The low byte is cut
// off without rounding, so 0x12FF gives 0x12.
uint8_t High8(const uint8_t* word) {
  uint16_t v;
  std::memcpy(&v, word, 2);
  return uint8_t(v >> 8);
}

// YCbCr to one colour channel: computed in floating point, truncated toward
// zero, then limited to 0..255.
uint8_t YCbCrChannel(double v) {
  const double t = std::trunc(v);
  // The limits must come before the cast, because converting an out-of-range double to uint8_t is
  // undefined. Thus 279.0 gives 255 and -3.0 gives 0.
  return uint8_t(t < 0.0 ? 0.0 : (t > 255.0 ? 255.0 : t));
}

using TPixelFunc = void (*)(const uint8_t* in, uint8_t* out);

void RGBToBGR(const uint8_t* in, uint8_t* out) { PutBGR(out, in[0], in[1], in[2]); }
void BGRToBGR(const uint8_t* in, uint8_t* out) { std::memcpy(out, in, 3); }
void GreyToBGR(const uint8_t* in, uint8_t* out) { PutBGR(out, in[0], in[0], in[0]); }
void BGRToGrey(const uint8_t* in, uint8_t* out) {
  // Packs red into bits 16 to 23 and blue into the lowest byte: input bytes 10 20 30 (hex) become
  // 0x302010.
  out[0] = uint8_t(raster::RGBToGrayLevel(uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0]));
}
void BGRToCIELab(const uint8_t* in, uint8_t* out) { raster::RGBToCIELab(out, GetBGR(in)); }
void CIELabToBGR(const uint8_t* in, uint8_t* out) {
  TRGB colour;
  raster::CIELabToRGB(colour, in);
  PutBGR(out, colour.r, colour.g, colour.b);
}
void RGB48ToBGR(const uint8_t* in, uint8_t* out) { PutBGR(out, High8(in), High8(in + 2), High8(in + 4)); }
// Big-endian samples have their high byte first, so bytes 0, 2 and 4 suffice on any host.
void RGB48BEToBGR(const uint8_t* in, uint8_t* out) { PutBGR(out, in[0], in[2], in[4]); }
void YCbCrToBGR(const uint8_t* in, uint8_t* out) {
  // Chroma is stored offset by 128, so 128 means none. For input 100, 128, 228, c is 100: red
  // 240.2 becomes 240, green 28.586 becomes 28 and blue stays 100.
  const double y = in[0], b = double(in[1]) - 128.0, c = double(in[2]) - 128.0;
  PutBGR(out, YCbCrChannel(y + 1.402 * c), YCbCrChannel(y - 0.34414 * b - 0.71414 * c),
         YCbCrChannel(y + 1.772 * b));
}

// The CMYK pairs look the profile transforms up once per row.
void CMYKRowToBGR(const uint8_t* in, uint8_t* out, int32_t width) {
  const raster::TPxCMYKTransforms* transforms = raster::PxActiveCMYKTransforms();
  for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
    const TRGB colour = raster::CMYKToRGB(Load32LE(in), transforms);
    PutBGR(out, colour.r, colour.g, colour.b);
  }
}

void BGRRowToCMYK(const uint8_t* in, uint8_t* out, int32_t width) {
  const raster::TPxCMYKTransforms* transforms = raster::PxActiveCMYKTransforms();
  for (int32_t x = 0; x < width; ++x, in += 3, out += 4) Store32LE(out, raster::RGBToCMYK(GetBGR(in), transforms));
}

// Exactly one of Pixel and Row is set in each rule. ConvertColorRow tests Row first and otherwise
// calls Pixel without a check, so an entry with neither would call a null pointer.
struct TRowRule {
  int32_t In, Out;
  TPixelFunc Pixel;                                       // one pixel at a time, or
  void (*Row)(const uint8_t*, uint8_t*, int32_t width);  // a whole row
};

// Every rule has BGR on at least one side, and pairs are not chained: RGB to CMYK has no entry
// although RGB to BGR and BGR to CMYK do.
constexpr TRowRule kRowRules[] = {
    {raster::pxrfRGB, raster::pxrfBGR, RGBToBGR, nullptr},
    {raster::pxrfBGR, raster::pxrfBGR, BGRToBGR, nullptr},
    {raster::pxrfBGR, raster::pxrfCMYK, nullptr, BGRRowToCMYK},
    {raster::pxrfBGR, raster::pxrfCIELab, BGRToCIELab, nullptr},
    {raster::pxrfBGR, raster::pxrfGray, BGRToGrey, nullptr},
    {raster::pxrfCMYK, raster::pxrfBGR, nullptr, CMYKRowToBGR},
    {raster::pxrfCIELab, raster::pxrfBGR, CIELabToBGR, nullptr},
    {raster::pxrfGray, raster::pxrfBGR, GreyToBGR, nullptr},
    {raster::pxrfRGB48, raster::pxrfBGR, RGB48ToBGR, nullptr},
    {raster::pxrfRGB48BE, raster::pxrfBGR, RGB48BEToBGR, nullptr},
    {raster::pxrfYCbCr, raster::pxrfBGR, YCbCrToBGR, nullptr},
};

// The colour-managed step; true when it wrote the output row.
bool ColorManaged(const void* in, int32_t inCode, void* out, int32_t outCode, int32_t width, TImageParams& p) {
  // Needs at least one source profile, the image's own or the default; with neither, false sends
  // the row on to the plain conversion.
  if (!p.IsColorManagementOn()) return false;
  raster::TPxICC* input = p.HasInputICCProfile() ? &p.InputICCProfile() : nullptr;
  raster::TPxICC* fallback = p.HasDefaultICCProfile() ? &p.DefaultICCProfile() : nullptr;
  if (input == nullptr && fallback == nullptr) return false;
  return raster::PxColorManageRow(input, fallback, &p.OutputICCProfile(), in, inCode, out, outCode, width, true);
}

}  // namespace

void ConvertColorRow(const void* InputRow, int32_t InputFormat, void* OutputRow, int32_t OutputFormat,
                     int32_t Width, TImageParams* Params) {
  // Checked ahead of the ICC step too, so neither path sees a null row or an empty width.
  if (InputRow == nullptr || OutputRow == nullptr || Width <= 0) return;
  if (Params != nullptr && ColorManaged(InputRow, InputFormat, OutputRow, OutputFormat, Width, *Params)) return;
  for (const TRowRule& rule : kRowRules) {
    if (rule.In != InputFormat || rule.Out != OutputFormat) continue;
    const auto* in = static_cast<const uint8_t*>(InputRow);
    auto* out = static_cast<uint8_t*>(OutputRow);
    // Row functions advance both pointers themselves, so the format byte sizes are needed only for
    // the pixel loop below.
    if (rule.Row != nullptr) return rule.Row(in, out, Width);
    const int32_t inBytes = raster::PxRowFormatBytes(InputFormat), outBytes = raster::PxRowFormatBytes(OutputFormat);
    // The steps come from the format codes, not from the pixel function, so a new rule's function
    // must read and write pixels of exactly those sizes.
    for (int32_t x = 0; x < Width; ++x, in += inBytes, out += outBytes) rule.Pixel(in, out);
    return;
  }
}

}  // namespace imageio
