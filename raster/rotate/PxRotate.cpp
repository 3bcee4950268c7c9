// The rotation entry points with their alpha planes, mirroring and cropping.
#include "raster/rotate/PxRotate.h"

#include <memory>

#include "raster/edit/PxEdit.h"
#include "raster/edit/PxEditPixels.h"
#include "raster/rotate/PxRotateParts.h"

namespace raster {
namespace {

// Turns the pixels with turnPixels and then an alpha plane with turnAlpha. The
// plane is taken out first, so the pixel routine may replace the raster; it
// goes back only when it followed the picture (both turned, or both unchanged).
template <class Pixels, class Alpha>
void TurnWithAlpha(TPxBitmap& b, Pixels turnPixels, Alpha turnAlpha) {
  // A raster that is itself an alpha plane, or has none attached, needs only the pixel pass. The
  // answer of turnPixels can be dropped here because no plane depends on it.
  if (b.IsAlpha() || !b.HasAlphaChannel()) {
    turnPixels(b);
    return;
  }
  auto plane = std::make_unique<TPxBitmap>();
  plane->SetMinFileSize(b.AlphaChannel()->MinFileSize());
  b.AlphaChannel()->SwitchTo(*plane);
  b.RemoveAlphaPlane();
  const bool turned = turnPixels(b);
  // If the picture was left alone, turnAlpha is skipped and the plane goes back as it was. If the
  // picture turned but the plane could not, the plane is dropped, since its old contents no longer
  // match the picture.
  const bool follows = !turned || turnAlpha(*plane);
  if (follows && plane->Width() == b.Width() && plane->Height() == b.Height()) b.SetAlphaChannel(std::move(plane));
}

// Holds a background colour in the order blue, green, red that the px24RGB routines expect. The
// one-byte formats read bytes[0] only.
struct TBgBytes {
  uint8_t bytes[3];
  explicit TBgBytes(TRGB c) : bytes{c.b, c.g, c.r} {}
};

// Packs red into the low byte: r = 255, g = 128, b = 0 gives 255 + 128 * 256 = 33023.
TColor ToColor(TRGB c) { return TColor(c.r | (c.g << 8) | (c.b << 16)); }

// The event is static because the reporter keeps a reference to it, which would dangle if the
// event were a plain local. Since the event is empty, reports made through this reporter return at
// once.
TPxProgressReporter NoProgress() {
  static const TPxProgressEvent none;
  return TPxProgressReporter(nullptr, none);
}

// The three-shear path of a px24RGB or px1g picture and the alpha plane's path.
void ShearWithAlpha(TPxBitmap& b, bool antialias, TPxProgressReporter& progress, TRGB background, double angle) {
  const TBgBytes bg(background);
  const uint8_t none = 0;
  if (b.PixelFormat() == px1g) {
    // One zero channel is enough for black: (1, 1, 1) gives a white background, (255, 255, 0) a
    // black one.
    const bool white = background.r != 0 && background.g != 0 && background.b != 0;
    TurnWithAlpha(
        b, [&](TPxBitmap& p) { return PxRotateTruncatedPixels(p, white, angle); },
        [&](TPxBitmap& a) { return PxRotateTruncatedPixels(a, 0, angle); });
    return;
  }
  TurnWithAlpha(
      b, [&](TPxBitmap& p) { return PxRotateShearPixels(p, antialias, bg.bytes, progress, angle); },
      [&](TPxBitmap& a) {
        // The alpha pass reports to nobody; otherwise the caller would see the percentages start
        // again after the picture is done.
        TPxProgressReporter quiet = NoProgress();
        return PxRotateShearPixels(a, antialias, &none, quiet, angle);
      });
}

void NearestWithAlpha(TPxBitmap& b, TColor background, TPxProgressReporter& progress, double angle) {
  TurnWithAlpha(
      b, [&](TPxBitmap& p) { return PxRotateNearestPixels(p, background, progress, angle); },
      [&](TPxBitmap& a) {
        TPxProgressReporter quiet = NoProgress();
        return PxRotateNearestPixels(a, 0, quiet, angle);
      });
}

// Works for px24RGB and px8g, the formats the interpolating routine accepts. Both passes use the
// same angle and derive the rotated box from width, height and angle alone, so a plane of the
// picture's size still fits afterwards.
void InterpolateWithAlpha(TPxBitmap& b, TRGB background, TPxAntialiasMode mode, TPxProgressReporter& progress,
                          double angle) {
  const TBgBytes bg(background);
  const uint8_t none = 0;
  TurnWithAlpha(
      b, [&](TPxBitmap& p) { return PxRotateInterpolatedPixels(p, bg.bytes, mode, progress, angle); },
      [&](TPxBitmap& a) {
        TPxProgressReporter quiet = NoProgress();
        return PxRotateInterpolatedPixels(a, &none, mode, quiet, angle);
      });
}

}  // namespace

void Rotate(TPxBitmap& Bitmap, double fangle, bool antialias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor,
            void* Sender, const TPxProgressEvent& OnProgress) {
  if (fangle == 0 || Bitmap.IsEmpty()) return;
  TPxProgressReporter progress(Sender, OnProgress);
  const TPxPixelFormat format = Bitmap.PixelFormat();
  const TRGB background = PxFillColour(BackgroundColor);
  // The order of the tests decides the method. An antialiased px8g picture goes to the nearest
  // method, px24RGB at 30 degrees with pxrBicubic is interpolated, and the same picture at 90
  // degrees or with pxrFast falls through to the shear path. An antialiased px1g picture also ends
  // there, whatever the mode, and is turned by the truncated routine.
  if (!antialias || (format != px24RGB && format != px1g))
    NearestWithAlpha(Bitmap, BackgroundColor, progress, fangle);
  else if (AntialiasMode != pxrFast && !IsMultipleOf90(fangle) && format == px24RGB)
    InterpolateWithAlpha(Bitmap, background, AntialiasMode, progress, fangle);
  else
    ShearWithAlpha(Bitmap, true, progress, background, fangle);
}

void RotateShear24(TPxBitmap& Bitmap, bool Antialias, void* Sender, const TPxProgressEvent& OnProgress, TRGB Background,
                   double Angle) {
  TPxProgressReporter progress(Sender, OnProgress);
  switch (Bitmap.PixelFormat()) {
    case px24RGB:
    case px1g:
      ShearWithAlpha(Bitmap, Antialias, progress, Background, Angle);
      break;
    case px8g:
    case px8p:
      // Red stands in for the whole colour, as these formats take a single background byte.
      // RotateShear8 builds its own reporter from Sender and OnProgress, so the one above stays
      // unused in this case.
      RotateShear8(Bitmap, Antialias, Background.r, Sender, OnProgress, Angle);
      break;
    default:
      NearestWithAlpha(Bitmap, ToColor(Background), progress, Angle);
      break;
  }
}

// The reporter and the address of BackgroundByte are captured by reference, which holds because
// TurnWithAlpha runs both passes before it returns.
void RotateShear8(TPxBitmap& Bitmap, bool Antialias, uint8_t BackgroundByte, void* Sender,
                  const TPxProgressEvent& OnProgress, double Angle) {
  if (Bitmap.PixelFormat() != px8g && Bitmap.PixelFormat() != px8p) return;
  TPxProgressReporter progress(Sender, OnProgress);
  const uint8_t none = 0;
  TurnWithAlpha(
      Bitmap, [&](TPxBitmap& p) { return PxRotateShearPixels(p, Antialias, &BackgroundByte, progress, Angle); },
      [&](TPxBitmap& a) {
        TPxProgressReporter quiet = NoProgress();
        return PxRotateShearPixels(a, Antialias, &none, quiet, Angle);
      });
}

// Unlike Rotate, this does not divert multiples of 90 to exact turns; they are interpolated like
// other angles.
void RotateAntialiased(TPxBitmap& Bitmap, TRGB Background, TPxAntialiasMode Mode, void* Sender,
                       const TPxProgressEvent& OnProgress, double Angle) {
  if (Bitmap.PixelFormat() != px24RGB) return;
  TPxProgressReporter progress(Sender, OnProgress);
  InterpolateWithAlpha(Bitmap, Background, Mode, progress, Angle);
}

void RotateAntialiasedGray8(TPxBitmap& Bitmap, uint8_t BackgroundByte, TPxAntialiasMode Mode, double Angle) {
  if (Bitmap.PixelFormat() != px8g) return;
  TPxProgressReporter quiet = NoProgress();
  // The gray byte is repeated in all three channels, so whichever one lands first in TBgBytes is
  // the right value for the one-byte pixels.
  InterpolateWithAlpha(Bitmap, TRGB{BackgroundByte, BackgroundByte, BackgroundByte}, Mode, quiet, Angle);
}

void RotateNearest(TPxBitmap& Bitmap, TColor Background, void* Sender, const TPxProgressEvent& OnProgress,
                   double Angle) {
  TPxProgressReporter progress(Sender, OnProgress);
  NearestWithAlpha(Bitmap, Background, progress, Angle);
}

void Rotate1Bit(TPxBitmap& Bitmap, bool BackgroundBit, double Angle) {
  if (Bitmap.PixelFormat() != px1g) return;
  TurnWithAlpha(
      Bitmap, [&](TPxBitmap& p) { return PxRotateTruncatedPixels(p, BackgroundBit, Angle); },
      [&](TPxBitmap& a) { return PxRotateTruncatedPixels(a, 0, Angle); });
}

// Also takes px8p: pixels are copied without blending, so palette indexes stay valid, and
// BackgroundByte is then an index too.
void RotateGray8Nearest(TPxBitmap& Bitmap, uint8_t BackgroundByte, double Angle) {
  if (Bitmap.PixelFormat() != px8g && Bitmap.PixelFormat() != px8p) return;
  TurnWithAlpha(
      Bitmap, [&](TPxBitmap& p) { return PxRotateTruncatedPixels(p, BackgroundByte, Angle); },
      [&](TPxBitmap& a) { return PxRotateTruncatedPixels(a, 0, Angle); });
}

// Mirroring keeps the size and works in place, so the plane can stay attached, unlike in
// TurnWithAlpha.
void FlipBitmap(TPxBitmap& Bitmap, int32_t Mode) {
  PxFlipPixels(Bitmap, Mode);
  if (!Bitmap.IsAlpha() && Bitmap.HasAlphaChannel()) PxFlipPixels(*Bitmap.AlphaChannel(), Mode);
}

void Crop(TPxBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Background) {
  // Both corners are included, hence the + 1: x1 = 10, x2 = 19 gives 10 columns. The 64-bit sums
  // keep extreme corners from overflowing before the range check below.
  const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
  if (Bitmap.IsEmpty() || w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return;
  if (x1 == 0 && y1 == 0 && x2 == Bitmap.Width() - 1 && y2 == Bitmap.Height() - 1) return;
  // For a picture 100 wide, x1 = -5 and x2 = 104 give 110 columns, of which 0 to 4 and 105 to 109
  // have no source and need the fill. A rectangle fully inside is overwritten completely, so the
  // fill is skipped.
  const bool sticksOut = x1 < 0 || y1 < 0 || x2 >= Bitmap.Width() || y2 >= Bitmap.Height();
  TPxBitmap cropped;
  if (!PxNewTargetLike(cropped, Bitmap, int32_t(w), int32_t(h))) return;
  if (sticksOut) Fill(cropped, Background);
  CopyRectTo(Bitmap, cropped, x1, y1, 0, 0, int32_t(w), int32_t(h));
  std::unique_ptr<TPxBitmap> plane;
  if (!Bitmap.IsAlpha() && Bitmap.HasAlphaChannel()) {
    plane = std::make_unique<TPxBitmap>();
    // The new plane starts cleared, so parts outside the picture are transparent without a fill.
    // Failing here still leaves Bitmap untouched, as nothing has been switched yet.
    if (!PxNewTargetLike(*plane, *Bitmap.AlphaChannel(), int32_t(w), int32_t(h))) return;
    CopyRectTo(*Bitmap.AlphaChannel(), *plane, x1, y1, 0, 0, int32_t(w), int32_t(h));
  }
  // The result replaces the picture only after both copies are made, because the plane was read
  // from the old Bitmap. The cropped plane is then attached to the new raster.
  cropped.SwitchTo(Bitmap);
  if (plane) Bitmap.SetAlphaChannel(std::move(plane));
}

}  // namespace raster
