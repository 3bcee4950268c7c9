// Level-map drawing of the bloc tree and the colour collection that chooses the levels.
#include <algorithm>
#include <cmath>

#include "Stt_framework/Affine.h"
#include "Stt_framework/Bitmap32.h"
#include "Stt_framework/SrtBloc.h"

namespace stt {

namespace {

// Draws the text of a bloc tree into a frame as level values in the low byte of each pixel, and
// beforehand fits the tree's colours to the few a style can hold. ParseColors walks the tree with
// a shared index of the next free colour slot. Draw walks it with a shared context, whose X moves
// on with each text, and DrawRunLevels renders each run into a scratch bitmap before it marks the
// frame.
struct TBox {
  int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

TBox Intersect(TBox a, const TBox& b) {
  a.Left = std::max(a.Left, b.Left);
  a.Top = std::max(a.Top, b.Top);
  a.Right = std::min(a.Right, b.Right);
  a.Bottom = std::min(a.Bottom, b.Bottom);
  return a;
}

// The bounds of a box mapped through m, a pixel of slack around it.
TBox MappedBounds(const TAffine& m, const TBox& box) {
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (double x : {double(box.Left), double(box.Right)})
    for (double y : {double(box.Top), double(box.Bottom)}) {
      double ox = 0, oy = 0;
      m.Map(x, y, ox, oy);
      lo[0] = std::min(lo[0], ox), lo[1] = std::min(lo[1], oy);
      hi[0] = std::max(hi[0], ox), hi[1] = std::max(hi[1], oy);
    }
  // Clamped before the cast, because converting a double outside the range of int64_t is
  // undefined.
  const auto held = [](double v) { return int64_t(std::clamp(v, -1e15, 1e15)); };
  return {held(std::floor(lo[0])) - 1, held(std::floor(lo[1])) - 1, held(std::ceil(hi[0])) + 1,
          held(std::ceil(hi[1])) + 1};
}

// Only the low byte changes: 0xFF102030 with level 0x80 becomes 0xFF102080. Positions outside the
// frame are dropped by SetPixel.
void SetLevel(TBitmap32& frame, int64_t x, int64_t y, uint32_t level) {
  frame.SetPixel(x, y, (frame.Pixel(x, y) & 0xFFFFFF00u) | level);
}

}  // namespace

// Text met before any new font colour claims slot 0 for the style's own text colour, so the next
// new colour becomes the shadow.
int32_t TSrtBloc::ParseColors(TTypeSettingEntry& style, int32_t& index) {
  int32_t count = 0;
  if (!FText.empty() && index == 0) {
    index = 1;
    count = 1;
  }
  for (int32_t i = 0; i < FBlocList.Count(); ++i) count += FBlocList[i].ParseColors(style, index);
  return count;
}

// A colour the style already has uses no slot. New ones fill text, shadow and outline in that
// order, and later ones are replaced by the nearest style colour. After untagged text, three new
// colours become shadow, outline and a nearest match, and the count is 3.
int32_t TSrtFontTag::ParseColors(TTypeSettingEntry& style, int32_t& index) {
  int32_t count = 0;
  const TColor32 c = FFontColorValue;
  const bool known = c == style.TextColor() || c == style.ShadowColor() || c == style.OutlineColor() ||
                     c == style.BackGroundColor();
  if (FFont_Color_Defined && !known) {
    if (index == 0) style.SetTextColor(c);
    else if (index == 1) style.SetShadowColor(c);
    else if (index == 2) style.SetOutlineColor(c);
    else FFontColorValue = style.NearestColor(c);
    count = index <= 2 ? 1 : 0;
    index = std::min(index + 1, 3);
  }
  return count + TSrtTag::ParseColors(style, index);
}

// The font is restored for the siblings that follow, but X is not: they continue where this bloc's
// text ended.
void TSrtBloc::Draw(TDrawContext& context) {
  const TFont saved = context.Font;
  Transform(context);
  if (!FText.empty()) {
    DrawRunLevels(context);
    context.X += FWidth;
  }
  for (int32_t i = 0; i < FBlocList.Count(); ++i) FBlocList[i].Draw(context);
  context.Font = saved;
}

void TSrtBloc::DrawRunLevels(TDrawContext& context) const {
  TBitmap32* frame = context.FrameBuffer;
  if (!frame || frame->Empty()) return;
  // The level is bits 16 to 23 of the font colour, so a colour of 0x00FF0000 gives 255.
  const uint32_t level = (uint32_t(context.Font.Color) >> 16) & 0xFF;
  const TBox frameBox{0, 0, frame->Width(), frame->Height()};
  // The run's unscaled box, with room for a leaning last glyph.
  const int64_t slack = int64_t(std::abs(int64_t(context.Font.Height()))) + 2;
  int64_t advance = 0, cell = 0;
  if (context.Bitmap32Mode) {
    const platform::TTextExtent extent = platform::GdiTextExtent(ToFontDesc(context.Font), FText, context.Spacing);
    advance = extent.cx;
    cell = extent.cy;
  } else {
    const platform::TSizeF size = platform::GdipMeasureString(ToGdipFont(context.Font), FText);
    advance = int64_t(std::ceil(size.Width));
    cell = int64_t(std::ceil(size.Height));
  }
  // This box is in the run's own coordinates, before scaling and rotation; a scale of 100 means
  // unchanged.
  const TBox run{context.X - slack, context.Y, context.X + advance + slack, context.Y + cell + slack};
  const bool transformed = context.Rotation != 0 || context.ScaleX != 100 || context.ScaleY != 100;
  const TAffine forward = TAffine::Run(double(context.X), double(context.Y), context.ScaleX, context.ScaleY,
                                       context.Rotation, double(context.RotationX), double(context.RotationY));
  // Frame pixels are traced back through the inverse, so without one nothing can be drawn.
  if (transformed && !forward.Invertible()) return;
  const TAffine inverse = transformed ? forward.Inverse() : TAffine();
  // Only the part of the run that can reach the frame is drawn.
  const TBox scratchBox = Intersect(run, transformed ? MappedBounds(inverse, frameBox) : frameBox);
  if (scratchBox.Empty()) return;
  TBitmap32 scratch;
  scratch.SetSize(int32_t(scratchBox.Right - scratchBox.Left), int32_t(scratchBox.Bottom - scratchBox.Top));
  if (context.Bitmap32Mode)
    platform::GdiTextOut(scratch.Target(), ToFontDesc(context.Font), context.X - scratchBox.Left,
                         context.Y - scratchBox.Top, FText, context.Spacing, platform::kNonAntialiasedQuality);
  else
    platform::GdipDrawStringPath(scratch.Target(), ToGdipFont(context.Font), double(context.X - scratchBox.Left),
                                 double(context.Y - scratchBox.Top), FText, 0);
  // Half coverage decides, so edges are hard and no blended level reaches the frame. Reads outside
  // the scratch bitmap give 0, hence uncovered.
  const auto covered = [&](int64_t sx, int64_t sy) { return (scratch.Pixel(sx, sy) & 0xFF) >= 128; };
  if (!transformed) {
    for (int64_t y = scratchBox.Top; y < scratchBox.Bottom; ++y)
      for (int64_t x = scratchBox.Left; x < scratchBox.Right; ++x)
        if (covered(x - scratchBox.Left, y - scratchBox.Top)) SetLevel(*frame, x, y, level);
    return;
  }
  // Walking the target pixels, not the scratch ones, leaves no holes when the text is enlarged.
  const TBox target = Intersect(MappedBounds(forward, scratchBox), frameBox);
  for (int64_t y = target.Top; y < target.Bottom; ++y)
    for (int64_t x = target.Left; x < target.Right; ++x) {
      double sx = 0, sy = 0;
      // Samples at the pixel's centre: if the inverse halves x, column 5 gives 5.5 / 2 = 2.75 and
      // reads column 2. The floor matters below zero, where a cast would turn -0.25 into 0 instead
      // of -1.
      inverse.Map(x + 0.5, y + 0.5, sx, sy);
      if (covered(int64_t(std::floor(sx)) - scratchBox.Left, int64_t(std::floor(sy)) - scratchBox.Top))
        SetLevel(*frame, x, y, level);
    }
}

}  // namespace stt
