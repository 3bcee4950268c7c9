// The parameter record by key: the key table resolved against the record's
// field table once, then text formatting and parsing per kind of value.
#include "imageio/params/ImageParamsByName.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "imageio/formats/ImageIO.h"
#include "imageio/params/PxFloatText.h"
#include "platform/Utf8.h"

namespace imageio {

namespace {

// Every key in lookup order.
constexpr std::string_view kKeys[] = {
    "FILENAME", "FILETYPESTR", "FILETYPE", "BITSPERSAMPLE", "SAMPLESPERPIXEL", "WIDTH", "HEIGHT", "DPIX", "DPIY",
    "COLORMAPITEM", "COLORMAPCOUNT", "ISNATIVEPIXELFORMAT", "ENABLEADJUSTORIENTATION", "ABORTING",
    "TIFF_COMPRESSION", "TIFF_IMAGEINDEX", "TIFF_SUBINDEX", "TIFF_IMAGECOUNT", "TIFF_JPEGQUALITY",
    "TIFF_ZIPCOMPRESSION", "TIFF_PHOTOMETINTEPRET", "TIFF_PLANARCONF", "TIFF_XPOS", "TIFF_YPOS", "TIFF_GETTILE",
    "TIFF_DOCUMENTNAME", "TIFF_IMAGEDESCRIPTION", "TIFF_PAGENAME", "TIFF_PAGENUMBER", "TIFF_PAGECOUNT",
    "TIFF_JPEGCOLORSPACE", "TIFF_FILLORDER", "TIFF_ORIENTATION", "TIFF_ENABLEADJUSTORIENTATION", "TIFF_BYTEORDER",
    "DCX_IMAGEINDEX", "AVI_FRAMECOUNT", "AVI_FRAMEDELAYTIME", "GIF_VERSION", "GIF_IMAGEINDEX", "GIF_IMAGECOUNT",
    "GIF_XPOS", "GIF_YPOS", "GIF_DELAYTIME", "GIF_TRANSPARENT", "GIF_TRANSPCOLOR", "GIF_INTERLACED",
    "GIF_WINWIDTH", "GIF_WINHEIGHT", "GIF_BACKGROUND", "GIF_RATIO", "JPEG_COLORSPACE", "JPEG_QUALITY",
    "JPEG_DCTMETHOD", "JPEG_OPTIMALHUFFMAN", "JPEG_SMOOTH", "JPEG_PROGRESSIVE", "JPEG_SCALE_USED", "JPEG_SCALE",
    "JPEG_ENABLEADJUSTORIENTATION", "JPEG_GETEXIFTHUMBNAIL", "JPEG_WARNINGTOT", "JPEG_WARNINGCODE",
    "JPEG_ORIGINALWIDTH", "JPEG_ORIGINALHEIGHT", "ORIGINALWIDTH", "ORIGINALHEIGHT", "JPEG_CROMASUBSAMPLING",
    "PCX_VERSION", "PCX_COMPRESSION", "BMP_VERSION", "BMP_COMPRESSION", "BMP_HANDLETRANSPARENCY",
    "BMPRAW_CHANNELORDER", "BMPRAW_PLANES", "BMPRAW_ROWALIGN", "BMPRAW_HEADERSIZE", "BMPRAW_DATAFORMAT",
    "ICO_IMAGEINDEX", "ICO_BACKGROUND", "CUR_IMAGEINDEX", "CUR_XHOTSPOT", "CUR_YHOTSPOT", "CUR_BACKGROUND",
    "PNG_INTERLACED", "PNG_BACKGROUND", "PNG_FILTER", "PNG_COMPRESSION", "PSD_LOADLAYERS", "PSD_REPLACELAYERS",
    "PSD_HASPREMULTIPLIEDALPHA", "HDP_IMAGEQUALITY", "HDP_LOSSLESS", "TGA_XPOS", "TGA_YPOS", "TGA_COMPRESSED",
    "TGA_DESCRIPTOR", "TGA_AUTHOR", "TGA_DATE", "TGA_IMAGENAME", "TGA_BACKGROUND", "TGA_ASPECTRATIO", "TGA_GAMMA",
    "TGA_GRAYLEVEL", "J2000_COLORSPACE", "J2000_RATE", "J2000_SCALABLEBY", "PS_PAPERWIDTH", "PS_PAPERHEIGHT",
    "PS_COMPRESSION", "PS_TITLE", "PDF_PAPERWIDTH", "PDF_PAPERHEIGHT", "PDF_COMPRESSION", "PDF_TITLE",
    "PDF_AUTHOR", "PDF_SUBJECT", "PDF_KEYWORDS", "PDF_CREATOR", "PDF_PRODUCER", "EXIF_HASEXIF",
    "EXIF_IMAGEDESCRIPTION", "EXIF_MAKE", "EXIF_MODEL", "EXIF_ORIENTATION", "EXIF_XRESOLUTION",
    "EXIF_YRESOLUTION", "EXIF_RESOLUTIONUNIT", "EXIF_SOFTWARE", "EXIF_DATETIME", "EXIF_COPYRIGHT",
    "EXIF_EXPOSURETIME", "EXIF_FNUMBER", "EXIF_EXPOSUREPROGRAM", "EXIF_EXIFVERSION", "EXIF_DATETIMEORIGINAL",
    "EXIF_DATETIMEDIGITIZED", "EXIF_COMPRESSEDBITSPERPIXEL", "EXIF_SHUTTERSPEEDVALUE", "EXIF_APERTUREVALUE",
    "EXIF_BRIGHTNESSVALUE", "EXIF_EXPOSUREBIASVALUE", "EXIF_MAXAPERTUREVALUE", "EXIF_SUBJECTDISTANCE",
    "EXIF_METERINGMODE", "EXIF_LIGHTSOURCE", "EXIF_FLASH", "EXIF_FOCALLENGTH", "EXIF_SUBSECTIME",
    "EXIF_SUBSECTIMEORIGINAL", "EXIF_SUBSECTIMEDIGITIZED", "EXIF_FLASHPIXVERSION", "EXIF_COLORSPACE",
    "EXIF_EXIFIMAGEWIDTH", "EXIF_EXIFIMAGEHEIGHT", "EXIF_RELATEDSOUNDFILE", "EXIF_FOCALPLANEXRESOLUTION",
    "EXIF_FOCALPLANEYRESOLUTION", "EXIF_FOCALPLANERESOLUTIONUNIT", "EXIF_EXPOSUREINDEX", "EXIF_SENSINGMETHOD",
    "EXIF_FILESOURCE", "EXIF_SCENETYPE", "EXIF_USERCOMMENT", "EXIF_USERCOMMENTCODE", "EXIF_EXPOSUREMODE",
    "EXIF_WHITEBALANCE", "EXIF_DIGITALZOOMRATIO", "EXIF_FOCALLENGTHIN35MMFILM", "EXIF_SCENECAPTURETYPE",
    "EXIF_GAINCONTROL", "EXIF_CONTRAST", "EXIF_SATURATION", "EXIF_SHARPNESS", "EXIF_SUBJECTDISTANCERANGE",
    "EXIF_IMAGEUNIQUEID", "EXIF_ARTIST", "EXIF_ISOSPEEDRATINGS0", "EXIF_ISOSPEEDRATINGS1", "EXIF_XPRATING",
    "EXIF_XPTITLE", "EXIF_XPCOMMENT", "EXIF_XPAUTHOR", "EXIF_XPKEYWORDS", "EXIF_XPSUBJECT", "EXIF_WHITEPOINT0",
    "EXIF_WHITEPOINT1", "EXIF_YCBCRCOEFFICIENTS0", "EXIF_YCBCRCOEFFICIENTS1", "EXIF_YCBCRCOEFFICIENTS2",
    "EXIF_YCBCRPOSITIONING", "EXIF_GPSVERSIONID", "EXIF_GPSLATITUDEREF", "EXIF_GPSLATITUDEDEGREES",
    "EXIF_GPSLATITUDEMINUTES", "EXIF_GPSLATITUDESECONDS", "EXIF_GPSLONGITUDEREF", "EXIF_GPSLONGITUDEDEGREES",
    "EXIF_GPSLONGITUDEMINUTES", "EXIF_GPSLONGITUDESECONDS", "EXIF_GPSALTITUDEREF", "EXIF_GPSALTITUDE",
    "EXIF_GPSTIMESTAMPHOUR", "EXIF_GPSTIMESTAMPMINUTE", "EXIF_GPSTIMESTAMPSECOND", "EXIF_GPSSATELLITES",
    "EXIF_GPSSTATUS", "EXIF_GPSMEASUREMODE", "EXIF_GPSDOP", "EXIF_GPSSPEEDREF", "EXIF_GPSSPEED",
    "EXIF_GPSTRACKREF", "EXIF_GPSTRACK", "EXIF_GPSIMGDIRECTIONREF", "EXIF_GPSIMGDIRECTION", "EXIF_GPSMAPDATUM",
    "EXIF_GPSDESTLATITUDEREF", "EXIF_GPSDESTLATITUDEDEGREES", "EXIF_GPSDESTLATITUDEMINUTES",
    "EXIF_GPSDESTLATITUDESECONDS", "EXIF_GPSDESTLONGITUDEREF", "EXIF_GPSDESTLONGITUDEDEGREES",
    "EXIF_GPSDESTLONGITUDEMINUTES", "EXIF_GPSDESTLONGITUDESECONDS", "EXIF_GPSDESTBEARINGREF",
    "EXIF_GPSDESTBEARING", "EXIF_GPSDESTDISTANCEREF", "EXIF_GPSDESTDISTANCE", "EXIF_GPSDATESTAMP",
    "RAW_HALFSIZE", "RAW_GAMMA", "RAW_BRIGHT", "RAW_REDSCALE", "RAW_BLUESCALE", "RAW_QUICKINTERPOLATE",
    "RAW_USEAUTOWB", "RAW_USECAMERAWB", "RAW_FOURCOLORRGB", "RAW_CAMERA", "RAW_GETEXIFTHUMBNAIL",
    "RAW_AUTOADJUSTCOLORS", "RAW_EXTRAPARAMS", "MEDIAFILE_FRAMECOUNT", "MEDIAFILE_FRAMEDELAYTIME", "IMAGEINDEX",
    "IMAGECOUNT", "GETTHUMBNAIL", "ISRESOURCE", "XMP_INFO"};
// Adding or removing a key means changing this count as well. KeyTable keeps the order of the
// array, so ImageParamsKeys lists the keys in the same sequence.
static_assert(std::size(kKeys) == 249);

// NaN marks a rule that names no default of its own. Zero could not serve, because 0 is a real
// default: the rule for EXIF_EXPOSURETIME sets 0.0 explicitly, and BadDefaultOf must tell that
// apart from a rule that is silent.
constexpr double kNoDefault = std::numeric_limits<double>::quiet_NaN();

// Keys that differ from the plain rule (the property name in upper case,
// writable, a bad number stores 0 or an Exif field's absent marker).
struct TKeyRule {
  // Must be spelled as in kKeys, in upper case, because RuleOf compares exactly. A misspelt rule
  // would match nothing and the key would quietly follow the plain rule.
  std::string_view Key;
  // Empty means the key itself is looked up in the field table. It is filled only where the key
  // and the property differ by more than letter case, as with GIF_TRANSPARENT and
  // GIF_FlagTranspColor.
  std::string_view Field;  // the property it names when that is not the key itself
  // SetProperty drops a write to such a key without any error, while GetProperty still reads it.
  bool ReadOnly = false;
  double BadDefault = kNoDefault;
};
// A key without an entry here is writable and takes its bad-number default from its field. The
// entries may stand in any sequence, since RuleOf scans the whole array and each key appears once.
constexpr TKeyRule kKeyRules[] = {
    {"FILENAME", "", true}, {"FILETYPE", "", true}, {"FILETYPESTR", "", true}, {"COLORMAPCOUNT", "", true},
    {"TIFF_IMAGECOUNT", "", true}, {"GIF_IMAGECOUNT", "", true}, {"PSD_HASPREMULTIPLIEDALPHA", "", true},
    {"TIFF_PHOTOMETINTEPRET", "TIFF_PhotometInterpret"}, {"GIF_TRANSPARENT", "GIF_FlagTranspColor"},
    {"EXIF_HASEXIF", "EXIF_HasEXIFData"}, {"DPIX", "", false, 1}, {"DPIY", "", false, 1},
    {"WIDTH", "", false, 1}, {"HEIGHT", "", false, 1}, {"BITSPERSAMPLE", "", false, 8},
    {"SAMPLESPERPIXEL", "", false, 8}, {"BMPRAW_ROWALIGN", "", false, 8}, {"TIFF_FILLORDER", "", false, 1},
    {"TIFF_BYTEORDER", "", false, 1}, {"JPEG_CROMASUBSAMPLING", "", false, 1}, {"PNG_COMPRESSION", "", false, 1},
    {"TIFF_ORIENTATION", "", false, 1}, {"TIFF_GETTILE", "", false, -1}, {"PS_PAPERWIDTH", "", false, 595},
    {"PDF_PAPERWIDTH", "", false, 595}, {"PS_PAPERHEIGHT", "", false, 842}, {"PDF_PAPERHEIGHT", "", false, 842},
    {"HDP_IMAGEQUALITY", "", false, 0.9}, {"EXIF_EXPOSURETIME", "", false, 0.0},
    {"EXIF_EXPOSUREMODE", "", false, -1}, {"EXIF_WHITEBALANCE", "", false, -1},
    {"EXIF_FOCALLENGTHIN35MMFILM", "", false, -1}, {"EXIF_SCENECAPTURETYPE", "", false, -1},
    {"EXIF_GAINCONTROL", "", false, -1}, {"EXIF_CONTRAST", "", false, -1}, {"EXIF_SATURATION", "", false, -1},
    {"EXIF_SHARPNESS", "", false, -1}, {"EXIF_SUBJECTDISTANCERANGE", "", false, -1},
    {"EXIF_XPRATING", "", false, -1}, {"EXIF_DIGITALZOOMRATIO", "", false, -1}};

// Doubles as a prefix: FindKey accepts this text followed by a number, so COLORMAPITEM12 addresses
// palette entry 12.
constexpr std::string_view kColorMapItemKey = "COLORMAPITEM";

// Keys served by the record itself rather than by a field.
enum class TSpecial : uint8_t { None, FileTypeStr, ColorMapItem, ColorMapCount, Aborting };

// The names of each enumeration's values in ordinal order: a value is set by its
// number or by its name. The table is checked against the enumerators below.
struct TEnumNames {
  std::span<const std::string_view> Names;
};
// Each use creates a name array, a length check and a NamesOf overload picked by the enumeration
// type. The check compares only the number of names with the ordinal of the last enumerator, so
// two swapped or misspelt names would still compile; their order has to be kept in step with the
// enumeration by hand.
#define TW_ENUM_NAMES(Type, Last, ...)                                      \
  constexpr std::string_view kNamesOf##Type[] = {__VA_ARGS__};               \
  static_assert(std::size(kNamesOf##Type) == size_t(Last) + 1, #Type);       \
  constexpr TEnumNames NamesOf(Type) { return {kNamesOf##Type}; }
// A name's position is the number that gets stored. Here ioTIFF_LZW is the sixth name, so both "5"
// and "ioTIFF_LZW" set ordinal 5, and with twelve names the highest accepted number is 11.
TW_ENUM_NAMES(TIOTIFFCompression, ioTIFF_UNKNOWN, "ioTIFF_UNCOMPRESSED", "ioTIFF_CCITT1D", "ioTIFF_G3FAX1D", "ioTIFF_G3FAX2D", "ioTIFF_G4FAX", "ioTIFF_LZW", "ioTIFF_OLDJPEG", "ioTIFF_JPEG", "ioTIFF_PACKBITS", "ioTIFF_ZIP", "ioTIFF_DEFLATE", "ioTIFF_UNKNOWN")
TW_ENUM_NAMES(TIOTIFFPhotometInterpret, ioTIFF_CIELAB, "ioTIFF_WHITEISZERO", "ioTIFF_BLACKISZERO", "ioTIFF_RGB", "ioTIFF_RGBPALETTE", "ioTIFF_TRANSPMASK", "ioTIFF_CMYK", "ioTIFF_YCBCR", "ioTIFF_CIELAB")
TW_ENUM_NAMES(TIOJPEGColorspace, ioJPEG_YCbCrK, "ioJPEG_RGB", "ioJPEG_GRAYLEV", "ioJPEG_YCbCr", "ioJPEG_CMYK", "ioJPEG_YCbCrK")
TW_ENUM_NAMES(TIOByteOrder, ioLittleEndian, "ioBigEndian", "ioLittleEndian")
TW_ENUM_NAMES(TPxGIFAction, ioGIF_RestorePrev, "ioGIF_None", "ioGIF_DontRemove", "ioGIF_DrawBackground", "ioGIF_RestorePrev")
TW_ENUM_NAMES(TIOJPEGDctMethod, ioJPEG_FLOAT, "ioJPEG_ISLOW", "ioJPEG_IFAST", "ioJPEG_FLOAT")
TW_ENUM_NAMES(TIOJPEGCromaSubsampling, ioJPEG_444, "ioJPEG_411", "ioJPEG_422", "ioJPEG_420", "ioJPEG_444")
TW_ENUM_NAMES(TIOJPEGScale, ioJPEG_EIGHTH, "ioJPEG_AUTOCALC", "ioJPEG_FULLSIZE", "ioJPEG_HALF", "ioJPEG_QUARTER", "ioJPEG_EIGHTH")
TW_ENUM_NAMES(TIOJ2000ColorSpace, ioJ2000_YCbCr, "ioJ2000_GRAYLEV", "ioJ2000_RGB", "ioJ2000_YCbCr")
TW_ENUM_NAMES(TIOJ2000ScalableBy, ioJ2000_Resolution, "ioJ2000_Rate", "ioJ2000_Resolution")
TW_ENUM_NAMES(TIOPCXCompression, ioPCX_RLE, "ioPCX_UNCOMPRESSED", "ioPCX_RLE")
TW_ENUM_NAMES(TIOBMPVersion, ioBMP_BMOS2V2, "ioBMP_BM", "ioBMP_BM3", "ioBMP_BMOS2V1", "ioBMP_BMOS2V2")
TW_ENUM_NAMES(TIOBMPCompression, ioBMP_RLE, "ioBMP_UNCOMPRESSED", "ioBMP_RLE")
TW_ENUM_NAMES(TIOPNGFilter, ioPNG_FILTER_ALL, "ioPNG_FILTER_NONE", "ioPNG_FILTER_SUB", "ioPNG_FILTER_PAETH", "ioPNG_FILTER_UP", "ioPNG_FILTER_AVG", "ioPNG_FILTER_ALL")
TW_ENUM_NAMES(TIOPSCompression, ioPS_JPEG, "ioPS_RLE", "ioPS_G4FAX", "ioPS_G3FAX2D", "ioPS_JPEG")
TW_ENUM_NAMES(TIOPDFCompression, ioPDF_LZW, "ioPDF_UNCOMPRESSED", "ioPDF_RLE", "ioPDF_G4FAX", "ioPDF_G3FAX2D", "ioPDF_JPEG", "ioPDF_LZW")
TW_ENUM_NAMES(TIOBMPRAWChannelOrder, coBGR, "coRGB", "coBGR")
TW_ENUM_NAMES(TIOBMPRAWPlanes, plPlanar, "plInterleaved", "plPlanar")
TW_ENUM_NAMES(TIOBMPRAWDataFormat, dfTextHex, "dfBinary", "dfTextDecimal", "dfTextHex")
TW_ENUM_NAMES(TPxColorManagement, cmOff, "cmProcessDefault", "cmOn", "cmOff")
#undef TW_ENUM_NAMES

// The range of whole numbers a field holds, and the names of an enumeration's values.
struct TIntRange {
  // A field that is not an enumeration keeps these 32-bit limits although texts are parsed as
  // 64-bit numbers. A text such as 3000000000 therefore parses, but fails the range test in
  // ParseFieldValue and stores the default.
  int64_t Low = INT32_MIN;
  int64_t High = INT32_MAX;
  // Empty for a field that is not an enumeration, which makes EnumOrdinal find nothing for it.
  std::span<const std::string_view> Names;
};

template <class T>
constexpr TIntRange RangeOf() {
  // The value T{} serves only to select the NamesOf overload. An enumeration used by a field row
  // without a name table above fails to compile here, so a new enumeration type needs its table
  // first.
  if constexpr (std::is_enum_v<T>) return {0, int64_t(NamesOf(T{}).Names.size()) - 1, NamesOf(T{}).Names};
  else return {};
}

// The range of the field of that property name (enumerations: their ordinals).
TIntRange FieldRange(std::string_view Name) {
// The property name is compared exactly, including letter case. Resolve therefore passes the Name
// of the field it found and not the upper-case key.
#define TW_RANGE_ROW(Type, Field, Default, Flags) \
  if (Name == #Field) return RangeOf<Type>();
// The field list calls five macros, one for each form of row. The rows passed to the skip macros
// expand to nothing, so their fields fall through to the full 32-bit range at the end.
#define TW_RANGE_SKIP4(A, B, C, D)
#define TW_RANGE_SKIP5(A, B, C, D, E)
  TW_IMAGE_PARAMS_FIELDS(TW_RANGE_ROW, TW_RANGE_ROW, TW_RANGE_SKIP4, TW_RANGE_SKIP5, TW_RANGE_SKIP4)
#undef TW_RANGE_ROW
#undef TW_RANGE_SKIP4
#undef TW_RANGE_SKIP5
  return {};
}

// One key resolved against the field table.
struct TResolvedKey {
  // The public part of the entry: the key, the kind of value and the read-only flag. Its Kind
  // selects the branch in FieldText and ParseFieldValue.
  TImageParamsKey Info;
  TSpecial Special = TSpecial::None;
  // Null exactly when Special is not None; Resolve throws if an ordinary key has no field.
  const TImageParamsField* Field = nullptr;
  // Kept as a double for whole-number fields too; ParseFieldValue converts it to an integer when
  // it stores it.
  double BadDefault = 0.0;
  // Filled only for keys with a field. ParseFieldValue tests it for the integer and enumeration
  // kinds.
  TIntRange Range;
};

const TKeyRule* RuleOf(std::string_view Key) {
  for (const TKeyRule& rule : kKeyRules)
    if (rule.Key == Key) return &rule;
  return nullptr;
}

// Expects an exact upper-case key from kKeys. A palette key with an index after it is not
// recognised here; FindKey strips the index before it looks for the ColorMapItem entry.
TSpecial SpecialOf(std::string_view Key) {
  if (Key == "FILETYPESTR") return TSpecial::FileTypeStr;
  if (Key == kColorMapItemKey) return TSpecial::ColorMapItem;
  if (Key == "COLORMAPCOUNT") return TSpecial::ColorMapCount;
  if (Key == "ABORTING") return TSpecial::Aborting;
  return TSpecial::None;
}

// A special key has no field to take a kind from, so the kind is given here. The default branch
// covers ColorMapCount, and also None, which Resolve does not pass.
TParamKind SpecialKind(TSpecial Special) {
  switch (Special) {
    case TSpecial::FileTypeStr: return pkText;
    case TSpecial::ColorMapItem: return pkColor;
    case TSpecial::Aborting: return pkBoolean;
    default: return pkInteger;
  }
}

// The default a bad number stores: the key's own, an Exif field's absent marker, or 0.
double BadDefaultOf(const TKeyRule* Rule, const TImageParamsField* Field) {
  // The rule wins over the field's own default, even for an Exif field. The NaN test is needed
  // because a rule may exist only to rename a key or make it read-only.
  if (Rule != nullptr && !std::isnan(Rule->BadDefault)) return Rule->BadDefault;
  if (Field == nullptr || !Field->Has(pfExifTagged)) return 0.0;
  // The default is a variant, and only its two numeric alternatives can act as a bad-number
  // default. A text, date or other default ends in 0, which is not used when such a kind is
  // parsed.
  if (const auto* i = std::get_if<int64_t>(&Field->Default)) return double(*i);
  if (const auto* d = std::get_if<double>(&Field->Default)) return *d;
  return 0.0;
}

// Builds one table entry in a fixed order: the rule and the special kind first, then the field,
// then the kind and default, which both depend on whether a field was found.
TResolvedKey Resolve(std::string_view Key) {
  const TKeyRule* rule = RuleOf(Key);
  TResolvedKey r;
  r.Special = SpecialOf(Key);
  if (r.Special == TSpecial::None) {
    const std::string_view name = rule != nullptr && !rule->Field.empty() ? rule->Field : Key;
    r.Field = FindImageParamsField(name);
    // A mismatch between the key table and the field table is a programming error. It surfaces at
    // the first use of any function that needs KeyTable, not only when the faulty key is asked
    // for.
    if (r.Field == nullptr) throw std::logic_error("parameter key without a field: " + std::string(Key));
    r.Range = FieldRange(r.Field->Name);
  }
  r.Info = {Key, r.Field != nullptr ? r.Field->Kind : SpecialKind(r.Special), rule != nullptr && rule->ReadOnly};
  r.BadDefault = BadDefaultOf(rule, r.Field);
  return r;
}

// Two parallel vectors with the same order. Infos repeats the public part of each entry so that
// ImageParamsKeys can hand out a contiguous span without exposing the resolved data.
struct TKeyTable {
  std::vector<TResolvedKey> Keys;
  std::vector<TImageParamsKey> Infos;
};

const TKeyTable& KeyTable() {
  // Built on the first call and constant afterwards; the language makes this initialisation run
  // once even when several threads arrive together. If Resolve throws, the table counts as not
  // built and the next call tries again. The spans and pointers handed out stay valid because the
  // vectors are not changed after this.
  static const TKeyTable table = [] {
    TKeyTable t;
    for (std::string_view key : kKeys) {
      t.Keys.push_back(Resolve(key));
      t.Infos.push_back(t.Keys.back().Info);
    }
    return t;
  }();
  return table;
}

// ---- text helpers -------------------------------------------------------------

bool IsControl(char16_t c) { return c < 32 || c == 127; }

// SetProperty applies this to each value before parsing, so a tab or line break inside a text
// value is lost, and "1\t2" reaches the number parser as "12".
std::u16string WithoutControls(std::u16string_view Text) {
  std::u16string out;
  for (char16_t c : Text)
    if (!IsControl(c)) out.push_back(c);
  return out;
}

// The key with control characters dropped and ASCII letters in upper case;
// characters outside ASCII make it match no key.
std::string NormalisedKey(std::u16string_view Prop) {
  std::string key;
  for (char16_t c : Prop) {
    if (IsControl(c)) continue;
    // The empty result equals no entry of kKeys, so GetProperty answers with the invalid-property
    // text and SetProperty does nothing.
    if (c > 0x7F) return {};
    key.push_back(c >= u'a' && c <= u'z' ? char(c - u'a' + u'A') : char(c));
  }
  return key;
}

// Widens unit by unit, so it is correct only for ASCII input. Text that may hold other characters
// goes through Utf8ToUtf16Text.
std::u16string Ascii16(std::string_view Text) { return std::u16string(Text.begin(), Text.end()); }

// The text as ASCII with blanks around it removed; nullopt when it holds anything else.
std::optional<std::string> TrimmedAscii(std::u16string_view Text) {
  // Only the space character is trimmed. Text made of spaces alone gives an empty string and not
  // nullopt, so callers that need content have to test for both, as ParseDecimal does.
  std::string s;
  for (char16_t c : Text) {
    if (c > 0x7F) return std::nullopt;
    s.push_back(char(c));
  }
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A whole decimal number, an optional sign in front; nullopt otherwise.
std::optional<int64_t> ParseDecimal(std::u16string_view Text) {
  const std::optional<std::string> s = TrimmedAscii(Text);
  if (!s || s->empty()) return std::nullopt;
  std::string_view digits = *s;
  // from_chars accepts a leading minus but not a leading plus, so the plus is taken off first.
  if (digits.front() == '+') digits.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end test rejects trailing characters, such as "12px" or "1.5". A number too large for 64
  // bits is reported through the error code and also gives nullopt.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The ordinal of the enumeration value named by Text (blanks around it allowed, letters in
// any case); nullopt when no value has that name.
std::optional<int64_t> EnumOrdinal(std::span<const std::string_view> Names, std::u16string_view Text) {
  // Names in the tables are ASCII, so text with any other character cannot match. Case is folded
  // on both sides, which lets "iotiff_lzw" find ioTIFF_LZW.
  const std::optional<std::string> s = TrimmedAscii(Text);
  if (!s) return std::nullopt;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < Names.size(); ++i)
    if (std::ranges::equal(Names[i], *s, {}, lower, lower)) return int64_t(i);
  return std::nullopt;
}

std::u16string FloatText(double Value) {
  char buffer[64];
  // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3. The output
  // does not depend on the locale, so the decimal separator is a point, and 64 characters are
  // ample for this precision.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, 15);
  return Ascii16(std::string_view(buffer, size_t(result.ptr - buffer)));
}

std::u16string ColorText(const raster::TRGB& c) {
  return Ascii16(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
}

// Up to three comma-separated parts; each is a decimal kept modulo 256, 0 when
// it is not a number or missing.
raster::TRGB ParseColor(std::u16string_view Text) {
  uint8_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const size_t comma = Text.find(u',');
    const std::optional<int64_t> v = ParseDecimal(Text.substr(0, comma));
    // The conversion to unsigned makes the modulo well defined for negative numbers. For example
    // "300,-1,x" gives the parts 44, 255 and 0.
    parts[i] = v ? uint8_t(uint64_t(*v) & 0xFF) : 0;
    // Without a further comma the remaining parts keep their initial 0, so "10,20" has a third
    // part of 0. A fourth part is ignored because the loop ends after three.
    if (comma == std::u16string_view::npos) break;
    Text.remove_prefix(comma + 1);
  }
  // The parts are passed last to first, so the member order of TRGB matters here: ColorText writes
  // r, g, b, and a text it wrote has to read back as the same colour.
  return raster::TRGB{parts[2], parts[1], parts[0]};
}

// Anything but the three accepted words, in any letter case, counts as false, including an empty
// text. Blanks are not trimmed, so " 1" is false. A character outside ASCII becomes a question
// mark so that narrowing cannot turn it into a matching letter.
bool ParseFlag(std::u16string_view Text) {
  std::string s;
  for (char16_t c : Text) s.push_back(c >= u'a' && c <= u'z' ? char(c - u'a' + u'A') : c > 0x7F ? '?' : char(c));
  return s == "1" || s == "TRUE" || s == "T";
}

// Dates as day counts from 1899-12-30, written "yyyy-mm-dd" for the years 1 to 9999.
constexpr std::chrono::sys_days kDateEpoch = std::chrono::year{1899} / std::chrono::December / 30;
// Both limits are counts from kDateEpoch and must change with it. They keep the year at four
// digits, the only width ParseDate reads.
constexpr double kFirstDay = -693593.0;  // 0001-01-01
constexpr double kLastDay = 2958465.0;   // 9999-12-31

std::u16string DateText(const TPxDateTime& Date) {
  using namespace std::chrono;
  // The clamp comes before the conversion to a whole number because converting a double outside
  // the integer range is undefined. Infinity and NaN become day 0, written 1899-12-30. The time of
  // day is cut off towards zero, so 2.75 gives day 2, which is 1900-01-01.
  const double days = std::isfinite(Date.Value) ? std::clamp(std::trunc(Date.Value), kFirstDay, kLastDay) : 0.0;
  const year_month_day ymd{kDateEpoch + std::chrono::days(int64_t(days))};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()));
  return Ascii16(buffer);
}

std::optional<TPxDateTime> ParseDate(std::u16string_view Text) {
  using namespace std::chrono;
  const std::optional<std::string> s = TrimmedAscii(Text);
  // The length and both dashes are checked first, so the fixed offsets below stay inside the
  // string.
  if (!s || s->size() != 10 || (*s)[4] != '-' || (*s)[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    const char* first = s->data() + starts[i];
    const auto [end, error] = std::from_chars(first, first + lengths[i], parts[i]);
    // Each part must use up its full width, which rejects a text such as "2024-1 -05".
    if (error != std::errc() || end != first + lengths[i]) return std::nullopt;
  }
  const year_month_day ymd{year{parts[0]}, month(unsigned(parts[1])), day(unsigned(parts[2]))};
  // The calendar check refuses days that do not exist, such as 2023-02-29. The year needs its own
  // test because the calendar type accepts year 0 and negative years.
  if (!ymd.ok() || parts[0] < 1) return std::nullopt;
  // Counts whole days from the epoch, so 1900-01-01 gives 2.0 and DateText turns it back into the
  // same text.
  return TPxDateTime{double((sys_days(ymd) - kDateEpoch).count())};
}

// ---- by key ---------------------------------------------------------------------

// The resolved key and, for a palette entry, its index (0 when the rest of the
// key is not a number; -1 when it is out of the int range).
const TResolvedKey* FindKey(const std::string& Key, int64_t& Index) {
  const TKeyTable& table = KeyTable();
  // Palette keys are handled before the exact search because a key with an index attached equals
  // no entry of the table. The index is not checked against the palette here; SpecialText and
  // SetSpecial do that.
  if (Key.starts_with(kColorMapItemKey)) {
    const std::optional<int64_t> n = ParseDecimal(Ascii16(std::string_view(Key).substr(kColorMapItemKey.size())));
    Index = n ? *n : 0;
    for (const TResolvedKey& k : table.Keys)
      if (k.Special == TSpecial::ColorMapItem) return &k;
  }
  for (const TResolvedKey& k : table.Keys)
    if (k.Info.Key == Key) return &k;
  return nullptr;
}

// Null when the record has no owner or its owner is not a TImageIO. Callers must test for this:
// reading ABORTING then gives "0" and writing it has no effect.
TImageIO* OwningIO(const TImageParams& Params) { return dynamic_cast<TImageIO*>(Params.ImageIO()); }

std::u16string FieldText(const TResolvedKey& Key, const TImageParams& Params) {
  // The alternative held by the variant must agree with the kind of the key, otherwise std::get
  // throws. Enumerations travel as int64_t like integers, which is why the two kinds share a
  // branch and an enumeration is written as its number, not its name.
  const TParamValue v = Key.Field->GetValue(Params);
  switch (Key.Info.Kind) {
    case pkInteger:
    case pkEnum: return Ascii16(std::to_string(std::get<int64_t>(v)));
    case pkBoolean: return std::get<bool>(v) ? u"1" : u"0";
    case pkColor: return ColorText(std::get<raster::TRGB>(v));
    case pkFloat: return FloatText(std::get<double>(v));
    case pkDate: return DateText(std::get<TPxDateTime>(v));
    case pkText: return Utf8ToUtf16Text(std::get<std::string>(v));
    case pkWideText: return std::get<std::u16string>(v);
  }
  return {};
}

// The value to store for a text, nullopt when the field stays as it is.
std::optional<TParamValue> ParseFieldValue(const TResolvedKey& Key, std::u16string_view Text) {
  switch (Key.Info.Kind) {
    case pkInteger:
    case pkEnum: {
      std::optional<int64_t> n = ParseDecimal(Text);
      // The number is tried first and the name second. For a plain integer the name list is empty,
      // so this step finds nothing.
      if (!n) n = EnumOrdinal(Key.Range.Names, Text);
      if (n && *n >= Key.Range.Low && *n <= Key.Range.High) return TParamValue(*n);
      // Reached both for text that is no number or name and for a number outside the range. A bad
      // number thus overwrites the old value with the default, unlike a bad date, which leaves the
      // field alone.
      return TParamValue(int64_t(Key.BadDefault));
    }
    case pkBoolean: return TParamValue(ParseFlag(Text));
    case pkColor: return TParamValue(ParseColor(Text));
    case pkFloat: return TParamValue(StrToFloatAnySeparatorW(Text, Key.BadDefault));
    case pkDate: {
      const std::optional<TPxDateTime> d = ParseDate(Text);
      // There is no default for a date that cannot be read, so SetProperty skips the store.
      if (!d) return std::nullopt;
      return TParamValue(*d);
    }
    case pkText: return TParamValue(Utf16ToUtf8Text(Text));
    case pkWideText: return TParamValue(std::u16string(Text));
  }
  return std::nullopt;
}

std::u16string SpecialText(const TResolvedKey& Key, const TImageParams& Params, int64_t Index) {
  switch (Key.Special) {
    case TSpecial::FileTypeStr: return Utf8ToUtf16Text(Params.FileTypeStr());
    case TSpecial::ColorMapCount: return Ascii16(std::to_string(Params.ColorMapCount()));
    case TSpecial::ColorMapItem:
      // An index outside the palette reads as black instead of failing, so an empty palette gives
      // black for any entry.
      if (Index < 0 || Index >= Params.ColorMapCount()) return ColorText(kParamsBlack);
      return ColorText(Params.ColorMap()[size_t(Index)]);
    case TSpecial::Aborting: {
      const TImageIO* io = OwningIO(Params);
      return io != nullptr && io->Aborting() ? u"1" : u"0";
    }
    case TSpecial::None: break;
  }
  return {};
}

void SetSpecial(const TResolvedKey& Key, TImageParams& Params, int64_t Index, std::u16string_view Value) {
  if (Key.Special == TSpecial::Aborting) {
    if (TImageIO* io = OwningIO(Params)) io->SetAborting(ParseFlag(Value));
    return;
  }
  // Also ends the call for FileTypeStr and ColorMapCount, which SetProperty has already turned
  // away as read-only. Writing past the end of the palette does not enlarge it.
  if (Key.Special != TSpecial::ColorMapItem || Index < 0 || Index >= Params.ColorMapCount()) return;
  // The palette is replaced as a whole through SetColorMap, so the entry is changed in a copy.
  // Setting n entries by key therefore copies the full palette n times.
  std::vector<raster::TRGB> colors(Params.ColorMap().begin(), Params.ColorMap().end());
  colors[size_t(Index)] = ParseColor(Value);
  Params.SetColorMap(std::move(colors));
}

}  // namespace

// The span refers to the static table and stays valid for the rest of the program.
std::span<const TImageParamsKey> ImageParamsKeys() { return KeyTable().Infos; }

std::span<const std::string_view> ImageParamsEnumNames(std::string_view Key) {
  int64_t index = 0;
  // The key is used as given, without NormalisedKey, so it has to be in upper case already. The
  // index is required by FindKey but has no use here.
  const TResolvedKey* key = FindKey(std::string(Key), index);
  return key != nullptr && key->Info.Kind == pkEnum ? key->Range.Names : std::span<const std::string_view>();
}

// Reading does not fail for an unknown key: it returns a fixed marker text, which a caller has to
// compare against to notice the mistake.
std::u16string GetProperty(const TImageParams& Params, std::u16string_view Prop) {
  int64_t index = 0;
  const TResolvedKey* key = FindKey(NormalisedKey(Prop), index);
  if (key == nullptr) return std::u16string(kInvalidPropertyText);
  return key->Field != nullptr ? FieldText(*key, Params) : SpecialText(*key, Params, index);
}

void SetProperty(TImageParams& Params, std::u16string_view Prop, std::u16string_view Value) {
  int64_t index = 0;
  const TResolvedKey* key = FindKey(NormalisedKey(Prop), index);
  // Unknown and read-only keys are both ignored silently, before the value is looked at.
  if (key == nullptr || key->Info.ReadOnly) return;
  const std::u16string text = WithoutControls(Value);
  if (key->Field == nullptr) return SetSpecial(*key, Params, index, text);
  // Only an unreadable date yields no value here; for the other kinds some value is stored
  // whatever the text.
  if (const std::optional<TParamValue> v = ParseFieldValue(*key, text)) key->Field->SetValue(Params, *v);
}

std::u16string Utf8ToUtf16Text(std::string_view Text) {
  std::u16string out;
  for (const char32_t c : platform::ToUtf32(Text)) {
    // Characters above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600 after the
    // subtraction; its upper ten bits give 0xD83D and its lower ten bits 0xDE00.
    if (c >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8Text(std::u16string_view Text) {
  std::u32string chars;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    // A pair needs a high surrogate directly followed by a low one. The length is tested before
    // the next unit is read, so a high surrogate at the very end is treated as a single unit.
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] < 0xE000;
    if (pair) {
      chars.push_back(char32_t(0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00)));
      // The low surrogate is already part of the character just added, so it is skipped here. A
      // surrogate without its partner goes on to FromUtf32 unchanged.
      ++i;
    } else {
      chars.push_back(c);
    }
  }
  return platform::FromUtf32(chars);
}

}  // namespace imageio
