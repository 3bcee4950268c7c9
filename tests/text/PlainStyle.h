// The style the renderer tests start from.
#pragma once

#include <cstdint>

#include "text/SttBase.h"

namespace stttest {

// A style with a named font (not bold), white text, no margins, outline or shadow unless a test
// sets them.
inline void PlainStyle(stt::TTypeSettingEntry& style, int32_t height = -20, bool gdi = true,
                       const char* family = "DejaVu Sans") {
  stt::TFont font = style.Font();
  font.Name = family;
  font.Style = 0;
  font.SetHeight(height);
  style.SetFont(font);
  style.SetTextColor(0xFFFFFFFF);
  style.SetBitmap32Renderer(gdi);
  style.SetLeftMargin(0);
  style.SetRightMargin(0);
  style.SetVertMargin(0);
  style.SetOutlineSize(0);
  style.SetShadowOffset(0);
}

}  // namespace stttest
