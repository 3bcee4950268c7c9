// The test that tells a TIFF-structured camera raw file from a plain TIFF, by the
// tags of its first directory alone: nothing but the directory is read.
#include "codecs/tiff/TIFFCodec.h"
#include "codecs/tiff/TIFFValues.h"
#include "imageio/params/TIFFEnv.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

constexpr uint16_t kTagWidth = 256, kTagHeight = 257, kTagPhotometric = 262, kTagSubIFDs = 330;
constexpr uint16_t kTagTIFFEPStandardID = 37398, kTagDNGVersion = 50706;
constexpr uint16_t kTypeByte = 1, kTypeShort = 3;
constexpr int32_t kColourFilterArray = 32803, kLinearRaw = 34892;
// A raw file's first directory often holds only a small preview.
constexpr int32_t kPreviewSide = 200;

bool HasTagOfType(const TTIFFEnv& Env, uint16_t Tag, uint16_t Type, int64_t Count) {
  const int index = TIFFTagExists(Env, Tag);
  return index >= 0 && Env.IFD[size_t(index)].DataType == Type && TIFFTagLength(Env, Tag) == Count;
}

}  // namespace

bool ProbeCameraRawTIFF(raster::TPxStream& Stream) {
  const int64_t start = Stream.Position();
  TTIFFEnv env;
  env.Stream = &Stream;
  env.StreamBase = start;
  uint8_t header[8] = {};
  bool raw = false;
  if (TIFFReadBytesAt(env, 0, header, 8) && header[0] == header[1] && (header[0] == 'I' || header[0] == 'M')) {
    env.Intel = header[0] == 'I';
    if (TIFFLoadIFD(env, TIFFGet32(header + 4, env.Intel))) {
      const bool photometricRaw = HasTagOfType(env, kTagPhotometric, kTypeShort, 1) &&
                                  (TIFFReadInteger(env, kTagPhotometric, 0) == kColourFilterArray ||
                                   TIFFReadInteger(env, kTagPhotometric, 0) == kLinearRaw);
      const bool smallPreview = TIFFTagExists(env, kTagSubIFDs) >= 0 &&
                                TIFFTagExists(env, kTagTIFFEPStandardID) >= 0 &&
                                TIFFReadInteger(env, kTagWidth, 0) < kPreviewSide &&
                                TIFFReadInteger(env, kTagHeight, 0) < kPreviewSide;
      raw = HasTagOfType(env, kTagDNGVersion, kTypeByte, 4) || photometricRaw || smallPreview;
    }
  }
  Stream.SetPosition(start);
  return raw;
}

}  // namespace codecs
