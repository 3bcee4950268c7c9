// rendertext: draws a marked-up text with the 32-bit renderer, for integration tests and for
// looking at the renderer's output by hand.
//   rendertext OUT.pam [Key=Value ...]
//       Text is the marked-up text; every other key is a style property (RenderResX,
//       TextColor, OutlineSize, ShadowAlign, Angle, ...; FontName, FontHeight in pixels,
//       negative for the em height, FontSize in points, FontStyle bits). Numbers are decimal
//       or hexadecimal after "$"; Bitmap32Renderer=1 draws through the GDI path. Writes the
//       frame as a PAM with alpha and prints GetTextSize's result as "W=... H=..." and the
//       placed block as "Rect=left,top,right,bottom".
// Exit 0 on success, 1 when the text cannot be rendered or written, 2 for a wrong command line.
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "text/SubtitleMap32.h"
#include "foundation/profiles/PersistedProperty.h"
#include "tests/tools/PnmWriter.h"

namespace {

using stt::TTypeSettingEntry;
using TSetter = std::function<void(TTypeSettingEntry&, int64_t)>;

template <typename T>
TSetter Prop(void (TTypeSettingEntry::*set)(T)) {
  return [set](TTypeSettingEntry& style, int64_t v) { (style.*set)(T(v)); };
}

TSetter FontProp(void (*apply)(stt::TFont&, int64_t)) {
  return [apply](TTypeSettingEntry& style, int64_t v) {
    stt::TFont font = style.Font();
    apply(font, v);
    style.SetFont(font);
  };
}

const std::map<std::string, TSetter>& Setters() {
  static const std::map<std::string, TSetter> setters = {
      {"RenderResX", Prop(&TTypeSettingEntry::SetRenderResX)},
      {"RenderResY", Prop(&TTypeSettingEntry::SetRenderResY)},
      {"Bitmap32Renderer", Prop(&TTypeSettingEntry::SetBitmap32Renderer)},
      {"BackGroundColor", Prop(&TTypeSettingEntry::SetBackGroundColor)},
      {"OutlineColor", Prop(&TTypeSettingEntry::SetOutlineColor)},
      {"ShadowColor", Prop(&TTypeSettingEntry::SetShadowColor)},
      {"TextColor", Prop(&TTypeSettingEntry::SetTextColor)},
      {"LeftMargin", Prop(&TTypeSettingEntry::SetLeftMargin)},
      {"RightMargin", Prop(&TTypeSettingEntry::SetRightMargin)},
      {"VertMargin", Prop(&TTypeSettingEntry::SetVertMargin)},
      {"Align", Prop(&TTypeSettingEntry::SetAlign)},
      {"OutlineSize", Prop(&TTypeSettingEntry::SetOutlineSize)},
      {"ShadowOffset", Prop(&TTypeSettingEntry::SetShadowOffset)},
      {"ShadowAlign", Prop(&TTypeSettingEntry::SetShadowAlign)},
      {"OpaqueBox", Prop(&TTypeSettingEntry::SetOpaqueBox)},
      {"ScaleX", Prop(&TTypeSettingEntry::SetScaleX)},
      {"ScaleY", Prop(&TTypeSettingEntry::SetScaleY)},
      {"Angle", Prop(&TTypeSettingEntry::SetAngle)},
      {"CharSpacing", Prop(&TTypeSettingEntry::SetCharSpacing)},
      {"LineSpacing", Prop(&TTypeSettingEntry::SetLineSpacing)},
      {"LineBreak", Prop(&TTypeSettingEntry::SetLineBreak)},
      {"FullConnexity", Prop(&TTypeSettingEntry::SetFullConnexity)},
      {"AntiAlias", Prop(&TTypeSettingEntry::SetAntiAlias)},
      {"ShadowRadius", Prop(&TTypeSettingEntry::SetShadowRadius)},
      {"ShadowSharpness", Prop(&TTypeSettingEntry::SetShadowSharpness)},
      {"WrapStyle", Prop(&TTypeSettingEntry::SetWrapStyle)},
      {"FontHeight", FontProp([](stt::TFont& f, int64_t v) { f.SetHeight(v); })},
      {"FontSize", FontProp([](stt::TFont& f, int64_t v) { f.SetSize(v); })},
      {"FontStyle", FontProp([](stt::TFont& f, int64_t v) { f.Style = int32_t(v & 15); })},
  };
  return setters;
}

int Usage(const std::string& reason) {
  std::cerr << reason << "\nusage: rendertext OUT.pam [Text=...] [Property=Value ...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no output file");
  TTypeSettingEntry style;
  std::string text = "Test";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return Usage("not Key=Value: " + arg);
    const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
    if (key == "Text") {
      text = value;
    } else if (key == "FontName") {
      stt::TFont font = style.Font();
      font.Name = value;
      style.SetFont(font);
    } else {
      const auto setter = Setters().find(key);
      const std::optional<int64_t> number = foundation::ParseIntegerText(value, INT32_MIN, UINT32_MAX);
      if (setter == Setters().end()) return Usage("unknown property: " + key);
      if (!number) return Usage("not a number: " + arg);
      setter->second(style, *number);
    }
  }
  try {
    stt::TSubtitleMap32 map(&style);
    map.CleanBlankChars = false;
    map.SetText(text);
    int32_t w = 0, h = 0;
    if (!map.GetTextSize(w, h)) return std::cerr << "no text to render\n", 1;
    map.Render32(true);
    const stt::TBitmap32& frame = map.Bitmap();
    const stt::TRect& rect = map.final_rect();
    std::cout << "W=" << w << " H=" << h << "\nRect=" << rect.Left << "," << rect.Top << "," << rect.Right << ","
              << rect.Bottom << "\n";
    const bool written = tools::WritePnm(argv[1], frame.Width(), frame.Height(), true, false,
                                         [&](int32_t y, std::vector<uint8_t>& row) {
                                           const uint32_t* pixels = frame.ScanLine(y);
                                           for (int32_t x = 0; x < frame.Width(); ++x)
                                             for (const int shift : {16, 8, 0, 24})
                                               row.push_back(uint8_t(pixels[x] >> shift));
                                         });
    if (!written) return std::cerr << "cannot write " << argv[1] << "\n", 1;
  } catch (const std::exception& e) {
    std::cerr << "Unable to render the text: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
