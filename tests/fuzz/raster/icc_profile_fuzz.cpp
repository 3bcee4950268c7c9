// Opens the input as an ICC profile (with its text tags), then transforms a
// small raster from it into sRGB and back, and tries it as a CMYK profile.
#include <cstdint>
#include <cstdlib>

#include "raster/colour/PxICC.h"

using namespace raster;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPxICC profile, srgb;
  profile.LoadFromBuffer(data, int64_t(size));
  if (profile.RawLength() != int32_t(size)) std::abort();
  if (profile.Description().size() >= 2000 || profile.Copyright().size() >= 2000) std::abort();
  srgb.Assign_sRGBProfile();
  for (TPxPixelFormat format : {px24RGB, px8g, pxCMYK}) {
    TPxBitmap b(5, 3, format);
    b.FillBytes(0x9C);
    profile.ConvertBitmap(b, px24RGB, srgb);
    srgb.ConvertBitmap(b, format, profile);
    profile.FreeTransform();
  }
  if (auto cmyk = PxMakeICCCMYKTransforms({data, size})) {
    const uint16_t ink[4] = {1000, 20000, 40000, 65535};
    uint16_t rgb[3], back[4];
    cmyk->CMYKToRGB(ink, rgb);
    cmyk->RGBToCMYK(rgb, back);
  }
  return 0;
}
