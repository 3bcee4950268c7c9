// The 32-bit text renderer in the watermark's calling order (measure, frame at the text's size,
// render) for three outlined, shadowed lines at 72 pixels on a 6000x4000 output; long texts at
// 20 pixels wrapped to a 6000-pixel-wide picture (40,000 characters with a 30,000-letter word,
// and 100,000 characters of words), measured alone and measured and drawn; one blur pass over a
// 1920x1080 bitmap. Marked-up texts of many tags (bold runs, line breaks, font runs): parsed
// alone, and measured and drawn as a watermark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "platform/Utf8.h"
#include "text/Convolution.h"
#include "text/SrtBloc.h"
#include "text/SubtitleMap32.h"

namespace {

// A style in DejaVu Sans at a pixel height, in one drawing path, for a frame.
void DejaVuStyle(stt::TTypeSettingEntry& style, int32_t height, bool gdi, uint16_t width, uint16_t frameHeight) {
  stt::TFont font = style.Font();
  font.Name = "DejaVu Sans";
  font.SetHeight(height);
  style.SetFont(font);
  style.SetBitmap32Renderer(gdi);
  style.SetRenderResX(width);
  style.SetRenderResY(frameHeight);
}

void BM_TextWatermark3Lines72px(benchmark::State& state) {
  const bool gdi = state.range(0) != 0;
  for (auto _ : state) {
    stt::TTypeSettingEntry style;
    DejaVuStyle(style, -72, gdi, 6000, 4000);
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

// Words of two to nine letters, a blank after each, up to the length asked for.
std::string Words(size_t length) {
  std::string text;
  uint32_t seed = 12345;
  while (text.size() < length) {
    seed = seed * 1103515245u + 12345u;
    const size_t letters = 2 + (seed >> 16) % 8;
    for (size_t i = 0; i < letters && text.size() < length; ++i) text.push_back(char('a' + (seed >> (i % 16)) % 26));
    if (text.size() < length) text.push_back(' ');
  }
  return text;
}

// The long texts in the watermark's calling order on a 6000-pixel-wide picture: range(0) picks
// the text (0: 10,000 characters of words and a 30,000-letter word, 1: 100,000 characters of
// words), range(1) whether the text is drawn in a frame of its size after measuring, range(2)
// the GDI path (1) or the GDI+ one (0).
void BM_LongTextWrapped20px(benchmark::State& state) {
  const std::string text = state.range(0) == 0 ? Words(10000) + std::string(30000, 'w') : Words(100000);
  for (auto _ : state) {
    stt::TTypeSettingEntry style;
    DejaVuStyle(style, -20, state.range(2) != 0, 6000, 65535);
    style.SetWrapStyle(stt::WS_EOL_WORDWRAP);
    style.SetLeftMargin(0);
    style.SetRightMargin(0);
    style.SetVertMargin(0);
    style.SetTextColor(0xFFFFFFFF);
    stt::TSubtitleMap32 map(&style);
    int32_t w = 0, h = 0;
    map.SetText(text);
    if (!map.GetTextSize(w, h)) state.SkipWithError("no text");
    if (state.range(1) != 0) {
      stt::TTypeSettingEntry sized;
      map.TypeSettingEntry().AssignTo(sized);
      sized.SetRenderResX(uint16_t(std::min(w, 65535)));
      sized.SetRenderResY(uint16_t(std::min(h, 65535)));
      map.SetTypeSettingEntry(sized);
      map.Render32(true);
      benchmark::DoNotOptimize(map.Bitmap().Pixel(0, 0));
    }
    state.counters["width"] = double(w);
    state.counters["height"] = double(h);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LongTextWrapped20px)
    ->ArgNames({"text", "draw", "gdi"})
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

// range(1) tags of one kind: bold runs "<b>wN</b> " (kind 0), line breaks "<br>" (kind 1), or
// font runs "<font face=\"F\" size=\"S\">wN</font> " (kind 2), the faces four of DejaVu and
// Liberation and the sizes 14 to 26 pixels taking turns (markup_bench.sh writes the same runs
// for its peer).
std::string Markup(int64_t kind, int64_t count) {
  static const char* const kFaces[] = {"DejaVu Sans", "DejaVu Serif", "Liberation Sans", "Liberation Serif"};
  static const int kSizes[] = {14, 17, 20, 23, 26};
  std::string text;
  for (int64_t i = 0; i < count; ++i) {
    const std::string word = "w" + std::to_string(i);
    if (kind == 0) text += "<b>" + word + "</b> ";
    else if (kind == 1) text += "<br>";
    else
      text += std::string("<font face=\"") + kFaces[i % 4] + "\" size=\"" + std::to_string(kSizes[i % 5]) + "\">" + word +
              "</font> ";
  }
  return text;
}

// 1,000, 8,000 and 64,000 bold runs, 200,000 line breaks, 8,000 and 64,000 font runs.
void MarkupSizes(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"kind", "tags"})
      ->Args({0, 1000})
      ->Args({0, 8000})
      ->Args({0, 64000})
      ->Args({1, 200000})
      ->Args({2, 8000})
      ->Args({2, 64000})
      ->Unit(benchmark::kMicrosecond);
}

void BM_MarkupParse(benchmark::State& state) {
  const std::u32string text = platform::ToUtf32(Markup(state.range(0), state.range(1)));
  for (auto _ : state) {
    stt::TSrtBloc root(text);
    root.parse();
    benchmark::DoNotOptimize(root.Blocs().Count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(1));
}
BENCHMARK(BM_MarkupParse)->Apply(MarkupSizes);

// The same texts as a watermark at 20 pixels on a 6000 x 4000 picture, wrapped at its width:
// measured, then drawn in a frame of the text's size (at most the picture's).
void BM_MarkupWatermark20px(benchmark::State& state) {
  const std::string text = Markup(state.range(0), state.range(1));
  for (auto _ : state) {
    stt::TTypeSettingEntry style;
    DejaVuStyle(style, -20, true, 6000, 4000);
    style.SetWrapStyle(stt::WS_EOL_WORDWRAP);
    style.SetTextColor(0xFFFFFFFF);
    stt::TSubtitleMap32 map(&style);
    map.CleanBlankChars = false;
    map.SetText(text);
    int32_t w = 0, h = 0;
    if (!map.GetTextSize(w, h)) state.SkipWithError("no text");
    stt::TTypeSettingEntry sized;
    map.TypeSettingEntry().AssignTo(sized);
    sized.SetRenderResX(uint16_t(std::clamp(w, 1, 6000)));
    sized.SetRenderResY(uint16_t(std::clamp(h, 1, 4000)));
    map.SetTypeSettingEntry(sized);
    map.Render32(true);
    benchmark::DoNotOptimize(map.Bitmap().Pixel(0, 0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(1));
}
BENCHMARK(BM_MarkupWatermark20px)->Apply(MarkupSizes);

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
