// Tonal and colour operations of the processing object: inversion, grey,
// colorizing (sepia), gamma correction and brightness/contrast/saturation.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "raster/core/ImageProc.h"
#include "raster/core/PxBitmap.h"

namespace raster {

enum class TPxChannel : uint8_t { pxcRed, pxcGreen, pxcBlue };
using enum TPxChannel;

// A set of colour channels.
class TPxChannels {
 public:
  constexpr TPxChannels() = default;
  constexpr TPxChannels(std::initializer_list<TPxChannel> channels) {
    for (TPxChannel c : channels) fBits = uint8_t(fBits | (1u << unsigned(c)));
  }
  constexpr bool Contains(TPxChannel c) const { return (fBits >> unsigned(c)) & 1u; }

 private:
  uint8_t fBits = 0;
};
inline constexpr TPxChannels PxAllChannels{pxcRed, pxcGreen, pxcBlue};

// Integer HSV: hue 0..359 degrees, saturation and value 0..99. Out-of-range
// arguments are brought into range (hue by one turn, the others clamped).
TRGB HSVToRGB(int32_t h, int32_t s, int32_t v);
// A packed colour R shl 16 + G shl 8 + B to integer HSV.
void RGBToHSV(uint32_t colour, int32_t& h, int32_t& s, int32_t& v);

// Gamma tables: T[i] = Round(max * (i / max)^(1 / Gamma)), clamped to 0..max.
std::array<uint8_t, 256> BuildGammaLUT8(double Gamma);
std::vector<uint16_t> BuildGammaLUT16(double Gamma);

// The operations run in the frame of Proc (formats outside the allowed set are
// converted first when the processor allows it) and report false when the
// frame refused the raster.
// Inverts every pixel of any format; px8p inverts its palette.
bool Negative(TImageProc& Proc);
// px24RGB: every channel becomes the pixel's grey level.
bool ConvertToGray(TImageProc& Proc);
// px24RGB pixels or px8p palette entries take the hue and saturation given and
// a value of luminosity x their grey level (0..99). Sepia is (40, 30, 1.1).
bool Colorize(TImageProc& Proc, int32_t hue, int32_t saturation, double luminosity);
// px24RGB or px48RGB, the channels named; a Gamma that is not above 0 leaves
// the image unchanged (and unconverted).
bool GammaCorrect(TImageProc& Proc, double Gamma, TPxChannels Channel);
// px24RGB; Brightness and Saturation in per cent added to 100, Contrast
// -100..99 (values outside are clamped).
bool AdjustBrightnessContrastSaturation(TImageProc& Proc, int32_t Brightness, int32_t Contrast, int32_t Saturation);

}  // namespace raster
