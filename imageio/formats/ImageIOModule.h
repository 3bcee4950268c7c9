// Start-up and shutdown of the image I/O module: the format registry, the
// codec rows and LZW coders, the default resolution and the module-wide values.
#pragma once

#include <cstdint>

namespace imageio {

// Module-wide values, fixed for the run.
constexpr int32_t kPxDefaultResolution = 300;      // dpi of images that state none
constexpr int32_t kPxVectorObjectTIFFTag = 40101;  // private TIFF tag of the viewer's vector objects
constexpr int32_t kPxMaxMetafileSide = 8000;       // largest side of a rendered metafile
constexpr bool kPxUseRelativePosition = false;     // buffered readers the dispatch creates

// Runs once before any image is read or written; calling it again rebuilds
// the registry and the rows.
void ImageIOStartup();
// Undoes the start-up: the registry and the dispatch rows are emptied.
void ImageIOShutdown();

}  // namespace imageio
