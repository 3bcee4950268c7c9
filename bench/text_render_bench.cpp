// The 32-bit text renderer in the watermark's calling order (measure, frame at the text's size,
// render) for three outlined, shadowed lines at 72 pixels on a 6000x4000 output, and one blur
// pass over a 1920x1080 bitmap.
#include <benchmark/benchmark.h>

#include "Stt_framework/Convolution.h"
#include "Stt_framework/SubtitleMap32.h"

namespace {

void BM_TextWatermark3Lines72px(benchmark::State& state) {
  const bool gdi = state.range(0) != 0;
  for (auto _ : state) {
    stt::TTypeSettingEntry style;
    stt::TFont font = style.Font();
    font.Name = "DejaVu Sans";
    font.SetHeight(-72);
    style.SetFont(font);
    style.SetBitmap32Renderer(gdi);
    style.SetRenderResX(6000);
    style.SetRenderResY(4000);
    style.SetOutlineSize(2);
    style.SetShadowOffset(3);
    style.SetShadowColor(0xC0000000);
    style.SetTextColor(0xFFFFFFFF);
    stt::TSubtitleMap32 map(&style);
    map.CleanBlankChars = false;
    map.SetText("Tarnowell watermark<br>second line of text<br>(c) 2026 the photographer");
    int32_t w = 0, h = 0;
    if (!map.GetTextSize(w, h)) state.SkipWithError("no text");
    stt::TTypeSettingEntry sized;
    map.TypeSettingEntry().AssignTo(sized);
    sized.SetRenderResX(uint16_t(w + 2 * 3));
    sized.SetRenderResY(uint16_t(h + 2 * 3));
    map.SetTypeSettingEntry(sized);
    map.Render32(true);
    benchmark::DoNotOptimize(map.Bitmap().Pixel(0, 0));
  }
}
BENCHMARK(BM_TextWatermark3Lines72px)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_GaussianBlur1920x1080(benchmark::State& state) {
  stt::TBitmap32 bitmap;
  bitmap.SetSize(1920, 1080);
  for (int32_t y = 0; y < 1080; ++y)
    for (int32_t x = 0; x < 1920; ++x) bitmap.SetPixel(x, y, uint32_t(x * 2654435761u ^ y));
  for (auto _ : state) {
    stt::GaussianBlurBitmap(bitmap);
    benchmark::DoNotOptimize(bitmap.Pixel(1, 1));
  }
}
BENCHMARK(BM_GaussianBlur1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
