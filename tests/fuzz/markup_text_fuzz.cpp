// Parses arbitrary bytes as marked-up watermark text (UTF-8), cleans its blanks and measures
// it in both drawing paths: every size must stay inside the held font and scale ranges.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Stt_framework/SrtBloc.h"
#include "platform/Utf8.h"

namespace {

void CheckSizes(const stt::TSrtBloc& bloc, int64_t maxWidth) {
  const int64_t maxHeight = int64_t(platform::kMaxFontPixels) * 2 * stt::kMaxScalePercent / 100;
  if (bloc.width() < 0 || bloc.width() > maxWidth || bloc.height() < 0 || bloc.height() > maxHeight ||
      bloc.fullheight() < 0 || bloc.fullheight() > maxHeight)
    std::abort();
  for (int32_t i = 0; i < bloc.Blocs().Count(); ++i) CheckSizes(bloc.Blocs()[i], maxWidth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::u32string text = platform::ToUtf32(std::string_view(reinterpret_cast<const char*>(data), size));
  stt::TSrtBloc root(text);
  root.parse();
  if (root.LineCount() < 0 || root.LineCount() > int32_t(text.size())) std::abort();
  stt::TSrtBloc::CleanBlankCharacters(root);
  root.HasColoredText();
  // Every character may be as wide as two ems with spacing, at the largest scale.
  const int64_t maxWidth =
      int64_t(text.size() + 1) * (2 * platform::kMaxFontPixels + 255) * stt::kMaxScalePercent / 100;
  for (bool gdi : {true, false}) {
    stt::TDrawContext context;
    context.Bitmap32Mode = gdi;
    context.Font.Name = "DejaVu Sans";
    context.Font.SetHeight(-20);
    context.OnGetColor = [](stt::TColor32 color) { return foundation::TColor(color & 0xFFFFFF); };
    root.ComputeSize(context);
    CheckSizes(root, maxWidth);
  }
  return 0;
}
