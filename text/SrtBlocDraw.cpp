// Level-map drawing of the bloc tree and the colour collection that chooses the levels.
#include <algorithm>
#include <cmath>

#include "text/Affine.h"
#include "text/Bitmap32.h"
#include "text/SrtBloc.h"

namespace stt {

namespace {

// Draws a tree of text blocs into a frame and hands out the style's colours to it. Draw writes a
// level byte into the frame's pixels, while Draw32 paints run colours with coverage as alpha. Both
// go through DrawPlaced, which finds where a run's pieces sit, and DrawRunScratch, which renders a
// piece into a bitmap that is then copied, directly or through the run's transformation. One
// mutable context travels through the whole walk, so blocs must be drawn in tree order: each run
// moves X on for the next. ParseColors walks the same tree and can replace tag colours, so it has
// to run before a drawing that relies on them.
struct TBox {
  int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

// Boxes that don't overlap give an inverted result, for example 0..10 with 20..30 gives Left 20
// and Right 10. Empty() reports that, and loops over it run zero times.
TBox Intersect(TBox a, const TBox& b) {
  a.Left = std::max(a.Left, b.Left);
  a.Top = std::max(a.Top, b.Top);
  a.Right = std::min(a.Right, b.Right);
  a.Bottom = std::min(a.Bottom, b.Bottom);
  return a;
}

// The bounds of a box mapped through m, a pixel of slack around it.
TBox MappedBounds(const TAffine& m, const TBox& box) {
  // An affine map turns a box into a parallelogram, so its four corners are enough to find the
  // extremes.
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (double x : {double(box.Left), double(box.Right)})
    for (double y : {double(box.Top), double(box.Bottom)}) {
      double ox = 0, oy = 0;
      m.Map(x, y, ox, oy);
      lo[0] = std::min(lo[0], ox), lo[1] = std::min(lo[1], oy);
      hi[0] = std::max(hi[0], ox), hi[1] = std::max(hi[1], oy);
    }
  // Converting a double outside the int64_t range is undefined, so values are held to 1e15 first,
  // which also leaves room for the pixel of slack.
  const auto held = [](double v) { return int64_t(std::clamp(v, -1e15, 1e15)); };
  return {held(std::floor(lo[0])) - 1, held(std::floor(lo[1])) - 1, held(std::ceil(hi[0])) + 1,
          held(std::ceil(hi[1])) + 1};
}

void SetLevel(TBitmap32& frame, int64_t x, int64_t y, uint32_t level) {
  frame.SetPixel(x, y, (frame.Pixel(x, y) & 0xFFFFFF00u) | level);
}

}  // namespace

int32_t TSrtBloc::ParseColors(TTypeSettingEntry& style, int32_t& index) {
  int32_t count = 0;
  // Text met before any colour has been placed uses the style's own text colour, so it claims the
  // first slot. The next unknown font colour then becomes the shadow colour.
  if (!FText.empty() && index == 0) {
    index = 1;
    count = 1;
  }
  for (int32_t i = 0; i < FBlocList.Count(); ++i) count += FBlocList[i].ParseColors(style, index);
  return count;
}

int32_t TSrtFontTag::ParseColors(TTypeSettingEntry& style, int32_t& index) {
  int32_t count = 0;
  const TColor32 c = FFontColorValue;
  // Compared with the style as it stands now, including colours set by earlier tags, so a repeated
  // colour takes no second slot.
  const bool known = c == style.TextColor() || c == style.ShadowColor() || c == style.OutlineColor() ||
                     c == style.BackGroundColor();
  if (FFont_Color_Defined && !known) {
    if (index == 0) style.SetTextColor(c);
    else if (index == 1) style.SetShadowColor(c);
    else if (index == 2) style.SetOutlineColor(c);
    else FFontColorValue = style.NearestColor(c);
    // Counted before index moves on: at index 2 the outline is set and 1 is counted, then index
    // stays at 3 and further colours count 0.
    count = index <= 2 ? 1 : 0;
    index = std::min(index + 1, 3);
  }
  return count + TSrtTag::ParseColors(style, index);
}

template <typename TDrawPiece>
void TSrtBloc::DrawPlaced(TDrawContext& context, TDrawPiece drawPiece) const {
  // Taken before X is changed. However the pieces are placed, the next bloc starts FWidth after
  // this one did.
  const int64_t next = context.X + FWidth;
  const TRunPlace* place = nullptr;
  // Places are keyed by the bloc's address, so the tree must not be rebuilt or moved between
  // filling VisualX and drawing.
  if (context.VisualX)
    if (const auto at = context.VisualX->find(this); at != context.VisualX->end()) place = &at->second;
  if (place && !place->Pieces.empty()) {
    const bool rightToLeft = context.RightToLeft;
    for (const TRunPiece& piece : place->Pieces) {
      context.X = piece.X;
      context.RightToLeft = piece.RightToLeft;
      drawPiece(context, piece.Start, piece.End);
    }
    context.RightToLeft = rightToLeft;
  } else if (place) {
    const bool rightToLeft = context.RightToLeft;
    context.X = place->X;
    context.RightToLeft = place->RightToLeft;
    drawPiece(context, size_t(0), FText.size());
    context.RightToLeft = rightToLeft;
  } else {
    drawPiece(context, size_t(0), FText.size());
  }
  context.X = next;
}

void TSrtBloc::Draw(TDrawContext& context) {
  // Only the font is put back at the end. X and other context fields changed on the way carry over
  // to the following blocs.
  const TFont saved = context.Font;
  Transform(context);
  if (!FText.empty())
    DrawPlaced(context, [this](TDrawContext& at, size_t start, size_t end) { DrawRunLevels(at, start, end); });
  for (int32_t i = 0; i < FBlocList.Count(); ++i) FBlocList[i].Draw(context);
  context.Font = saved;
}

namespace {

// A run drawn in white on black into a scratch bitmap of its own box (frame coordinates before
// the run's transformation): only the part that can reach the frame is drawn.
struct TRunScratch {
  TBitmap32 Bitmap;
  // Already clipped, with Right and Bottom exclusive. Its Left and Top correspond to pixel 0, 0 of
  // Bitmap.
  TBox Box;
  bool Transformed = false;
  TAffine Forward;  // frame coordinates of the untransformed run to the frame's
};

bool Transformed(const TDrawContext& context) {
  return context.Rotation != 0 || context.ScaleX != 100 || context.ScaleY != 100;
}

bool DrawRunScratch(const TDrawContext& context, const platform::TTextSpan& text, const TBitmap32& frame, int32_t quality,
                    double penWidth, TRunScratch& run) {
  const TBox frameBox{0, 0, frame.Width(), frame.Height()};
  // The run's unscaled box, with room for a leaning last glyph and the pen.
  const int64_t slack = int64_t(std::abs(int64_t(context.Font.Height()))) + 2 + int64_t(std::ceil(penWidth));
  int64_t advance = 0, cell = 0;
  // The run is measured with the same engine that draws it below, since the two can give different
  // extents for one font.
  if (context.Bitmap32Mode) {
    const platform::TTextExtent extent = platform::GdiTextExtent(ToFontDesc(context.Font, context.RightToLeft), text, context.Spacing);
    advance = extent.cx;
    cell = extent.cy;
  } else {
    const platform::TSizeF size = platform::GdipMeasureString(ToGdipFont(context.Font, context.RightToLeft), text);
    advance = int64_t(std::ceil(size.Width));
    cell = int64_t(std::ceil(size.Height));
  }
  // The font's own cell starts the line's drop below the pen, whatever the run's faces reach.
  const int64_t drop =
      context.line >= 0 && size_t(context.line) < context.lines.size() ? context.lines[size_t(context.line)].Drop : 0;
  const TBox box{context.X - slack, context.Y - slack, context.X + advance + slack, context.Y + drop + cell + slack};
  run.Transformed = Transformed(context);
  run.Forward = TAffine::Run(double(context.X), double(context.Y), context.ScaleX, context.ScaleY, context.Rotation,
                             double(context.RotationX), double(context.RotationY));
  // A scale of 0 flattens the run to nothing and has no inverse, so there is nothing to draw.
  if (run.Transformed && !run.Forward.Invertible()) return false;
  // The frame is mapped back into the run's untransformed coordinates and cut with the run's box.
  // This keeps the scratch small when a long or enlarged run lies mostly outside the frame.
  run.Box = Intersect(box, run.Transformed ? MappedBounds(run.Forward.Inverse(), frameBox) : frameBox);
  if (run.Box.Empty()) return false;
  run.Bitmap.SetSize(int32_t(run.Box.Right - run.Box.Left), int32_t(run.Box.Bottom - run.Box.Top));
  if (context.Bitmap32Mode)
    platform::GdiTextOut(run.Bitmap.Target(), ToFontDesc(context.Font, context.RightToLeft), context.X - run.Box.Left,
                         context.Y + drop - run.Box.Top, text, context.Spacing, quality);
  else
    platform::GdipDrawStringPath(run.Bitmap.Target(), ToGdipFont(context.Font, context.RightToLeft), double(context.X - run.Box.Left),
                                 double(context.Y + drop - run.Box.Top), text, penWidth);
  return true;
}

// The GDI font quality an anti-alias setting asks for.
int32_t QualityOf(int32_t antiAlias) {
  switch (antiAlias) {
    case 0: return platform::kNonAntialiasedQuality;
    case 1: return platform::kDraftQuality;
    case 2: return platform::kProofQuality;
    default: return platform::kAntialiasedQuality;
  }
}

}  // namespace

void TSrtBloc::DrawRunLevels(TDrawContext& context, size_t start, size_t end) const {
  TBitmap32* frame = context.FrameBuffer;
  if (!frame || frame->Empty()) return;
  // The level is the blue byte of the GDI colour: 0x00020000 gives level 2.
  const uint32_t level = (uint32_t(context.Font.Color) >> 16) & 0xFF;
  TRunScratch run;
  // Smoothing is turned off because a level is a value to be chosen, not a shade that may be
  // blended at glyph edges.
  if (!DrawRunScratch(context, ShapingSpan(context, start, end), *frame, platform::kNonAntialiasedQuality, 0, run))
    return;
  const TBox& scratchBox = run.Box;
  const auto covered = [&](int64_t sx, int64_t sy) { return (run.Bitmap.Pixel(sx, sy) & 0xFF) >= 128; };
  if (!run.Transformed) {
    for (int64_t y = scratchBox.Top; y < scratchBox.Bottom; ++y)
      for (int64_t x = scratchBox.Left; x < scratchBox.Right; ++x)
        if (covered(x - scratchBox.Left, y - scratchBox.Top)) SetLevel(*frame, x, y, level);
    return;
  }
  const TAffine inverse = run.Forward.Inverse();
  const TBox target = Intersect(MappedBounds(run.Forward, scratchBox), TBox{0, 0, frame->Width(), frame->Height()});
  // Walks the frame's pixels and looks each one up in the scratch, so an enlarged run gets no
  // holes.
  for (int64_t y = target.Top; y < target.Bottom; ++y)
    for (int64_t x = target.Left; x < target.Right; ++x) {
      double sx = 0, sy = 0;
      // Samples at the pixel's centre. The floor below matters for negative coordinates, where a
      // plain cast would round -0.5 to 0 instead of -1.
      inverse.Map(x + 0.5, y + 0.5, sx, sy);
      if (covered(int64_t(std::floor(sx)) - scratchBox.Left, int64_t(std::floor(sy)) - scratchBox.Top))
        SetLevel(*frame, x, y, level);
    }
}

// GDI colours keep red in the low byte and TColor32 keeps blue there, so the two swap: 0x00112233
// becomes the opaque 0xFF332211.
TColor32 Color32(foundation::TColor color) {
  const uint32_t rgb = uint32_t(foundation::ColorToRGB(color));
  return 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

foundation::TColor ToGdiColor(TColor32 color) {
  return foundation::TColor(((color >> 16) & 0xFF) | (color & 0xFF00) | ((color & 0xFF) << 16));
}

void TSrtBloc::Draw32(TDrawContext& context, bool Outline, int32_t OutlineSize) {
  const TFont saved = context.Font;
  Transform(context);
  if (!FText.empty())
    DrawPlaced(context, [&](TDrawContext& at, size_t start, size_t end) { DrawRun32(at, start, end, Outline, OutlineSize); });
  for (int32_t i = 0; i < FBlocList.Count(); ++i) FBlocList[i].Draw32(context, Outline, OutlineSize);
  context.Font = saved;
}

namespace {

// The inked part of an untransformed run's scratch (pixels whose coverage, the red byte, is not 0).
TRunCoverage InkedCoverage(const TRunScratch& run) {
  TRunCoverage coverage;
  const TBitmap32& scratch = run.Bitmap;
  const int32_t w = scratch.Width();
  const auto level = [](uint32_t pixel) { return uint8_t((pixel >> 16) & 0xFF); };
  // The bounds start inverted, so a scratch without ink leaves top >= bottom and is caught below.
  int32_t top = scratch.Height(), bottom = 0, left = w, right = 0;
  for (int32_t y = 0; y < scratch.Height(); ++y) {
    const uint32_t* row = scratch.ScanLine(y);
    uint32_t any = 0;
    for (int32_t x = 0; x < w; ++x) any |= row[x];
    if ((any & 0x00FF0000u) == 0) continue;
    // The scans need no bounds check, because the row is known to hold at least one pixel with a
    // red byte.
    int32_t first = 0, last = w - 1;
    while (level(row[first]) == 0) ++first;
    while (level(row[last]) == 0) --last;
    top = std::min(top, y), bottom = y + 1;
    left = std::min(left, first), right = std::max(right, last + 1);
  }
  if (top >= bottom) return coverage;
  // Stored in frame coordinates: with Box.Left 40 and ink in columns 3 to 8, Left is 43 and Width
  // 6.
  coverage.Left = run.Box.Left + left;
  coverage.Top = run.Box.Top + top;
  coverage.Width = right - left;
  coverage.Height = bottom - top;
  coverage.Levels.resize(size_t(coverage.Width) * size_t(coverage.Height));
  uint8_t* out = coverage.Levels.data();
  for (int32_t y = top; y < bottom; ++y) {
    const uint32_t* row = scratch.ScanLine(y);
    for (int32_t x = left; x < right; ++x) *out++ = level(row[x]);
  }
  return coverage;
}

// The glyph combine: coverage r paints the run colour (rgb) with alpha max(alpha, r); no
// coverage leaves the target alone.
inline void CombineGlyph(uint32_t rgb, uint32_t r, TColor32& B) {
  // The colour is replaced, not mixed. Coverage 0x80 over alpha 0x40 gives 0x80, and coverage 0x20
  // leaves 0x40. The top byte of rgb must be 0, or it would leak into the alpha.
  const uint32_t painted = rgb | (std::max(B >> 24, r) << 24);
  B = r != 0 ? painted : B;
}

void DrawCoverage(const TRunCoverage& coverage, uint32_t rgb, TBitmap32& target) {
  const int64_t x0 = std::max<int64_t>(0, coverage.Left), y0 = std::max<int64_t>(0, coverage.Top);
  const int64_t x1 = std::min<int64_t>(target.Width(), coverage.Left + coverage.Width);
  const int64_t y1 = std::min<int64_t>(target.Height(), coverage.Top + coverage.Height);
  for (int64_t y = y0; y < y1; ++y) {
    // Offset so that levels can be indexed by frame x: with Left 43, x 45 reads the row's third
    // byte.
    const uint8_t* levels = coverage.Levels.data() + (y - coverage.Top) * coverage.Width - coverage.Left;
    uint32_t* row = target.ScanLine(int32_t(y));
    for (int64_t x = x0; x < x1; ++x) CombineGlyph(rgb, levels[x], row[x]);
  }
}

}  // namespace

void TSrtBloc::DrawRun32(TDrawContext& context, size_t start, size_t end, bool Outline, int32_t OutlineSize) const {
  TBitmap32* target = context.FrameBuffer;
  if (!target || target->Empty()) return;
  // The GDI path draws an outline pass with the same filled glyphs; the GDI+ one strokes the
  // outline with a pen of OutlineSize points.
  const double penWidth = !context.Bitmap32Mode && Outline ? OutlineSize * platform::kGdipDpi / 72.0 : 0.0;
  const uint32_t rgb = Color32(context.Font.Color) & 0x00FFFFFFu;
  if (!Transformed(context) && context.Coverage) {
    // The key holds neither font, position nor smoothing, and the stored coverage is clipped to
    // the frame. The cache therefore only fits repeated passes over one unchanged layout; the
    // colour may differ, as it is applied afterwards.
    const auto known = context.Coverage->find({this, start, penWidth});
    if (known != context.Coverage->end()) return DrawCoverage(known->second, rgb, *target);
  }
  TRunScratch run;
  if (!DrawRunScratch(context, ShapingSpan(context, start, end), *target, QualityOf(context.AntiAlias), penWidth, run))
    return;
  if (!run.Transformed) {
    TRunCoverage coverage = InkedCoverage(run);
    DrawCoverage(coverage, rgb, *target);
    // Stored last, because the move empties coverage.
    if (context.Coverage) context.Coverage->emplace(TRunCoverageKey{this, start, penWidth}, std::move(coverage));
    return;
  }
  // Scratch pixels to frame pixels: shifted to the run's box, then the run's transformation.
  run.Bitmap.DrawMode = TDrawMode::dmCustom;
  run.Bitmap.OnPixelCombine = [rgb](TColor32 F, TColor32& B, uint8_t) { CombineGlyph(rgb, (F >> 16) & 0xFF, B); };
  TAffine map = run.Forward;
  // Moves the origin through the linear part: at a scale of 2 and Box.Left 10, E grows by 20, so
  // scratch column 0 lands where frame x 10 maps.
  map.E += run.Forward.A * double(run.Box.Left) + run.Forward.B * double(run.Box.Top);
  map.F += run.Forward.C * double(run.Box.Left) + run.Forward.D * double(run.Box.Top);
  run.Bitmap.DrawTransformed(*target, map);
}

}  // namespace stt
