// The renderer base and the level-map renderer: the render sequence, frame sizing, measuring
// without a surface, wrapping, drawing as levels, outline and shadow growth, the subtitle rectangle.
#include "text/SubtitleMap.h"

#include <algorithm>

#include "text/RunText.h"
#include "platform/Utf8.h"

namespace stt {

namespace {

// $AARRGGBB with red and blue exchanged.
uint32_t ColorToPaletteEntry(TColor32 color) {
  // Alpha and green stay in place: 0xFF112233 becomes 0xFF332211.
  return (color & 0xFF00FF00u) | ((color >> 16) & 0xFF) | ((color & 0xFF) << 16);
}

}  // namespace

// ---- TSubtitleMap ----

TSubtitleMap::TSubtitleMap(const TTypeSettingEntry* style) {
  // Without a style the map keeps the defaults fStyle was built with.
  if (style) style->AssignTo(fStyle);
}

void TSubtitleMap::SetTypeSettingEntry(const TTypeSettingEntry& style) { style.AssignTo(fStyle); }

void TSubtitleMap::SetText(const std::string& text) {
  fTaggedText = {text};
  fUpdate = true;
}

std::string TSubtitleMap::Text() const {
  std::string text;
  // Each line ends in a newline, so a text set as "a" comes back as "a\n".
  for (const std::string& line : fTaggedText) text += line + "\n";
  return text;
}

void TSubtitleMap::SetTaggedText(const std::vector<std::string>& lines) {
  fTaggedText = lines;
  fUpdate = true;
}

// The size is computed twice because wrapping and blank cleaning can change the text after the
// first measurement. ParseText must come first, as it creates the block the other steps work on.
void TSubtitleMap::PrepareText() {
  ParseText();
  ComputeSize();
  ParseColors();
  WrapLines();
  CleanBlanks();
  ComputeSize();
}

void TSubtitleMap::Render(bool Clear_bitmap) {
  // Repeated calls cost nothing until a text setter raises the flag again. It is lowered only
  // after Draw returns.
  if (!fUpdate) return;
  PrepareText();
  Draw(Clear_bitmap);
  fUpdate = false;
}

void TSubtitleMap::ParseText() {
  const E_Wrap_Style style = fStyle.WrapStyle();
  fBlock = std::make_unique<TSrtBloc>(platform::ToUtf32(PrepareTaggedText(fTaggedText, style)));
  fBlock->parse();
  SettleWhiteSpace(*fBlock);
  // This stage breaks by the style's line length, before the pixel-based WrapLines. A length of 0
  // or the bottom-wider style skips it.
  if (fStyle.LineBreak() == 0 || style == WS_BOTTOM_WIDER) return;
  std::vector<size_t> lengths;
  BreakLines(CollectLines(*fBlock), style, fStyle.LineBreak(), SplitCharset, &lengths);
  ApplyLineBreaks(*fBlock, lengths);
}

void TSubtitleMap::ParseColors() {
  int32_t index = 0;
  // The count decides later which effects are grown: an outline needs at most two colours, a
  // shadow exactly one.
  fNumberOfColors = fBlock->ParseColors(fStyle, index);
}

void TSubtitleMap::CleanBlanks() {
  if (CleanBlankChars) TSrtBloc::CleanBlankCharacters(*fBlock);
}

// ---- TSubtitleMap8 ----

TSubtitleMap8::TSubtitleMap8(const TTypeSettingEntry* style) : TSubtitleMap(style) {
  fBitmapActive = fWidth + fHeight > 0;
}

void TSubtitleMap8::SetTypeSettingEntry(const TTypeSettingEntry& style) {
  fBitmapActive = false;
  TSubtitleMap::SetTypeSettingEntry(style);
  fBitmapActive = fWidth + fHeight > 0;
}

int32_t TSubtitleMap8::ColorToLevel(TColor32 color) const {
  // When style colours coincide the first match wins: background, then shadow, then outline. Any
  // other colour counts as text, level 1. The numbers are the indexes of the palette in
  // SubtitleRect.
  if (color == fStyle.BackGroundColor()) return 0;
  if (color == fStyle.ShadowColor()) return 3;
  if (color == fStyle.OutlineColor()) return 2;
  return 1;
}

platform::TTextExtent TSubtitleMap8::MeasureText(std::u32string_view text) const {
  return platform::GdiTextExtent(ToFontDesc(fStyle.Font()), text, fStyle.CharSpacing());
}

TDrawContext TSubtitleMap8::StyleContext() const {
  TDrawContext context;
  context.Bitmap32Mode = fStyle.Bitmap32Renderer();
  context.Font = fStyle.Font();
  context.Spacing = fStyle.CharSpacing();
  context.SplitCharset = SplitCharset;
  context.AntiAlias = fStyle.AntiAlias();
  // The callback holds this map's pointer, so a context must not outlive the map.
  context.OnGetColor = [this](TColor32 color) { return LevelColor(color); };
  // Comes last because the shaping spans are worked out from the context filled in above.
  if (fBlock) context.Spans = ShapingSpans(*fBlock, context);
  return context;
}

void TSubtitleMap8::ComputeBlocSize(TSrtBloc& bloc) {
  // The frame follows the style; measuring needs no surface, so nothing is allocated here.
  fWidth = fStyle.RenderResX();
  // WrapLines, the buffers and Fit all rely on the frame size set here, so it must run before
  // them.
  fHeight = fStyle.RenderResY();
  bloc.ComputeSize(StyleContext());
}

void TSubtitleMap8::WrapLines() {
  const E_Wrap_Style style = fStyle.WrapStyle();
  if (style == WS_NO_WORDWRAP || style == WS_BOTTOM_WIDER) return;
  // With the default style this is 720 - 75 - 75 = 570 pixels.
  const int64_t available = int64_t(fWidth) - fStyle.LeftMargin() - fStyle.RightMargin();
  int64_t remaining = available;
  WrapBloc(*fBlock, available, remaining, style == WS_TOP_WIDER, StyleContext(), SplitCharset);
}

bool TSubtitleMap8::PrepareLines(TDrawContext& context, TRectRecord& rect, bool clip) {
  // The stt:: prefix reaches the free function; without it the member would be found instead.
  return stt::PrepareLines(*fBlock, fStyle, fWidth, fHeight, StyleContext(), context, rect, fFinalRect, clip);
}

void TSubtitleMap8::EnsureDrawingBuffers() {
  if (fFrameBuffer.Width() != fWidth || fFrameBuffer.Height() != fHeight) fFrameBuffer.SetSize(fWidth, fHeight);
  // A negative side counts as 0, so the pixel count cannot turn into a huge unsigned number.
  const size_t pixels = size_t(int64_t(std::max(fWidth, 0)) * std::max(fHeight, 0));
  if (fUseBufferBits && fBufferBits.size() != pixels) {
    fBufferBits.assign(pixels, 0);
    fBufferBitsW.assign(pixels, 0);
  }
}

void TSubtitleMap8::Draw(bool Clear_bitmap) {
  TDrawContext context = StyleContext();
  TRectRecord rect;
  // With nothing to draw the frame stays as it is, not even cleared.
  if (!PrepareLines(context, rect, true)) return;
  EnsureDrawingBuffers();
  context.FrameBuffer = &fFrameBuffer;
  context.Font.Color = GetTextColor();
  if (Clear_bitmap) fFrameBuffer.Clear(GetBackgroundColor());
  // The box is filled at shadow level before the text is drawn, so the text lies on top.
  if (fNumberOfColors == 1 && fStyle.OpaqueBox())
    fFrameBuffer.FillRect(fFinalRect.Left, fFinalRect.Top, fFinalRect.Right, fFinalRect.Bottom, 3);
  fBlock->Draw(context);
  if (!fUseBufferBits) return AfterDraw();
  const bool mapToRect = MapBitmapToRect;
  // Growing works on a map laid out over the full frame, and CopyLevelsToFrame does nothing in
  // rectangle layout. The caller's setting is put back before AfterDraw.
  MapBitmapToRect = false;
  CopyFrameToLevels();
  // Each pass widens the outline by one pixel. All passes precede the shadow, because outline
  // pixels cast one too.
  if (fNumberOfColors <= 2 && !fStyle.OpaqueBox())
    for (int32_t pass = 0; pass < fStyle.OutlineSize(); ++pass) BuildOutline();
  if (!fStyle.OpaqueBox()) BuildShadow();
  CopyLevelsToFrame();
  MapBitmapToRect = mapToRect;
  AfterDraw();
}

void TSubtitleMap8::CopyFrameToLevels() {
  if (fBufferBits.empty()) return;
  std::fill(fBufferBits.begin(), fBufferBits.end(), 0);
  const int64_t rectWidth = fFinalRect.Right - fFinalRect.Left;
  for (int64_t y = fFinalRect.Top; y < fFinalRect.Bottom; ++y)
    for (int64_t x = fFinalRect.Left; x < fFinalRect.Right; ++x) {
      // The rectangle layout packs the rows: with Left 100, Top 500 and a width of 200, pixel
      // (103, 501) goes to 1 x 200 + 3 = 203. The frame layout keeps the full row width.
      const size_t at = MapBitmapToRect ? size_t((y - fFinalRect.Top) * rectWidth + (x - fFinalRect.Left))
                                        : size_t(y * fWidth + x);
      // Pixels whose index lies beyond the map are dropped.
      if (at < fBufferBits.size()) fBufferBits[at] = uint8_t(fFrameBuffer.Pixel(x, y) & 0xFF);
    }
}

void TSubtitleMap8::CopyLevelsToFrame() {
  // A map packed to the rectangle has no frame positions, so it cannot be written back.
  if (fBufferBits.empty() || MapBitmapToRect) return;
  for (int64_t y = fFinalRect.Top; y < fFinalRect.Bottom; ++y)
    for (int64_t x = fFinalRect.Left; x < fFinalRect.Right; ++x) fFrameBuffer.SetPixel(x, y, fBufferBits[size_t(y * fWidth + x)]);
}

void TSubtitleMap8::BuildOutline() {
  if (fNumberOfColors > 2 || fBufferBits.empty()) return;
  GrowOutline(fBufferBits, fBufferBitsW, fWidth, fHeight, fFinalRect, fStyle.FullConnexity());
}

void TSubtitleMap8::BuildShadow() {
  if (fNumberOfColors != 1 || fBufferBits.empty()) return;
  GrowShadow(fBufferBits, fBufferBitsW, fWidth, fHeight, fFinalRect, fStyle.ShadowAlign(), fStyle.ShadowOffset());
}

bool TSubtitleMap8::Fit() {
  // Lays the text out without drawing and leaves the update flag alone, so a later Render still
  // draws.
  PrepareText();
  TDrawContext context = StyleContext();
  context.Font.Color = GetTextColor();
  TRectRecord rect;
  PrepareLines(context, rect, false);
  const int64_t width = fFinalRect.Right - fFinalRect.Left, height = fFinalRect.Bottom - fFinalRect.Top;
  // The limits are inclusive: with the default style a block of 570 by 514 fits, one pixel more
  // either way does not. The vertical margin is subtracted only once.
  return !(width > int64_t(fWidth) - fStyle.LeftMargin() - fStyle.RightMargin() ||
           height > int64_t(fHeight) - fStyle.VertMargin());
}

const TAVSubtitleRect& TSubtitleMap8::SubtitleRect() {
  if (MapBitmapToRect) {
    fSubtitleRect.x = int32_t(fFinalRect.Left);
    fSubtitleRect.y = int32_t(fFinalRect.Top);
    fSubtitleRect.w = int32_t(fFinalRect.Right - fFinalRect.Left);
    fSubtitleRect.h = int32_t(fFinalRect.Bottom - fFinalRect.Top);
    fSubtitleRect.linesize[0] = fSubtitleRect.w;
  } else {
    fSubtitleRect.x = 0;
    fSubtitleRect.y = 2;
    fSubtitleRect.w = fWidth;
    fSubtitleRect.h = fHeight;
    fSubtitleRect.linesize[0] = fWidth;
  }
  fSubtitleRect.nb_colors = 4;
  // Must stay in the level order of ColorToLevel: background, text, outline, shadow.
  fSubtitleRectPalette = {ColorToPaletteEntry(fStyle.BackGroundColor()), ColorToPaletteEntry(fStyle.TextColor()),
                          ColorToPaletteEntry(fStyle.OutlineColor()), ColorToPaletteEntry(fStyle.ShadowColor())};
  fSubtitleRect.data[1] = reinterpret_cast<const uint8_t*>(fSubtitleRectPalette.data());
  // Refills the levels from the frame in the layout chosen above. The pointers handed out lead
  // into this map's own members, so they hold only while it lives and its buffers are not resized.
  CopyFrameToLevels();
  fSubtitleRect.data[0] = fBufferBits.empty() ? nullptr : fBufferBits.data();
  return fSubtitleRect;
}

// ---- level-map growth ----

void GrowOutline(std::vector<uint8_t>& map, std::vector<uint8_t>& work, int64_t width, int64_t height,
                 const TRect& rect, bool fullConnexity) {
  const int64_t l = std::max<int64_t>(rect.Left, 0), t = std::max<int64_t>(rect.Top, 0);
  const int64_t r = std::min(rect.Right, width), b = std::min(rect.Bottom, height);
  if (l >= r || t >= b) return;
  const auto at = [width](int64_t x, int64_t y) { return size_t(y * width + x); };
  // Tests the old map but writes to the other one, so fresh outline pixels do not grow further in
  // the same pass.
  const auto mark = [&](int64_t x, int64_t y) {
    if (x >= 0 && y >= 0 && x < width && y < height && map[at(x, y)] == 0) work[at(x, y)] = 2;
  };
  for (int64_t y = t; y < b; ++y)
    for (int64_t x = l; x < r; ++x)
      if (y == t || y == b - 1 || x == l || x == r - 1) work[at(x, y)] = map[at(x, y)];
  // With full connexity the first scan skips the top row and left column, whose cells the border
  // loop has already copied.
  const int64_t inner = fullConnexity ? 1 : 0;
  for (int64_t y = t + inner; y < b; ++y)
    for (int64_t x = l + inner; x < r; ++x) {
      // This copy would erase marks made ahead of the scan. The forward scan therefore marks only
      // cells already passed, above and to the left, and a second, backward scan marks those to
      // the right and below.
      work[at(x, y)] = map[at(x, y)];
      if (map[at(x, y)] == 0) continue;
      mark(x - 1, y), mark(x, y - 1);
      if (fullConnexity) mark(x - 1, y - 1), mark(x + 1, y - 1);
    }
  for (int64_t y = b - 2; y >= t; --y)
    for (int64_t x = r - 2; x >= l; --x) {
      if (map[at(x, y)] == 0) continue;
      mark(x + 1, y), mark(x, y + 1);
      if (fullConnexity) mark(x + 1, y + 1), mark(x - 1, y + 1);
    }
  // The old map becomes the work buffer of the next pass, without copying.
  map.swap(work);
}

void GrowShadow(std::vector<uint8_t>& map, std::vector<uint8_t>& work, int64_t width, int64_t height,
                const TRect& rect, E_Subtitle_Align shadowAlign, int64_t s) {
  if (s == 0 || shadowAlign == STTA_MIDDLE_CENTER) return;
  const int64_t l = std::max<int64_t>(rect.Left, 0), t = std::max<int64_t>(rect.Top, 0);
  const int64_t r = std::min(rect.Right, width), b = std::min(rect.Bottom, height);
  if (l >= r || t >= b) return;
  const int32_t column = shadowAlign % 3, row = shadowAlign / 3;
  // Rows count from the bottom while y grows downwards. Bottom right (column 2, row 0) with offset
  // 2 gives +2 and +2, so pixel (10, 20) throws its shadow on (12, 22).
  const int64_t dx = column == 0 ? -s : column == 2 ? s : 0, dy = row == 0 ? s : row == 2 ? -s : 0;
  const auto at = [width](int64_t x, int64_t y) { return size_t(y * width + x); };
  for (int64_t y = t; y < b; ++y)
    for (int64_t x = l; x < r; ++x) work[at(x, y)] = map[at(x, y)];
  // The band the shadow points into is not scanned.
  const int64_t y0 = dy < 0 ? t + s : t, y1 = dy > 0 ? b - s : b;
  const int64_t x0 = dx < 0 ? l + s : l, x1 = dx > 0 ? r - s : r;
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t tx = x + dx, ty = y + dy;
      // Only background cells of the old map take shadow, so text and outline stay intact and a
      // shadow casts no further one.
      if (map[at(x, y)] != 0 && tx >= 0 && ty >= 0 && tx < width && ty < height && map[at(tx, ty)] == 0)
        work[at(tx, ty)] = 3;
    }
  map.swap(work);
}

}  // namespace stt
