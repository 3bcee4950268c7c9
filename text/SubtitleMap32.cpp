// The 32-bit renderer's layers and the shadow combine.
#include "text/SubtitleMap32.h"

#include <algorithm>

#include "text/Convolution.h"

namespace stt {

void ShadowCombine(TColor32 F, TColor32& B, uint8_t M) {
  const uint32_t a = F >> 24;
  if (a != 0) B = (F & 0x00FFFFFFu) | (((uint32_t(M) * a) >> 8) << 24);
}

TSubtitleMap32::TSubtitleMap32(const TTypeSettingEntry* style) : TSubtitleMap8(style) { fUseBufferBits = false; }

TDrawContext TSubtitleMap32::LayerContext() {
  TDrawContext context = StyleContext();
  context.Font.Color = GetTextColor();
  context.OnGetColor = nullptr;
  return context;
}

bool TSubtitleMap32::GetTextSize(int32_t& AWidth, int32_t& AHeight) {
  if (fTaggedText.empty()) return false;
  PrepareText();
  TDrawContext context = LayerContext();
  TRectRecord rect;
  PrepareLines(context, rect, true);
  AWidth = int32_t(std::clamp<int64_t>(rect.Width, INT32_MIN, INT32_MAX));
  AHeight = int32_t(std::clamp<int64_t>(rect.Height, INT32_MIN, INT32_MAX));
  return true;
}

void TSubtitleMap32::DrawLayers(bool Clear_bitmap) {
  EnsureDrawingBuffers();
  TDrawContext context = LayerContext();
  TRectRecord rect;
  if (!PrepareLines(context, rect, true)) return;
  // Each layer draws the same runs at the same places: each run is rasterised once a pen.
  TRunCoverageCache coverage;
  context.Coverage = &coverage;
  const TDrawContext pristine = context;
  if (Clear_bitmap) fFrameBuffer.Clear(GetBackgroundColor());
  const TColor32 shadowColor = fStyle.ShadowColor();
  TBitmap32 layer;
  layer.SetSize(fWidth, fHeight, fStyle.OpaqueBox() ? 0 : shadowColor & 0x00FFFFFFu);
  const int32_t outlineSize = fStyle.OutlineSize();
  // Every pass draws the runs in one colour: tag colours are ignored.
  const auto pass = [&](foundation::TColor color, bool outline) {
    context = pristine;
    context.FrameBuffer = &layer;
    context.Font.Color = color;
    context.OnGetColor = nullptr;
    fBlock->Draw32(context, outline, outlineSize);
  };
  if (fStyle.OpaqueBox()) {
    fFrameBuffer.FillRect(fFinalRect.Left, fFinalRect.Top, fFinalRect.Right, fFinalRect.Bottom, fStyle.ShadowColor());
  } else {
    pass(GetShadowColor(), false);
    if (outlineSize != 0) pass(GetShadowColor(), true);
    // The layer merged at (offset, offset) over a bitmap of the shadow colour at alpha 0 is the
    // layer moved by the offset (its undrawn pixels are that colour already), so the layer itself
    // becomes the shadow; the layers after it do not depend on what it leaves.
    const int64_t offset = fStyle.ShadowOffset();
    TBitmap32& shadow = layer;
    shadow.Scroll(offset, offset, shadowColor & 0x00FFFFFFu);
    const int32_t passes = std::clamp(fStyle.ShadowSharpness(), 0, kMaxShadowBlurPasses);
    for (int32_t i = 0; i < passes; ++i) GaussianBlurBitmap(shadow);
    const int32_t column = fStyle.ShadowAlign() % 3, row = fStyle.ShadowAlign() / 3;
    const int64_t dx = column == 0 ? -offset : column == 2 ? offset : 0;
    const int64_t dy = row == 0 ? offset : row == 2 ? -offset : 0;
    const uint8_t shadowAlpha = uint8_t(shadowColor >> 24);
    shadow.CombineTo(fFrameBuffer, dx, dy, [shadowAlpha](TColor32 F, TColor32& B) { ShadowCombine(F, B, shadowAlpha); });
  }
  layer.DrawMode = TDrawMode::dmBlend;
  layer.MasterAlpha = 255;
  if (outlineSize != 0) {
    layer.Clear(0);
    pass(GetOutlineColor(), true);
    layer.DrawTo(fFrameBuffer, 0, 0);
  }
  layer.SetAlpha(0);
  context = pristine;
  context.FrameBuffer = &layer;
  context.Font.Color = GetTextColor();
  context.OnGetColor = ToGdiColor;
  fBlock->Draw32(context, false, 0);
  layer.MasterAlpha = uint8_t(fStyle.TextColor() >> 24);
  layer.DrawTo(fFrameBuffer, 0, 0);
  AfterDraw();
}

}  // namespace stt
