// Parses arbitrary bytes as marked-up watermark text (UTF-8), cleans its blanks and measures
// it in both drawing paths: every size must stay inside the held font and scale ranges. Then
// the text is broken, wrapped, placed (each paragraph in its first strong letter's direction, its
// wrapped lines reordered alone; the style's reading-order flag set or not) and drawn as a level map
// in a small frame, and drawn in true colour with outline and soft shadow (or an opaque box)
// into the same frame.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/SrtBloc.h"
#include "text/SubtitleMap.h"
#include "text/SubtitleMap32.h"
#include "platform/Utf8.h"
#include "tests/text/BlocDepth.h"

namespace {

void CheckSizes(const stt::TSrtBloc& bloc, int64_t maxWidth) {
  const int64_t maxHeight = int64_t(platform::kMaxFontPixels) * 2 * stt::kMaxScalePercent / 100;
  if (bloc.width() < 0 || bloc.width() > maxWidth || bloc.height() < 0 || bloc.height() > maxHeight ||
      bloc.fullheight() < 0 || bloc.fullheight() > maxHeight)
    std::abort();
  for (int32_t i = 0; i < bloc.Blocs().Count(); ++i) CheckSizes(bloc.Blocs()[i], maxWidth);
}

// Long enough for texts of thousands of wrapped lines, short enough to keep a run quick.
constexpr size_t kMaxInput = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::u32string text = platform::ToUtf32(std::string_view(reinterpret_cast<const char*>(data), size));
  stt::TSrtBloc root(text);
  root.parse();
  if (root.LineCount() < 0 || root.LineCount() > int32_t(text.size())) std::abort();
  stt::TSrtBloc::CleanBlankCharacters(root);
  root.HasColoredText();
  // Every character may be as wide as eight ems (a wide ligature or a three-em dash from a
  // fallback font) with spacing, at the largest scale.
  const int64_t maxWidth =
      int64_t(text.size() + 1) * (8 * platform::kMaxFontPixels + 255) * stt::kMaxScalePercent / 100;
  for (bool gdi : {true, false}) {
    stt::TDrawContext context;
    context.Bitmap32Mode = gdi;
    context.Font.Name = "DejaVu Sans";
    context.Font.SetHeight(-20);
    context.OnGetColor = [](stt::TColor32 color) { return foundation::TColor(color & 0xFFFFFF); };
    root.ComputeSize(context);
    CheckSizes(root, maxWidth);
  }
  // The first byte picks the wrap style, the character count and the path.
  const uint8_t pick = size > 0 ? data[0] : 0;
  stt::TTypeSettingEntry style;
  stt::TFont font = style.Font();
  font.Name = "DejaVu Sans";
  font.SetHeight(-12);
  style.SetFont(font);
  style.SetWrapStyle(pick % 5);
  style.SetLineBreak(uint16_t((pick / 5) % 4 * 7));
  style.SetBitmap32Renderer(pick & 0x80);
  style.SetRTLReadingOrder(pick & 0x40);
  style.SetRenderResX(96);
  style.SetRenderResY(64);
  style.SetLeftMargin(4);
  style.SetRightMargin(4);
  style.SetVertMargin(2);
  stt::TSubtitleMap8 map(&style);
  map.SetText(std::string(reinterpret_cast<const char*>(data), size));
  map.Render(true);
  // Breaking and wrapping put a text's lines side by side: below the tags' own nesting (and the
  // run inside the deepest) a line break adds a level at most, and wrapping one more.
  if (stttest::Depth(map.Block()) > stt::kMaxTagDepth + 3) std::abort();
  const stt::TRect& drawn = map.final_rect();
  if (drawn.Left < 0 || drawn.Top < 0 || drawn.Right > 96 || drawn.Bottom > 64) std::abort();
  for (int32_t y = 0; y < map.Bitmap().Height(); ++y)
    for (int32_t x = 0; x < map.Bitmap().Width(); ++x)
      if (map.Bitmap().Pixel(x, y) > 3) std::abort();
  // The second byte picks outline, shadow, box, anti-aliasing and a turn of the 32-bit drawing.
  const uint8_t look = size > 1 ? data[1] : 0;
  style.SetOutlineSize(look % 3);
  style.SetShadowOffset(uint16_t(look / 3 % 3));
  style.SetShadowAlign(stt::E_Subtitle_Align(look / 9 % 9));
  style.SetOpaqueBox(look & 0x80);
  style.SetAntiAlias(look / 81 % 3);
  style.SetAngle(look & 0x40 ? 450 : 0);
  style.SetTextColor(0x80FFFFFF);
  style.SetShadowColor(0xC0000000);
  stt::TSubtitleMap32 map32(&style);
  map32.SetText(std::string(reinterpret_cast<const char*>(data), size));
  int32_t w = 0, h = 0;
  if (map32.GetTextSize(w, h) && (w < 0 || h < 0)) std::abort();
  map32.Render32(true);
  if (!map32.Bitmap().Empty() && (map32.Bitmap().Width() != 96 || map32.Bitmap().Height() != 64)) std::abort();
  return 0;
}
