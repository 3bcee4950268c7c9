// The Photoshop document codec: the merged image, the image resources this
// program uses (resolution, IPTC, ICC, thumbnail, XMP, transparent index) and layers.
#pragma once

#include <cstdint>

#include "imageio/formats/CodecEntryPoints.h"

namespace codecs {

// True when the 26 header bytes start with "8BPS", version 1, 1 to 24
// channels, a depth of 1 to 16 and a colour mode below 10; the position is restored.
bool ProbePSDStream(raster::TPxStream& Stream);

// Reads the document at the stream position. Without a raster (or with
// HeaderOnly) only the header and the resources. Args.Layers receives the
// layers when the document has exactly one, or every layer with
// Args.LoadLayers; nullptr skips them. The merged image fills the raster either way.
// The merged image's transparency comes back in Args.AlphaMask. Unless the
// record's IsNativePixelFormat is set, everything but bilevel becomes
// px24RGB (through the document's ICC profile when colour management is on).
// A bad header, a mode and depth this reader does not decode, a hostile layer
// section and truncated pixel data set the abort flag.
void DecodePSDStream(TPxDecodeArgs& Args);

// Writes the raster as a document with its merged image and the resources
// (resolution, IPTC, ICC profile, thumbnail, XMP), and Args.Layers, when given,
// as its layers (each converted to the document's format; a mask layer becomes
// the user mask of the layer before it). A pixel format
// without a colour mode or a side above 30000 sets the abort flag before
// anything is written. Answers 1, or 0 with the abort flag set.
int32_t EncodePSDStream(TPxEncodeArgs& Args);

}  // namespace codecs
