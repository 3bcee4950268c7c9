// The 32-bit renderer: a marked-up text drawn in true colour into an ARGB frame as layers
// (background, soft shadow or opaque box, outline, text); what the text watermark calls.
#pragma once

#include <cstdint>
#include <string>

#include "text/SubtitleMap.h"

namespace stt {

// Blur passes of the shadow beyond this count are not run (a hostile style cannot stall a run).
inline constexpr int32_t kMaxShadowBlurPasses = 255;

// The shadow combine: where F is not transparent, B becomes F with alpha M x F.alpha div 256;
// elsewhere B is left alone.
void ShadowCombine(TColor32 F, TColor32& B, uint8_t M);

class TSubtitleMap32 : public TSubtitleMap8 {
 public:
  explicit TSubtitleMap32(const TTypeSettingEntry* style);

  // Carried for the callers; no drawing step reads it.
  std::string ResamplerType = "TCubicKernel";

  TColor32 GetBackgroundColor() const override { return fStyle.BackGroundColor(); }
  foundation::TColor GetShadowColor() const override { return ToGdiColor(fStyle.ShadowColor()); }
  foundation::TColor GetTextColor() const override { return ToGdiColor(fStyle.TextColor()); }
  foundation::TColor GetOutlineColor() const override { return ToGdiColor(fStyle.OutlineColor()); }
  // Font tag colours stay the runs' own: nothing is collected into the style.
  void ParseColors() override {}
  void Draw(bool Clear_bitmap) override { DrawLayers(Clear_bitmap); }

  // The text block's width and height with the current text and style (twice the outline and
  // the line spacing included, the shadow displacement and margins not); false, with both left
  // alone, when there is no text line. Draws nothing and keeps the re-render mark.
  bool GetTextSize(int32_t& AWidth, int32_t& AHeight);
  // Renders once per new text: a second call without a new text draws nothing.
  void Render32(bool Clear_bitmap) { Render(Clear_bitmap); }
  void DrawLayers(bool Clear_bitmap);

 private:
  TDrawContext LayerContext();
};

}  // namespace stt
