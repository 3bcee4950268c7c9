// The enumerations of the image parameter record and the generic value and
// kind through which its field table reads and writes any field.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "raster/core/PxBitmap.h"

namespace imageio {

enum class TIOTIFFCompression : uint8_t {
  ioTIFF_UNCOMPRESSED, ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX, ioTIFF_LZW,
  ioTIFF_OLDJPEG, ioTIFF_JPEG, ioTIFF_PACKBITS, ioTIFF_ZIP, ioTIFF_DEFLATE, ioTIFF_UNKNOWN
};
using enum TIOTIFFCompression;
enum class TIOTIFFPhotometInterpret : uint8_t {
  ioTIFF_WHITEISZERO, ioTIFF_BLACKISZERO, ioTIFF_RGB, ioTIFF_RGBPALETTE, ioTIFF_TRANSPMASK, ioTIFF_CMYK,
  ioTIFF_YCBCR, ioTIFF_CIELAB
};
using enum TIOTIFFPhotometInterpret;
enum class TIOJPEGColorspace : uint8_t { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
using enum TIOJPEGColorspace;
enum class TIOByteOrder : uint8_t { ioBigEndian, ioLittleEndian };
using enum TIOByteOrder;
enum class TPxGIFAction : uint8_t { ioGIF_None, ioGIF_DontRemove, ioGIF_DrawBackground, ioGIF_RestorePrev };
using enum TPxGIFAction;
enum class TIOJPEGDctMethod : uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
using enum TIOJPEGDctMethod;
enum class TIOJPEGCromaSubsampling : uint8_t { ioJPEG_411, ioJPEG_422, ioJPEG_420, ioJPEG_444 };
using enum TIOJPEGCromaSubsampling;
enum class TIOJPEGScale : uint8_t { ioJPEG_AUTOCALC, ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH };
using enum TIOJPEGScale;
enum class TIOJ2000ColorSpace : uint8_t { ioJ2000_GRAYLEV, ioJ2000_RGB, ioJ2000_YCbCr };
using enum TIOJ2000ColorSpace;
enum class TIOJ2000ScalableBy : uint8_t { ioJ2000_Rate, ioJ2000_Resolution };
using enum TIOJ2000ScalableBy;
enum class TIOPCXCompression : uint8_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };
using enum TIOPCXCompression;
enum class TIOBMPVersion : uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2 };
using enum TIOBMPVersion;
enum class TIOBMPCompression : uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };
using enum TIOBMPCompression;
enum class TIOPNGFilter : uint8_t {
  ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH, ioPNG_FILTER_UP, ioPNG_FILTER_AVG, ioPNG_FILTER_ALL
};
using enum TIOPNGFilter;
enum class TIOPSCompression : uint8_t { ioPS_RLE, ioPS_G4FAX, ioPS_G3FAX2D, ioPS_JPEG };
using enum TIOPSCompression;
enum class TIOPDFCompression : uint8_t {
  ioPDF_UNCOMPRESSED, ioPDF_RLE, ioPDF_G4FAX, ioPDF_G3FAX2D, ioPDF_JPEG, ioPDF_LZW
};
using enum TIOPDFCompression;
enum class TIOBMPRAWChannelOrder : uint8_t { coRGB, coBGR };
using enum TIOBMPRAWChannelOrder;
enum class TIOBMPRAWPlanes : uint8_t { plInterleaved, plPlanar };
using enum TIOBMPRAWPlanes;
enum class TIOBMPRAWDataFormat : uint8_t { dfBinary, dfTextDecimal, dfTextHex };
using enum TIOBMPRAWDataFormat;
// Whether a load applies the image's embedded ICC profile: as the process-wide
// switch says at the time of the load, or decided for this record alone.
enum class TPxColorManagement : uint8_t { cmProcessDefault, cmOn, cmOff };
using enum TPxColorManagement;

// A date and time as a day count from 1899-12-30 (the fraction is the time of day).
struct TPxDateTime {
  double Value = 0.0;
  friend bool operator==(const TPxDateTime&, const TPxDateTime&) = default;
};

constexpr raster::TRGB kParamsBlack{0, 0, 0};
constexpr raster::TRGB kParamsWhite{255, 255, 255};

// How a field's value reads as text and which TParamValue alternative carries it.
enum class TParamKind : uint8_t { pkInteger, pkBoolean, pkEnum, pkColor, pkFloat, pkDate, pkText, pkWideText };
using enum TParamKind;

// Any field's value: integers and enumeration ordinals as int64_t, dates as
// TPxDateTime, texts as 8-bit or UTF-16 strings.
using TParamValue = std::variant<int64_t, bool, double, std::string, std::u16string, raster::TRGB, TPxDateTime>;

// Field flags of the table.
enum TParamFlag : uint32_t {
  pfNone = 0,
  pfLinked = 1u << 0,       // writing it through its setter also writes other fields
  pfExif = 1u << 1,         // Exif and GPS group: ResetEXIF restores the default
  pfInfo = 1u << 2,         // metadata of the last file: ResetInfo restores the default
  pfNoDefault = 1u << 3,    // SetDefaultParams leaves it (or sets it by its own rule)
  pfCompression = 1u << 4,  // copied by AssignCompressionInfo
  pfAlias = 1u << 5,        // another name of a field listed elsewhere
  pfExifTagged = 1u << 6,   // its setter keeps the present-tag list
};

}  // namespace imageio
