// HD Photo (JPEG XR) through the JPEG XR library: the content test is our own reading of the
// container's first directory; decoding runs apart (a child process under the decode limits),
// encoding here on the program's own raster.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imageio/formats/CodecEntryPoints.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxStream.h"

namespace imageio {

// True when the stream holds an HD Photo container: "II", then a first directory (within the
// stream) that holds the width, height, pixel format, image offset and image byte count tags.
// The position is kept.
bool ProbeHDPStream(raster::TPxStream& Stream);

// The bytes the container's directory says its image ends at (and past the start of its alpha
// plane); 0 when the directory cannot be read. A file shorter than that is cut short.
int64_t HDPhotoImageEnd(std::span<const uint8_t> Bytes);

// Decodes the stream's rest (apart): the record's size, original size, resolution (truncated),
// samples, bits and image count, and the Exif and GPS fields of the container's first
// directory (read here, as a TIFF file's); without HeaderOnly the raster: px1g for black and
// white; with IsNativePixelFormat px8g, px16g, px48RGB and pxCMYK (inverted inks) for 8-bit grey,
// 16-bit grey, 48-bit colour and 32-bit CMYK images; else px24RGB, with the alpha plane of an
// image that has one (16-bit samples by their high bytes).
// A file the library cannot read, one cut short or beyond the decode limits sets the abort flag.
void DecodeHDPStream(codecs::TPxDecodeArgs& Args);

// The encoder's own settings, as the system writer passes them. With UseCodecOptions, Quality is
// the quantiser (1 lossless, up to 255), Overlap the overlap levels (0 to 2) and Subsampling the
// colour sampling (0 luma only, 1 4:2:0, 2 4:2:2, 3 4:4:4) in place of the record's quality;
// lossless stays lossless. The tile slices are the divisions across (horizontal) and down
// (vertical); FrequencyOrder false writes the bitstream in spatial order.
struct THDPhotoCodecOptions {
  bool UseCodecOptions = false;
  uint8_t Quality = 1;
  uint8_t Overlap = 1;
  uint8_t Subsampling = 3;
  uint16_t HorizontalTileSlices = 0;
  uint16_t VerticalTileSlices = 0;
  bool FrequencyOrder = true;
};

// Encodes the raster: px8g as grey, px24RGB (with its alpha plane, when it has one) as colour,
// any other format as px24RGB. Lossless with HDP_Lossless or an HDP_ImageQuality of 1 or more;
// below that the quality sets the quantiser (lower quality, coarser steps). The resolution is
// the record's; the record's Exif fields go in with InjectTIFFExif. Sets the abort flag when the library fails or the stream takes not all bytes.
int32_t EncodeHDPStream(codecs::TPxEncodeArgs& Args);
int32_t EncodeHDPStream(codecs::TPxEncodeArgs& Args, const THDPhotoCodecOptions& Options);

// The number of frames the container holds (a header read), 0 when it cannot be read; the
// position is kept.
int32_t CountHDPFrames(raster::TPxStream& Stream);

// The container with the record's Exif block (BuildEXIFBlock) added after it and the first
// directory written again after that, holding the block's TIFF tags of Exif (make, model,
// orientation, resolution, software, date, artist, copyright, colour facts, the Windows
// rating and XP texts) and its Exif and GPS directories. The container as it was when the
// record holds no Exif data (EXIF_HasEXIFData), the container is not little-endian
// TIFF-structured or the block adds none of those tags.
std::vector<uint8_t> HDPhotoWithExif(std::span<const uint8_t> Container, TImageParams& Params);

// The same on a stream at the start of an HD Photo container, written back there; the
// position is restored. False when the stream's rest cannot be read.
bool InjectTIFFExif(raster::TPxStream& Stream, TImageParams& Params);

// The quantiser of a quality: 1 (lossless) for 1 and above, up to 255 towards 0.
int HDPhotoQuantiser(double ImageQuality, bool Lossless);

// Puts the HD Photo entry points into the codec table.
void RegisterHDPhotoCodec();

}  // namespace imageio
