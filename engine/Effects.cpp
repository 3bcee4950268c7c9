// Rotation, flips and the colour effects of each output frame, and the border.
#include "engine/Effects.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/ImageItem.h"
#include "engine/PicVorpex.h"
#include "engine/Watermark.h"
#include "foundation/log/DebugTrace.h"
#include "foundation/strings/SafeFormat.h"
#include "raster/core/ImageProc.h"
#include "raster/colour/PxAutoEnhance.h"
#include "raster/colour/PxColorOps.h"
#include "raster/edit/PxEdit.h"
#include "raster/core/PxLimits.h"
#include "raster/rotate/PxRotate.h"

namespace engine {

using namespace foundation;

namespace {

constexpr double kMaxAngle = 180.0;

// Linear, Lanczos and any value without a case of its own end up as bilinear.
raster::TPxAntialiasMode RotationMode(E_Filtering scaler) {
  switch (scaler) {
    case FI_FastLinear: return raster::pxrFast;
    case FI_Cubic: return raster::pxrBicubic;
    case FI_Linear:
    case FI_Lanczos: break;
  }
  return raster::pxrBilinear;
}

// A margin of hundredths of a per cent of a side, halves to even; pixels as they are.
int64_t Margin(E_ResUnit unit, int32_t value, int32_t side) {
  if (unit == RU_Pixel) return value;
  // The product is formed in double because side times value could overflow 32 bits.
  return int64_t(std::nearbyint(double(side) * value / 10000.0));
}

}  // namespace

void ClampRotateAngle(TVorpexProfile& Profile) {
  // NaN is the one value unequal to itself. Clamping would let it through, so it is set to 0
  // first.
  if (!(Profile.RotateAngle == Profile.RotateAngle)) Profile.RotateAngle = 0;
  Profile.RotateAngle = std::clamp(Profile.RotateAngle, -kMaxAngle, kMaxAngle);
}

bool ApplyRotation(TPicVorpex&, TImageItem& Item) {
  DebugTrace("TPicVorpex.ApplyRotation(Bitmap) Begin");
  if (Item.Cancelled()) return false;
  try {
    raster::TPxBitmap& bitmap = *Item.BmpOutput;
    const TVorpexProfile& profile = Item.Profile();
    // Preview runs do not clamp the profile: the angle is bounded here as well.
    const double angle = std::clamp(profile.RotateAngle, -kMaxAngle, kMaxAngle);
    // An angle of 0 skips the rotation, and so does NaN, which the clamp above does not remove.
    if (angle != 0 && angle == angle)
      raster::Rotate(bitmap, angle, true, RotationMode(profile.Scaler), Item.Settings().ReplacementColor);
    if (Item.Cancelled()) return false;
    // Flips come after the turn, and the order matters: turning by 30 degrees and then mirroring
    // equals mirroring and then turning by -30. Flip_Both passes both tests and is mirrored twice.
    if (profile.FlipImage == Flip_Horizontal || profile.FlipImage == Flip_Both) raster::Flip(bitmap, raster::fdHorizontal);
    if (profile.FlipImage == Flip_Vertical || profile.FlipImage == Flip_Both) raster::Flip(bitmap, raster::fdVertical);
  } catch (...) {
    // The bitmap may already be turned or half processed when an exception ends here; the caller
    // learns only that the step failed.
    return false;
  }
  DebugTrace("TPicVorpex.ApplyRotation(Bitmap) End");
  return true;
}

bool ApplyEffects(TPicVorpex& Worker, TImageItem& Item) {
  DebugTrace("TPicVorpex.ApplyEffects(Bitmap) Begin");
  if (Item.Cancelled()) return false;
  // The watermark is drawn before the effects, so inversion, grey and the rest change it along
  // with the picture. If it fails, no effect is applied.
  const bool result = HandleWatermark(Worker, Item);
  if (!result) return false;
  const TVorpexProfile& profile = Item.Profile();
  if (profile.InvertColors) {
    raster::TImageProc p(Item.BmpOutput.get());
    raster::Negative(p);
  }
  // From here on result is true, so a cancel between two effects skips the remaining ones but
  // still returns true; a caller that needs to know has to ask Item.Cancelled().
  if (Item.Cancelled()) return result;
  if (profile.Grayscale) {
    raster::TImageProc p(Item.BmpOutput.get());
    raster::ConvertToGray(p);
  }
  if (Item.Cancelled()) return result;
  if (profile.Sepia) {
    raster::TImageProc p(Item.BmpOutput.get());
    raster::Colorize(p, 40, 30, 1.1);
  }
  if (Item.Cancelled()) return result;
  // The border follows inversion, grey and sepia and so keeps its own colour through them, while
  // auto enhance and brightness still act on it. AddBorder may replace the bitmap object, which is
  // why each step makes a new TImageProc from the current pointer.
  if (profile.AddBorder) AddBorder(Item.BmpOutput, profile.BorderInfo());
  if (Item.Cancelled()) return result;
  if (profile.AutoEnhance) {
    raster::TImageProc p(Item.BmpOutput.get());
    raster::AutoImageEnhance1(p, 60, 20, 25, 2);
  }
  if (Item.Cancelled()) return result;
  if (profile.Brightness != 0 || profile.Contrast != 0) {
    raster::TImageProc p(Item.BmpOutput.get());
    // Positive brightness is doubled and negative is passed on as it is: 30 becomes 60, -30 stays
    // -30.
    const int32_t brightness = profile.Brightness > 0 ? 2 * profile.Brightness : profile.Brightness;
    raster::AdjustBrightnessContrastSaturation(p, brightness, profile.Contrast, 0);
  }
  DebugTrace("TPicVorpex.ApplyEffects End");
  return result;
}

void AddBorder(std::unique_ptr<raster::TPxBitmap>& Bitmap, const TBorderInfo& Info) {
  raster::TPxBitmap& old = *Bitmap;
  if (old.IsEmpty()) return;
  const int32_t w = old.Width(), h = old.Height();
  // Negative margins count as none; the whole stays inside the decode limits.
  const int64_t maxSide = raster::PxDecodeLimits().MaxSide;
  auto clampMargin = [maxSide](int64_t m) { return std::clamp<int64_t>(m, 0, maxSide); };
  // Left and right are shares of the width, top and bottom of the height. With 250 on every side,
  // a 1000x500 picture gets 25 pixels left and right, and 12 at top and bottom, as 12.5 rounds to
  // the even 12.
  const int64_t left = clampMargin(Margin(Info.ResUnit, Info.Left, w));
  const int64_t right = clampMargin(Margin(Info.ResUnit, Info.Right, w));
  const int64_t top = clampMargin(Margin(Info.ResUnit, Info.Top, h));
  const int64_t bottom = clampMargin(Margin(Info.ResUnit, Info.Bottom, h));
  const int64_t nw = left + w + right, nh = top + h + bottom;
  // The sums are 64-bit and are checked here, before they are narrowed to int32_t for the
  // allocation.
  if (!raster::PxWithinDecodeLimits(nw, nh))
    throw std::runtime_error(SafeFormat("Border makes the picture too large (%dx%d)", nw, nh));
  if (nw == w && nh == h) return;
  auto framed = std::make_unique<raster::TPxBitmap>();
  framed->SetMinFileSize(old.MinFileSize());
  // A throw here or at the size check leaves the caller's bitmap untouched, since it is replaced
  // only at the end.
  if (!framed->Allocate(int32_t(nw), int32_t(nh), old.PixelFormat()))
    throw std::runtime_error(SafeFormat("Not enough memory for %dx%d pixels", nw, nh));
  // The new bitmap needs the same palette, or the copied pixel indexes would stand for other
  // colours.
  if (old.PixelFormat() == raster::px8p) old.CopyPaletteTo(*framed);
  // Only the low 24 bits of the colour count. The cast to unsigned and the mask keep the number
  // from going negative: -1 becomes 16777215.
  raster::Fill(*framed, double(uint32_t(Info.Color) & 0xFFFFFF));
  raster::CopyRectTo(old, *framed, 0, 0, int32_t(left), int32_t(top), w, h);
  if (old.HasAlphaChannel()) {
    // The transparency is copied to the same offset as the pixels, so both stay aligned inside the
    // border.
    raster::TPxBitmap* alpha = framed->AlphaChannel();
    raster::CopyRectTo(*old.AlphaChannel(), *alpha, 0, 0, int32_t(left), int32_t(top), w, h);
    raster::SyncFull(*alpha);
  }
  // This frees the old bitmap, so the reference old and any pointer a caller took from Bitmap
  // earlier are invalid afterwards.
  Bitmap = std::move(framed);
}

}  // namespace engine
