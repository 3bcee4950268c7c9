// The field table of the image parameter record: every value field once, with
// its type, default and flags. The record's members and accessors, its reset
// and copy operations, access by name and the tests are all built from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/params/ImageParamsTypes.h"

// One row per field, in declaration order:
//   P(type, name, default, flags)        plain field, setter stores the value
//   L(type, name, default, flags)        linked field, setter written by hand
//   X(type, name, absent marker, tag)    Exif field whose setter keeps the present-tag list
//   A(type, name, count, default, flags) array field, read and written element by element
//   G(type, name, default, tag)          GPS field whose setter marks its tag present in the
//                                        GPS present-tag list (an Exif-group field)
// For pfExif fields the default is the value ResetEXIF leaves.
#define TW_IMAGE_PARAMS_FIELDS(P, L, X, A, G)                                                  \
  /* General */                                                                             \
  P(int32_t, BitsPerSample, 8, pfCompression)                                               \
  P(std::u16string, FileName, u"", pfNone)                                                  \
  P(int32_t, SamplesPerPixel, 3, pfCompression)                                             \
  P(int32_t, Width, 0, pfNoDefault)                                                         \
  P(int32_t, Height, 0, pfNoDefault)                                                        \
  L(int32_t, DpiX, 0, pfNoDefault)                                                          \
  L(int32_t, DpiY, 0, pfNoDefault)                                                          \
  P(int32_t, FileType, 0, pfNone)                                                           \
  L(int32_t, ImageIndex, 0, pfNone)                                                         \
  L(int32_t, ImageCount, 0, pfNone)                                                         \
  L(bool, GetThumbnail, false, pfNone)                                                      \
  P(bool, IsResource, false, pfNone)                                                        \
  L(bool, EnableAdjustOrientation, false, pfNone)                                           \
  P(int32_t, OriginalWidth, 0, pfNone)                                                      \
  P(int32_t, OriginalHeight, 0, pfNone)                                                     \
  /* TIFF */                                                                                \
  P(TIOTIFFCompression, TIFF_Compression, ioTIFF_UNCOMPRESSED, pfCompression)               \
  P(int32_t, TIFF_SubIndex, -1, pfNone)                                                     \
  P(TIOTIFFPhotometInterpret, TIFF_PhotometInterpret, ioTIFF_RGB, pfCompression)            \
  P(int32_t, TIFF_PlanarConf, 1, pfCompression)                                             \
  P(int32_t, TIFF_XPos, 0, pfNone)                                                          \
  P(int32_t, TIFF_YPos, 0, pfNone)                                                          \
  P(int32_t, TIFF_GetTile, -1, pfNone)                                                      \
  P(std::string, TIFF_DocumentName, "", pfInfo)                                             \
  P(std::string, TIFF_ImageDescription, "", pfInfo)                                         \
  P(std::string, TIFF_PageName, "", pfInfo)                                                 \
  P(int32_t, TIFF_PageNumber, -1, pfNone)                                                   \
  P(int32_t, TIFF_PageCount, -1, pfNone)                                                    \
  P(int32_t, TIFF_NewSubfileType, 0, pfNone)                                                \
  L(int32_t, TIFF_Orientation, 1, pfCompression)                                            \
  P(bool, TIFF_EnableAdjustOrientation, false, pfCompression)                               \
  P(int32_t, TIFF_JPEGQuality, 80, pfCompression)                                           \
  P(TIOJPEGColorspace, TIFF_JPEGColorSpace, ioJPEG_YCbCr, pfCompression)                    \
  P(int32_t, TIFF_ZIPCompression, 1, pfCompression)                                         \
  P(int32_t, TIFF_FillOrder, 1, pfCompression)                                              \
  P(TIOByteOrder, TIFF_ByteOrder, ioLittleEndian, pfNone)                                   \
  /* GIF */                                                                                 \
  P(std::string, GIF_Version, "GIF89a", pfNone)                                             \
  P(int32_t, GIF_XPos, 0, pfNone)                                                           \
  P(int32_t, GIF_YPos, 0, pfNone)                                                           \
  P(int32_t, GIF_DelayTime, 0, pfNone)                                                      \
  P(bool, GIF_FlagTranspColor, false, pfNone)                                               \
  P(raster::TRGB, GIF_TranspColor, kParamsBlack, pfNone)                                    \
  P(bool, GIF_Interlaced, false, pfCompression)                                             \
  P(int32_t, GIF_WinWidth, 0, pfNone)                                                       \
  P(int32_t, GIF_WinHeight, 0, pfNone)                                                      \
  P(raster::TRGB, GIF_Background, kParamsBlack, pfNone)                                     \
  P(int32_t, GIF_Ratio, 0, pfNone)                                                          \
  P(TPxGIFAction, GIF_Action, ioGIF_DrawBackground, pfNone)                                 \
  P(int32_t, GIF_LoopCount, 0, pfNone)  /* 0 forever, -1 no looping block */              \
  /* JPEG */                                                                                \
  P(TIOJPEGColorspace, JPEG_ColorSpace, ioJPEG_YCbCr, pfCompression)                        \
  P(int32_t, JPEG_Quality, 80, pfCompression)                                               \
  P(TIOJPEGDctMethod, JPEG_DCTMethod, ioJPEG_ISLOW, pfCompression)                          \
  P(TIOJPEGCromaSubsampling, JPEG_CromaSubsampling, ioJPEG_420, pfCompression)              \
  P(bool, JPEG_OptimalHuffman, false, pfCompression)                                        \
  P(int32_t, JPEG_Smooth, 0, pfCompression)                                                 \
  P(bool, JPEG_Progressive, false, pfCompression)                                           \
  P(TIOJPEGScale, JPEG_Scale, ioJPEG_FULLSIZE, pfNone)                                      \
  P(int32_t, JPEG_Scale_Used, 1, pfNone)                                                    \
  P(int32_t, JPEG_WarningTot, 0, pfNoDefault)                                               \
  P(int32_t, JPEG_WarningCode, 0, pfNoDefault)                                              \
  P(bool, JPEG_DataEndedEarly, false, pfNoDefault)                                          \
  P(bool, JPEG_EnableAdjustOrientation, false, pfNone)                                      \
  L(bool, JPEG_GetExifThumbnail, false, pfNone)                                             \
  /* JPEG 2000 */                                                                           \
  P(TIOJ2000ColorSpace, J2000_ColorSpace, ioJ2000_RGB, pfCompression)                       \
  P(double, J2000_Rate, 1.0, pfCompression)                                                 \
  P(TIOJ2000ScalableBy, J2000_ScalableBy, ioJ2000_Rate, pfCompression)                      \
  /* PCX and BMP */                                                                         \
  P(int32_t, PCX_Version, 5, pfCompression)                                                 \
  P(TIOPCXCompression, PCX_Compression, ioPCX_RLE, pfCompression)                           \
  P(TIOBMPVersion, BMP_Version, ioBMP_BM3, pfCompression)                                   \
  P(TIOBMPCompression, BMP_Compression, ioBMP_UNCOMPRESSED, pfCompression)                  \
  P(bool, BMP_HandleTransparency, false, pfCompression)                                     \
  /* ICO and CUR */                                                                         \
  P(raster::TRGB, ICO_Background, kParamsWhite, pfNone)                                     \
  P(int32_t, CUR_XHotSpot, 0, pfNone)                                                       \
  P(int32_t, CUR_YHotSpot, 0, pfNone)                                                       \
  P(raster::TRGB, CUR_Background, kParamsWhite, pfNone)                                     \
  /* PNG */                                                                                 \
  P(bool, PNG_Interlaced, false, pfCompression)                                             \
  P(raster::TRGB, PNG_Background, kParamsBlack, pfNone)                                     \
  P(TIOPNGFilter, PNG_Filter, ioPNG_FILTER_NONE, pfCompression)                             \
  P(int32_t, PNG_Compression, 5, pfCompression)                                             \
  /* TGA */                                                                                 \
  P(int32_t, TGA_XPos, 0, pfNone)                                                           \
  P(int32_t, TGA_YPos, 0, pfNone)                                                           \
  P(bool, TGA_Compressed, true, pfCompression)                                              \
  P(std::string, TGA_Descriptor, "", pfInfo)                                                \
  P(std::string, TGA_Author, "", pfInfo)                                                    \
  P(TPxDateTime, TGA_Date, TPxDateTime{}, pfNoDefault)                                      \
  P(std::string, TGA_ImageName, "", pfInfo)                                                 \
  P(raster::TRGB, TGA_Background, kParamsBlack, pfNone)                                     \
  P(double, TGA_AspectRatio, 1.0, pfNone)                                                   \
  P(double, TGA_Gamma, 2.2, pfNone)                                                         \
  P(bool, TGA_GrayLevel, false, pfCompression)                                              \
  /* Exif and GPS */                                                                        \
  P(bool, EXIF_HasEXIFData, false, pfExif)                                                  \
  L(int32_t, EXIF_Orientation, 0, pfExif)                                                   \
  P(std::string, EXIF_ImageDescription, "", pfExif)                                         \
  P(std::string, EXIF_Make, "", pfExif)                                                     \
  P(std::string, EXIF_Model, "", pfExif)                                                    \
  L(double, EXIF_XResolution, 0.0, pfExif)                                                  \
  L(double, EXIF_YResolution, 0.0, pfExif)                                                  \
  P(int32_t, EXIF_ResolutionUnit, 0, pfExif)                                                \
  P(std::string, EXIF_Software, "", pfExif)                                                 \
  P(std::string, EXIF_Artist, "", pfExif)                                                   \
  P(std::string, EXIF_DateTime, "", pfExif)                                                 \
  A(double, EXIF_WhitePoint, 2, -1.0, pfExif)                                               \
  A(double, EXIF_PrimaryChromaticities, 6, -1.0, pfExif)                                    \
  A(double, EXIF_YCbCrCoefficients, 3, -1.0, pfExif)                                        \
  P(int32_t, EXIF_YCbCrPositioning, -1, pfExif)                                             \
  A(double, EXIF_ReferenceBlackWhite, 6, -1.0, pfExif)                                      \
  P(std::string, EXIF_Copyright, "", pfExif)                                                \
  X(double, EXIF_ExposureTime, -1.0, 0x829A)                                                \
  X(double, EXIF_FNumber, -1.0, 0x829D)                                                     \
  X(int32_t, EXIF_ExposureProgram, -1, 0x8822)                                              \
  A(int32_t, EXIF_ISOSpeedRatings, 2, 0, pfExif)                                            \
  P(std::string, EXIF_ExifVersion, "", pfExif)                                              \
  P(std::string, EXIF_DateTimeOriginal, "", pfExif)                                         \
  P(std::string, EXIF_DateTimeDigitized, "", pfExif)                                        \
  X(double, EXIF_CompressedBitsPerPixel, 0.0, 0x9102)                                       \
  X(double, EXIF_ShutterSpeedValue, -1.0, 0x9201)                                           \
  X(double, EXIF_ApertureValue, -1.0, 0x9202)                                               \
  X(double, EXIF_BrightnessValue, -1000.0, 0x9203)                                          \
  X(double, EXIF_ExposureBiasValue, -1000.0, 0x9204)                                        \
  X(double, EXIF_MaxApertureValue, -1000.0, 0x9205)                                         \
  X(double, EXIF_SubjectDistance, -1.0, 0x9206)                                             \
  X(int32_t, EXIF_MeteringMode, -1, 0x9207)                                                 \
  X(int32_t, EXIF_LightSource, -1, 0x9208)                                                  \
  X(int32_t, EXIF_Flash, -1, 0x9209)                                                        \
  X(double, EXIF_FocalLength, -1.0, 0x920A)                                                 \
  P(std::string, EXIF_SubsecTime, "", pfExif)                                               \
  P(std::string, EXIF_SubsecTimeOriginal, "", pfExif)                                       \
  P(std::string, EXIF_SubsecTimeDigitized, "", pfExif)                                      \
  P(std::string, EXIF_FlashPixVersion, "", pfExif)                                          \
  X(int32_t, EXIF_ColorSpace, -1, 0xA001)                                                   \
  X(int32_t, EXIF_ExifImageWidth, 0, 0xA002)                                                \
  X(int32_t, EXIF_ExifImageHeight, 0, 0xA003)                                               \
  P(std::string, EXIF_RelatedSoundFile, "", pfExif)                                         \
  X(double, EXIF_FocalPlaneXResolution, -1.0, 0xA20E)                                       \
  X(double, EXIF_FocalPlaneYResolution, -1.0, 0xA20F)                                       \
  X(int32_t, EXIF_FocalPlaneResolutionUnit, -1, 0xA210)                                     \
  X(double, EXIF_ExposureIndex, -1.0, 0xA215)                                               \
  X(int32_t, EXIF_SensingMethod, -1, 0xA217)                                                \
  X(int32_t, EXIF_FileSource, -1, 0xA300)                                                   \
  X(int32_t, EXIF_SceneType, -1, 0xA301)                                                    \
  P(std::u16string, EXIF_UserComment, u"", pfExif)                                          \
  P(std::string, EXIF_UserCommentCode, "", pfExif)                                          \
  P(int32_t, EXIF_XPRating, -1, pfExif)                                                     \
  P(int32_t, EXIF_XPRatingPercent, -1, pfExif)                                              \
  P(std::u16string, EXIF_XPTitle, u"", pfExif)                                              \
  P(std::u16string, EXIF_XPComment, u"", pfExif)                                            \
  P(std::u16string, EXIF_XPAuthor, u"", pfExif)                                             \
  P(std::u16string, EXIF_XPKeywords, u"", pfExif)                                           \
  P(std::u16string, EXIF_XPSubject, u"", pfExif)                                            \
  P(int32_t, EXIF_ExposureMode, -1, pfExif)                                                 \
  P(int32_t, EXIF_WhiteBalance, -1, pfExif)                                                 \
  P(double, EXIF_DigitalZoomRatio, -1.0, pfExif)                                            \
  P(int32_t, EXIF_FocalLengthIn35mmFilm, -1, pfExif)                                        \
  P(int32_t, EXIF_SceneCaptureType, -1, pfExif)                                             \
  P(int32_t, EXIF_GainControl, -1, pfExif)                                                  \
  P(int32_t, EXIF_Contrast, -1, pfExif)                                                     \
  P(int32_t, EXIF_Saturation, -1, pfExif)                                                   \
  P(int32_t, EXIF_Sharpness, -1, pfExif)                                                    \
  P(int32_t, EXIF_SubjectDistanceRange, -1, pfExif)                                         \
  P(std::string, EXIF_ImageUniqueID, "", pfExif)                                            \
  G(std::string, EXIF_GPSVersionID, "", 0)                                                  \
  G(std::string, EXIF_GPSLatitudeRef, "", 1)                                                \
  G(double, EXIF_GPSLatitudeDegrees, 0.0, 2)                                                \
  G(double, EXIF_GPSLatitudeMinutes, 0.0, 2)                                                \
  G(double, EXIF_GPSLatitudeSeconds, 0.0, 2)                                                \
  G(std::string, EXIF_GPSLongitudeRef, "", 3)                                               \
  G(double, EXIF_GPSLongitudeDegrees, 0.0, 4)                                               \
  G(double, EXIF_GPSLongitudeMinutes, 0.0, 4)                                               \
  G(double, EXIF_GPSLongitudeSeconds, 0.0, 4)                                               \
  G(std::string, EXIF_GPSAltitudeRef, "", 5)                                                \
  G(double, EXIF_GPSAltitude, 0.0, 6)                                                       \
  G(double, EXIF_GPSTimeStampHour, 0.0, 7)                                                  \
  G(double, EXIF_GPSTimeStampMinute, 0.0, 7)                                                \
  G(double, EXIF_GPSTimeStampSecond, 0.0, 7)                                                \
  G(std::string, EXIF_GPSSatellites, "", 8)                                                 \
  G(std::string, EXIF_GPSStatus, "", 9)                                                     \
  G(std::string, EXIF_GPSMeasureMode, "", 10)                                               \
  G(double, EXIF_GPSDOP, 0.0, 11)                                                           \
  G(std::string, EXIF_GPSSpeedRef, "", 12)                                                  \
  G(double, EXIF_GPSSpeed, 0.0, 13)                                                         \
  G(std::string, EXIF_GPSTrackRef, "", 14)                                                  \
  G(double, EXIF_GPSTrack, 0.0, 15)                                                         \
  G(std::string, EXIF_GPSImgDirectionRef, "", 16)                                           \
  G(double, EXIF_GPSImgDirection, 0.0, 17)                                                  \
  G(std::string, EXIF_GPSMapDatum, "", 18)                                                  \
  G(std::string, EXIF_GPSDestLatitudeRef, "", 19)                                           \
  G(double, EXIF_GPSDestLatitudeDegrees, 0.0, 20)                                           \
  G(double, EXIF_GPSDestLatitudeMinutes, 0.0, 20)                                           \
  G(double, EXIF_GPSDestLatitudeSeconds, 0.0, 20)                                           \
  G(std::string, EXIF_GPSDestLongitudeRef, "", 21)                                          \
  G(double, EXIF_GPSDestLongitudeDegrees, 0.0, 22)                                          \
  G(double, EXIF_GPSDestLongitudeMinutes, 0.0, 22)                                          \
  G(double, EXIF_GPSDestLongitudeSeconds, 0.0, 22)                                          \
  G(std::string, EXIF_GPSDestBearingRef, "", 23)                                            \
  G(double, EXIF_GPSDestBearing, 0.0, 24)                                                   \
  G(std::string, EXIF_GPSDestDistanceRef, "", 25)                                           \
  G(double, EXIF_GPSDestDistance, 0.0, 26)                                                  \
  G(std::string, EXIF_GPSDateStamp, "", 29)                                                 \
  /* Animation and documents */                                                             \
  P(int32_t, AVI_FrameCount, 0, pfNone)                                                     \
  P(int32_t, AVI_FrameDelayTime, 0, pfNone)                                                 \
  P(int32_t, MEDIAFILE_FrameCount, 0, pfNoDefault)                                          \
  P(int32_t, MEDIAFILE_FrameDelayTime, 0, pfNoDefault)                                      \
  P(int32_t, PS_PaperWidth, 595, pfNone)                                                    \
  P(int32_t, PS_PaperHeight, 842, pfNone)                                                   \
  P(TIOPSCompression, PS_Compression, ioPS_G4FAX, pfCompression)                            \
  P(std::string, PS_Title, "No Title", pfNone)                                              \
  P(int32_t, PDF_PaperWidth, 595, pfNone)                                                   \
  P(int32_t, PDF_PaperHeight, 842, pfNone)                                                  \
  P(TIOPDFCompression, PDF_Compression, ioPDF_G4FAX, pfCompression)                         \
  P(std::string, PDF_Title, "", pfNone)                                                     \
  P(std::string, PDF_Author, "", pfNone)                                                    \
  P(std::string, PDF_Subject, "", pfNone)                                                   \
  P(std::string, PDF_Keywords, "", pfNone)                                                  \
  P(std::string, PDF_Creator, "", pfNone)                                                   \
  P(std::string, PDF_Producer, "", pfNone)                                                  \
  /* Camera raw */                                                                          \
  P(bool, RAW_HalfSize, false, pfNone)                                                      \
  P(double, RAW_Gamma, 0.6, pfNone)                                                         \
  P(double, RAW_Bright, 1.0, pfNone)                                                        \
  P(double, RAW_RedScale, 1.0, pfNone)                                                      \
  P(double, RAW_BlueScale, 1.0, pfNone)                                                     \
  P(bool, RAW_QuickInterpolate, true, pfNone)                                               \
  P(bool, RAW_UseAutoWB, false, pfNone)                                                     \
  P(bool, RAW_UseCameraWB, false, pfNone)                                                   \
  P(bool, RAW_FourColorRGB, false, pfNone)                                                  \
  P(std::string, RAW_Camera, "", pfNone)                                                    \
  P(bool, RAW_GetExifThumbnail, false, pfNone)                                              \
  P(bool, RAW_AutoAdjustColors, false, pfNone)                                              \
  P(std::string, RAW_ExtraParams, "", pfNone)                                               \
  /* Raw pixel dumps */                                                                     \
  P(TIOBMPRAWChannelOrder, BMPRAW_ChannelOrder, coRGB, pfNone)                              \
  P(TIOBMPRAWPlanes, BMPRAW_Planes, plInterleaved, pfNone)                                  \
  P(int32_t, BMPRAW_RowAlign, 8, pfNone)                                                    \
  P(int32_t, BMPRAW_HeaderSize, 0, pfNone)                                                  \
  P(TIOBMPRAWDataFormat, BMPRAW_DataFormat, dfBinary, pfNone)                               \
  /* PSD and HD Photo */                                                                    \
  P(bool, PSD_LoadLayers, false, pfNone)                                                    \
  P(bool, PSD_ReplaceLayers, true, pfNone)                                                  \
  P(bool, PSD_HasPremultipliedAlpha, false, pfNone)                                         \
  P(double, HDP_ImageQuality, 0.9, pfNone)                                                  \
  P(bool, HDP_Lossless, false, pfNone)                                                      \
  /* Last */                                                                                \
  P(std::string, XMP_Info, "", pfInfo)                                                      \
  P(bool, IsNativePixelFormat, false, pfNone)                                               \
  P(TPxColorManagement, ColorManagement, cmProcessDefault, pfNone)

// Other names of fields above: Y(type, name, field it names).
#define TW_IMAGE_PARAMS_ALIASES(Y)                \
  Y(int32_t, TIFF_ImageIndex, ImageIndex)         \
  Y(int32_t, DCX_ImageIndex, ImageIndex)          \
  Y(int32_t, GIF_ImageIndex, ImageIndex)          \
  Y(int32_t, ICO_ImageIndex, ImageIndex)          \
  Y(int32_t, CUR_ImageIndex, ImageIndex)          \
  Y(int32_t, TIFF_ImageCount, ImageCount)         \
  Y(int32_t, GIF_ImageCount, ImageCount)          \
  Y(int32_t, JPEG_OriginalWidth, OriginalWidth)   \
  Y(int32_t, JPEG_OriginalHeight, OriginalHeight)

namespace imageio {

// Describes the parameter record as data: one macro lists the fields, another their aliases, and
// each takes row macros as arguments, so the same list can expand into different code.
// TImageParamsField is the run-time form of an entry, with function pointers that hide the field's
// C++ type behind TParamValue. A caller finds a row by name or walks the whole table, then reads
// with GetValue and writes with SetValue or StoreValue, which pass the row's own Index along. The
// rows hold no record data, so one table serves every TImageParams. The forward declaration is
// enough because the record appears here only by reference.
class TImageParams;

// One row of the table: a scalar field, one element of an array field (named
// with its index appended, "EXIF_WhitePoint1"), or an alias.
struct TImageParamsField {
  // Made from the identifier in the field list, so renaming an entry there also changes the name
  // by which it is looked up. Array elements count from 0 with no separator:
  // EXIF_ReferenceBlackWhite has 6 elements and gives EXIF_ReferenceBlackWhite0 to
  // EXIF_ReferenceBlackWhite5. The row owns the string because such names are put together at run
  // time. Names must differ by more than letter case, since the lookup ignores case and returns
  // the first match, which would hide the later row.
  std::string Name;        // the property name, e.g. "JPEG_Quality"
  // Follows from the type in the field list, not from a separate entry, so changing a field's type
  // changes its Kind too. It carries what the variant alone cannot tell: TIFF_Compression and
  // TIFF_XPos both travel as int64_t, but the first is pkEnum and the second pkInteger. The two
  // text widths are distinct as well: EXIF_UserComment is pkWideText, EXIF_UserCommentCode pkText.
  // An alias has the Kind of its target.
  TParamKind Kind;
  // P and A rows carry the flags written in the list, and the other forms add or fix their own.
  // DpiX, an L entry, ends up with pfNoDefault and pfLinked; EXIF_FNumber, an X entry, with pfExif
  // and pfExifTagged; a G entry with pfExif alone. TIFF_ImageIndex, an alias of the linked
  // ImageIndex, has pfAlias and pfLinked, while JPEG_OriginalWidth has just pfAlias because its
  // target is a plain field. Code that must handle each stored field once can skip the rows with
  // pfAlias.
  uint32_t Flags;          // TParamFlag bits
  // Filled from X entries only, such as 0x829D for EXIF_FNumber. In other rows it is 0, which
  // means that no tag is recorded and not that the tag is number 0, so test pfExifTagged before
  // using it. That includes Exif fields listed with P, L or A, such as EXIF_ExposureMode, and the
  // GPS fields, whose tag numbers in the list do not reach the row.
  uint16_t ExifTag;        // pfExifTagged: the Exif tag number
  // Held in the same converted form that GetValue returns, so an enumeration's default is its
  // ordinal as int64_t and a flag's is a bool. Every element of an array field has the same one.
  // The value that stands for an absent Exif field differs from row to row: -1.0 for EXIF_FNumber,
  // -1000.0 for EXIF_BrightnessValue, 0 for EXIF_ExifImageWidth. A test for absence should
  // therefore compare with this member and not with one fixed number. Rows flagged pfNoDefault
  // have a value here too, such as 0 for Width.
  TParamValue Default;     // the default (pfExif: the value ResetEXIF leaves)
  // Counts from 0 and is handed to the row's functions on each call. The elements of one array
  // share the same three functions, so this number alone decides which element is reached: the row
  // EXIF_WhitePoint1 holds 1 and reads EXIF_WhitePoint(1). Scalar and alias rows hold -1, which
  // their functions ignore. Calling Get, Set or Store directly with another index would reach a
  // different element than Name says, which the three wrappers below rule out.
  int Index;               // element of an array field, -1 for a scalar
  // The value, read through the property (Index: the row's element).
  TParamValue (*Get)(const TImageParams& Params, int Index);
  // Writes through the property's setter (linked setters and the present-tag list follow).
  void (*Set)(TImageParams& Params, int Index, const TParamValue& Value);
  // Writes the field alone.
  void (*Store)(TImageParams& Params, int Index, const TParamValue& Value);

  // Returns the value in its variant form, held apart from the record, so later changes to the
  // record do not show in it. The alternative depends on the field: JPEG_Quality at its default
  // gives int64_t 80, JPEG_Progressive gives bool false, and J2000_Rate gives double 1.0. A scalar
  // row reads its member directly, while array and alias rows go through the record's accessor.
  // Passing the result to SetValue or StoreValue of the same row needs no conversion between
  // kinds, which suits copying from one record to another.
  TParamValue GetValue(const TImageParams& Params) const { return Get(Params, Index); }
  // The value is converted to the field's type before the setter sees it. Numbers convert among
  // themselves, so 2.9 given to JPEG_Quality arrives as 2. A value that cannot convert arrives as
  // the type's zero value, not as Default: the text "75" given to JPEG_Quality calls its setter
  // with 0, neither 75 nor 80. Text must therefore be parsed before it gets here. With linked rows
  // one call may change other fields too, so the order of several calls can matter.
  void SetValue(TImageParams& Params, const TParamValue& Value) const { Set(Params, Index, Value); }
  // Converts the value as SetValue does but, for scalar rows, assigns the member without calling
  // the setter. Linked fields are then not adjusted, and storing an X field such as EXIF_FNumber
  // leaves the present-tag list as it was, so a caller that restores a whole record has to bring
  // over that state itself. An alias writes its target: GIF_ImageIndex assigns fImageIndex. Array
  // rows are the exception, because their Store calls the same indexed setter as Set.
  void StoreValue(TImageParams& Params, const TParamValue& Value) const { Store(Params, Index, Value); }

  // True when at least one bit of the mask is set, not when all of them are. Has(pfExif |
  // pfExifTagged) is thus true for EXIF_Make, which has pfExif alone; to require both flags, call
  // it once for each. A mask of 0 gives false for every row.
  bool Has(uint32_t flag) const { return (Flags & flag) != 0; }
};

// Every row, fields in declaration order, then the aliases.
const std::vector<TImageParamsField>& ImageParamsFields();
// The row of a property name (ASCII letters compared without case); nullptr when none.
const TImageParamsField* FindImageParamsField(std::string_view Name);

}  // namespace imageio
