// The facts the Photoshop reader and writer share: the header, the image
// resource numbers, and which colour mode and depth go with which pixel format.
#pragma once

#include <cstdint>

#include "raster/core/PxBitmap.h"

namespace codecs::psd {

constexpr int64_t kHeaderSize = 26;
constexpr int32_t kMaxChannels = 24;
constexpr int32_t kMaxDepth = 16;
constexpr int32_t kModeCount = 10;
constexpr int32_t kMaxSide = 30000;  // the largest side a version-1 document may have

enum TColourMode : int32_t {
  cmBitmap = 0, cmGrey = 1, cmIndexed = 2, cmRGB = 3, cmCMYK = 4, cmMultichannel = 7, cmDuotone = 8, cmLab = 9
};

enum TResourceId : uint16_t {
  riResolution = 1005, riIPTC = 1028, riThumbnail = 1036, riICC = 1039, riTransparentIndex = 1047, riXMP = 1060
};
constexpr uint32_t kResolutionSize = 16;      // fixed part of 1005
constexpr uint32_t kThumbnailHeaderSize = 28;  // fixed part of 1036
constexpr uint32_t kPaletteSize = 768;         // colour mode data of an indexed document

enum TCompression : uint16_t { cpRaw = 0, cpRLE = 1, cpZip = 2, cpZipPredicted = 3 };

// A depth and colour mode the reader decodes, with the raster format it
// decodes into and the number of colour channels (the next one is alpha).
struct TModeLayout {
  int32_t Depth;
  int32_t Mode;
  raster::TPxPixelFormat Format;
  int32_t Colours;
};
inline constexpr TModeLayout kReadLayouts[] = {
    {1, cmBitmap, raster::px1g, 1},        {8, cmGrey, raster::px8g, 1},      {8, cmMultichannel, raster::px8g, 1},
    {8, cmDuotone, raster::px8g, 1},       {8, cmIndexed, raster::px8p, 1},   {8, cmRGB, raster::px24RGB, 3},
    {8, cmCMYK, raster::pxCMYK, 4},        {8, cmLab, raster::pxCIELab, 3},   {16, cmGrey, raster::px16g, 1},
    {16, cmDuotone, raster::px16g, 1},     {16, cmRGB, raster::px48RGB, 3},   {16, cmCMYK, raster::pxCMYK, 4},
    {16, cmLab, raster::pxCIELab, 3},
};

inline const TModeLayout* ReadLayout(int32_t Depth, int32_t Mode) {
  for (const TModeLayout& row : kReadLayouts)
    if (row.Depth == Depth && row.Mode == Mode) return &row;
  return nullptr;
}

// The writer: per pixel format (TPxPixelFormat order) the colour mode, or -1,
// and the format the raster is written from.
struct TWriteLayout {
  int32_t Mode;
  raster::TPxPixelFormat Format;
};
inline constexpr TWriteLayout kWriteLayouts[raster::kPxPixelFormatCount] = {
    {-1, raster::pxnull},         {cmBitmap, raster::px1g}, {cmIndexed, raster::px8p},   {cmGrey, raster::px8g},
    {cmGrey, raster::px16g},      {cmRGB, raster::px24RGB}, {-1, raster::pxnull},        {cmCMYK, raster::pxCMYK},
    {cmRGB, raster::px48RGB},     {cmLab, raster::pxCIELab}, {cmRGB, raster::px24RGB},
};

inline uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace codecs::psd
