// The image decoders installed on the system: gdk-pixbuf's loaders with their MIME
// types and file extensions, the stand-in for the installed imaging decoders.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct TPixbufFormat {
  std::string MimeTypes;   // comma-separated, such as "image/png"
  std::string Extensions;  // comma-separated with their dots, such as ".png"
};

// One entry per enabled loader; empty when the gdk-pixbuf library is not installed.
std::vector<TPixbufFormat> PixbufDecoderFormats();

}  // namespace platform
