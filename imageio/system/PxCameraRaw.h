// Camera raw files (file type 20) through LibRaw: the content test, the header
// read with the camera's Exif facts, and decoding with the record's RAW_ options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "imageio/formats/CodecEntryPoints.h"
#include "raster/core/PxStream.h"

namespace imageio {

// True when LibRaw was built in.
bool CameraRawAvailable();

// Whether the first bytes of a file (up to kCameraRawHeadSize) carry the mark of a camera raw
// family: TIFF byte order (TIFF-structured raws, Olympus, Panasonic, Canon CRW, Phase One),
// Fujifilm, Minolta, Sigma, Canon CR3 and a few others. Answered without LibRaw.
constexpr size_t kCameraRawHeadSize = 16;
bool HasCameraRawSignature(std::span<const uint8_t> Head);

// True when the stream (from its position to its end) carries a raw signature and LibRaw
// recognises it as a camera raw file. The position is restored. Bytes without a signature are
// answered here at once; the others go to LibRaw apart (PxIsolatedDecode.h), bounded by a few
// seconds: a child that crashes or hangs on them raises raster::EAbort with the reason.
bool ProbeCameraRawStream(raster::TPxStream& Stream);

// Decodes the raw file at the stream position. Header only: the record gets
// the output size, 8 bits x 3 samples, RAW_Camera and the Exif facts LibRaw
// knows (make, model, exposure, aperture, focal length, ISO, date, artist,
// description, orientation). Otherwise the raster becomes the developed
// px24RGB image, turned upright, with these options:
//   RAW_HalfSize: half size; RAW_Gamma: the power of the output curve;
//   RAW_Bright: brightness; RAW_RedScale, RAW_BlueScale: multipliers of the
//   daylight balance (only when neither white-balance flag is set);
//   RAW_QuickInterpolate: bilinear instead of AHD interpolation;
//   RAW_UseAutoWB, RAW_UseCameraWB, RAW_FourColorRGB as named;
//   RAW_GetExifThumbnail: the embedded preview instead of the raw data when
//   the file has one LibRaw can hand over (JPEG or RGB), else the full decode.
// A file LibRaw refuses, a size beyond the decode limits (checked right after
// the header, before any raw data is unpacked) or a failed decode sets the
// abort flag and leaves the raster untouched. Runs apart like the probe.
void DecodeCameraRawStream(codecs::TPxDecodeArgs& Args);

// The codec table entry of type 20 (content test and decoder), the loader row
// (default resolution, square pixels, viewer) and the test that keeps
// TIFF-structured raw files from being detected as TIFF.
void RegisterCameraRawCodec();

}  // namespace imageio
