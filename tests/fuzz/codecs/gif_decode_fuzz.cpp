// Decodes every frame of the input as a GIF through the image I/O object, in
// order with a kept frame state and once alone, expanded, native, and native with
// the transparent pixels one index (as the batch engine reads a GIF it resamples
// through its palette, which is done here too; the canvas handed over with the
// picture given back, or now and then not; also a true-colour canvas handed over to a
// caller that takes no indices), under small decode limits and
// with memory for a screen of about a megapixel, so that screens are both composed
// and refused for want of memory.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOGif.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxStream.h"
#include "raster/resample/PxResample.h"
#include "tests/fuzz/FuzzImageIO.h"

namespace {

void Check(raster::TPxBitmap& bitmap, int32_t transparentIndex) {
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    if (!bitmap.GetScanline(y)) std::abort();
  if (transparentIndex < 0) return;
  // A picture handed over with a transparent index is a palette picture that holds it.
  if (bitmap.PixelFormat() != raster::px8p || bitmap.HasAlphaChannel() || transparentIndex >= bitmap.PaletteLength())
    std::abort();
  raster::TPxBitmap small;
  raster::ResampleToWithTransparentIndex(bitmap, small, 7, 5, raster::rfLanczos3, transparentIndex);
  if (small.Width() == 7 && (small.PixelFormat() != raster::px24RGB || !small.HasAlphaChannel())) std::abort();
}

// The picture's size, form, pixels, alpha, palette and transparent index, as one number.
uint64_t Digest(raster::TPxBitmap& bitmap, int32_t transparentIndex) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(uint64_t(bitmap.Width()) << 32 | uint32_t(bitmap.Height()));
  mix(uint64_t(bitmap.PixelFormat()) << 16 | uint64_t(transparentIndex + 1));
  if (bitmap.IsEmpty()) return h;
  const int64_t rowBytes = (int64_t(bitmap.Width()) * bitmap.BitCount() + 7) / 8;
  raster::TPxBitmap* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaChannel() : nullptr;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int64_t x = 0; x < rowBytes; ++x) mix(row[x]);
    if (alpha != nullptr)
      for (int32_t x = 0; x < bitmap.Width(); ++x) mix(alpha->GetScanline(y)[x]);
  }
  for (int32_t i = 0; i < bitmap.PaletteLength(); ++i) {
    const raster::TRGB c = bitmap.GetPaletteEntry(i);
    mix(uint64_t(c.r) << 16 | uint64_t(c.g) << 8 | c.b);
  }
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::StartImageIOOnce();
  static const bool limited = [] {
    raster::TPxDecodeLimits limits = raster::PxDecodeLimits();
    limits.MaxPictureBytes = int64_t(3) << 20;
    raster::SetPxDecodeLimits(limits);
    return true;
  }();
  (void)limited;
  // Modes 3 and 4 take the picture as the engine does when it gives it back: always, or only
  // after every second frame (the canvas kept by the others is composed again); modes 5 and 6
  // as it does where it takes no indices but gives a true-colour picture back, expanded and
  // native. Pictures handed over as the canvas itself are those handed over as copies (modes
  // 2, 0 and 1).
  constexpr int kCopiedMode[7] = {-1, -1, -1, 2, 2, 0, 1};
  uint64_t copied[3][8] = {};
  for (int mode = 0; mode < 7; ++mode) {
    const bool native = mode >= 1 && mode != 5;
    imageio::TGIFFrameState state;
    state.PaletteTransparency = mode >= 2 && mode <= 4;
    state.GivesPictureBack = mode >= 3;
    for (int32_t k = 0; k < 8; ++k) {
      raster::TPxMemStream stream(data, int64_t(size));
      imageio::TImageIO io;
      io.GIFFrames = &state;
      io.Params().SetIsNativePixelFormat(native);
      io.Params().SetImageIndex(k);
      bool refused = false;
      try {
        io.LoadFromStreamFormat(stream, imageio::pxftGIF);
      } catch (const std::exception&) {
        refused = true;  // a copy needs more memory than the canvas given back: compared where both were read
      }
      Check(*io.PxBitmap(), state.PictureTransparentIndex);
      if (!refused && !io.Aborting()) {
        const uint64_t digest = Digest(*io.PxBitmap(), state.PictureTransparentIndex);
        if (mode <= 2) copied[mode][k] = digest;
        const int reference = kCopiedMode[mode];
        if (reference >= 0 && copied[reference][k] != 0 && digest != copied[reference][k]) std::abort();
      }
      if (mode == 3 || mode == 5 || ((mode == 4 || mode == 6) && k % 2 == 0))
        imageio::TakeBackGIFPicture(state, *io.PxBitmap());
      if (io.Aborting() || k + 1 >= io.Params().ImageCount()) break;
    }
  }
  return 0;
}
