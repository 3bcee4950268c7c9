// The profile enumerations, stored in files by their value names, with one
// name table per enumeration and the lookups both ways.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace foundation {

// Pairs each enumeration with a constexpr array of its value names, so that a value can be stored
// as text and read back. No enumerator has an explicit number, so the position of a name in its
// array is the ordinal of the value, and both lists must be extended in the same order.
// EnumNameTable picks the array by type. EnumToName indexes it, while NameToEnum searches it
// through NameToOrdinal and casts the index it finds.
enum E_PicFormat : int32_t { FM_Original, FM_Bitmap, FM_Jpeg, FM_Gif, FM_Png, FM_Tiff, FM_Jpeg2000, FM_Pdf, FM_Photoshop, FM_Pcx, FM_Targa, FM_WebP };
enum E_Action : int32_t { AC_Copies, AC_Original, AC_Move, AC_Zip, AC_Pdf, AC_Facebook, AC_Collage };
enum E_Filtering : int32_t { FI_FastLinear, FI_Linear, FI_Lanczos, FI_Cubic };
enum E_ResUnit : int32_t { RU_Pixel, RU_Percent, RU_Inch, RU_Centimeter };
enum E_QualityType : int32_t { QT_Quality, QT_Size };
enum E_ResizeMode : int32_t { RM_Fit, RM_Stretch, RM_Center, RM_Crop, RM_SeamCarving };
enum E_ResizePolicy : int32_t { RP_Always, RP_OnlyEnlarge, RP_OnlyReduce };
enum E_PixelFormat : int32_t { PF_Auto, PF_1bit, PF_4bit, PF_8bit, PF_24bit, PF_32bit, PF_RGB, PF_YCbCr, PF_CMYK, PF_Grayscale, PF_CIELAB };
enum E_OverwriteBehavior : int32_t { OW_Prompt, OW_Overwrite, OW_Skip, OW_Rename };
enum E_UploadTarget : int32_t { UT_None, UT_Flickr, UT_ImageShack };
enum E_FlipImage : int32_t { Flip_None, Flip_Horizontal, Flip_Vertical, Flip_Both };
enum E_WmMode : int32_t { WM_Image, WM_Text };
enum E_WmResize : int32_t { WR_None, WR_Stretch, WR_Proportional };
// The ordinals do not run row by row: the bottom row comes before the centre one, and WP_Center
// (6) before WP_CenterLeft (7).
enum E_WmPosition : int32_t { WP_TopLeft, WP_TopCenter, WP_TopRight, WP_BottomLeft, WP_BottomCenter, WP_BottomRight, WP_Center, WP_CenterLeft, WP_CenterRight };

// Value names of an enumeration, in ordinal order.
template <class E>
struct EnumNames;

// The array takes its length from the names given, so a name left out at the end would make
// EnumToName answer an empty view for that value, and one left out in the middle would shift those
// after it.
#define TW_ENUM_NAMES(E, ...)                                                 \
  template <>                                                                 \
  struct EnumNames<E> {                                                       \
    static constexpr std::string_view names[] = {__VA_ARGS__};                \
  };

TW_ENUM_NAMES(E_PicFormat, "FM_Original", "FM_Bitmap", "FM_Jpeg", "FM_Gif", "FM_Png", "FM_Tiff", "FM_Jpeg2000", "FM_Pdf", "FM_Photoshop", "FM_Pcx", "FM_Targa", "FM_WebP")
TW_ENUM_NAMES(E_Action, "AC_Copies", "AC_Original", "AC_Move", "AC_Zip", "AC_Pdf", "AC_Facebook", "AC_Collage")
TW_ENUM_NAMES(E_Filtering, "FI_FastLinear", "FI_Linear", "FI_Lanczos", "FI_Cubic")
TW_ENUM_NAMES(E_ResUnit, "RU_Pixel", "RU_Percent", "RU_Inch", "RU_Centimeter")
TW_ENUM_NAMES(E_QualityType, "QT_Quality", "QT_Size")
TW_ENUM_NAMES(E_ResizeMode, "RM_Fit", "RM_Stretch", "RM_Center", "RM_Crop", "RM_SeamCarving")
TW_ENUM_NAMES(E_ResizePolicy, "RP_Always", "RP_OnlyEnlarge", "RP_OnlyReduce")
TW_ENUM_NAMES(E_PixelFormat, "PF_Auto", "PF_1bit", "PF_4bit", "PF_8bit", "PF_24bit", "PF_32bit", "PF_RGB", "PF_YCbCr", "PF_CMYK", "PF_Grayscale", "PF_CIELAB")
TW_ENUM_NAMES(E_OverwriteBehavior, "OW_Prompt", "OW_Overwrite", "OW_Skip", "OW_Rename")
TW_ENUM_NAMES(E_UploadTarget, "UT_None", "UT_Flickr", "UT_ImageShack")
TW_ENUM_NAMES(E_FlipImage, "Flip_None", "Flip_Horizontal", "Flip_Vertical", "Flip_Both")
TW_ENUM_NAMES(E_WmMode, "WM_Image", "WM_Text")
TW_ENUM_NAMES(E_WmResize, "WR_None", "WR_Stretch", "WR_Proportional")
TW_ENUM_NAMES(E_WmPosition, "WP_TopLeft", "WP_TopCenter", "WP_TopRight", "WP_BottomLeft", "WP_BottomCenter", "WP_BottomRight", "WP_Center", "WP_CenterLeft", "WP_CenterRight")
#undef TW_ENUM_NAMES

template <class E>
constexpr std::span<const std::string_view> EnumNameTable() {
  // The span refers to a static array, so it and the views in it stay valid for the whole run.
  return EnumNames<E>::names;
}

// The value's name, or an empty view for an ordinal outside the table.
template <class E>
constexpr std::string_view EnumToName(E value) {
  auto names = EnumNameTable<E>();
  // The cast turns a negative ordinal into a huge number, so one comparison covers both ends: with
  // the 12 names of E_PicFormat, -1 and 12 both give the empty view.
  return size_t(value) < names.size() ? names[size_t(value)] : std::string_view{};
}

// Ordinal of a name within a table (names compared without case), or nullopt.
std::optional<int32_t> NameToOrdinal(std::span<const std::string_view> names, std::string_view name);

template <class E>
std::optional<E> NameToEnum(std::string_view name) {
  // For E_PicFormat, "fm_png" gives ordinal 4 and so FM_Png; an unknown name stays nullopt and is
  // never cast.
  auto ordinal = NameToOrdinal(EnumNameTable<E>(), name);
  return ordinal ? std::optional<E>(E(*ordinal)) : std::nullopt;
}

}  // namespace foundation
