// A screen's size in device pixels as the X server knows it: the toolkit reports sizes in
// scaled pixels, which cannot be turned back exactly (1600 pixels at a scale of 1.5 are 1067
// scaled pixels, which give back 1601).
#pragma once

#include <optional>
#include <string>

namespace platform {

struct TScreenPixels {
  int Width = 0;
  int Height = 0;
};

// The size of the X display's RandR output of that name (the name the toolkit gives the
// screen), or the root window's size when the server has a single output or no RandR. Nothing
// without an X display ($DISPLAY) or when the output is not found or not lit.
std::optional<TScreenPixels> XScreenPixels(const std::string& outputName);

}  // namespace platform
