// The Exif and GPS directory tables and the field lookups behind them.
#include "codecs/tiff/TIFFExifTags.h"

#include "codecs/tiff/TIFFValues.h"

#include <map>
#include <string_view>
#include <variant>

namespace codecs {
namespace {

// Ties directory tags to fields of the parameter record through two constant tables. A row gives a
// tag number, the kind of its value, the rule for writing it and the names of one to three record
// fields. The lookups below turn a row and a value index into the record's field descriptor, using
// a map built from both tables on the first call, and then read that field as a number or as text.
// Both tables are kept in ascending tag order, so a new row belongs at its sorted place.
constexpr TTIFFFieldTag kExifRows[] = {
    {33434, tvRational, twTagged, {"EXIF_ExposureTime"}},
    {33437, tvRational, twTagged, {"EXIF_FNumber"}},
    {34850, tvShort, twTagged, {"EXIF_ExposureProgram"}},
    {36864, tvVersion, twAlways, {"EXIF_ExifVersion"}},
    {36867, tvText, twNotEmpty, {"EXIF_DateTimeOriginal"}},
    {36868, tvText, twNotEmpty, {"EXIF_DateTimeDigitized"}},
    {37122, tvRational, twTagged, {"EXIF_CompressedBitsPerPixel"}},
    {37377, tvSRational, twTagged, {"EXIF_ShutterSpeedValue"}},
    {37378, tvRational, twTagged, {"EXIF_ApertureValue"}},
    {37379, tvSRational, twTagged, {"EXIF_BrightnessValue"}},
    {37380, tvSRational, twTagged, {"EXIF_ExposureBiasValue"}},
    {37381, tvRational, twTagged, {"EXIF_MaxApertureValue"}},
    {37382, tvRational, twTagged, {"EXIF_SubjectDistance"}},
    {37383, tvShort, twTagged, {"EXIF_MeteringMode"}},
    {37384, tvShort, twTagged, {"EXIF_LightSource"}},
    {37385, tvShort, twTagged, {"EXIF_Flash"}},
    {37386, tvRational, twTagged, {"EXIF_FocalLength"}},
    {37520, tvText, twNotEmpty, {"EXIF_SubsecTime"}},
    {37521, tvText, twNotEmpty, {"EXIF_SubsecTimeOriginal"}},
    {37522, tvText, twNotEmpty, {"EXIF_SubsecTimeDigitized"}},
    {40960, tvVersion, twNotEmpty, {"EXIF_FlashPixVersion"}},
    {40961, tvShort, twTagged, {"EXIF_ColorSpace"}},
    {40962, tvShort, twTagged, {"EXIF_ExifImageWidth"}},
    {40963, tvShort, twTagged, {"EXIF_ExifImageHeight"}},
    {40964, tvText, twNotEmpty, {"EXIF_RelatedSoundFile"}},
    {41486, tvRational, twTagged, {"EXIF_FocalPlaneXResolution"}},
    {41487, tvRational, twTagged, {"EXIF_FocalPlaneYResolution"}},
    {41488, tvShort, twTagged, {"EXIF_FocalPlaneResolutionUnit"}},
    {41493, tvRational, twTagged, {"EXIF_ExposureIndex"}},
    {41495, tvShort, twTagged, {"EXIF_SensingMethod"}},
    {41728, tvByte, twTagged, {"EXIF_FileSource"}},
    {41729, tvByte, twTagged, {"EXIF_SceneType"}},
    {41986, tvShort, twNotMinus1, {"EXIF_ExposureMode"}},
    {41987, tvShort, twNotMinus1, {"EXIF_WhiteBalance"}},
    {41988, tvRational, twNotMinus1, {"EXIF_DigitalZoomRatio"}},
    {41989, tvShort, twNotMinus1, {"EXIF_FocalLengthIn35mmFilm"}},
    {41990, tvShort, twNotMinus1, {"EXIF_SceneCaptureType"}},
    {41991, tvShort, twNotMinus1, {"EXIF_GainControl"}},
    {41992, tvShort, twNotMinus1, {"EXIF_Contrast"}},
    {41993, tvShort, twNotMinus1, {"EXIF_Saturation"}},
    {41994, tvShort, twNotMinus1, {"EXIF_Sharpness"}},
    {41996, tvShort, twNotMinus1, {"EXIF_SubjectDistanceRange"}},
    {42016, tvText, twNotEmpty, {"EXIF_ImageUniqueID"}},
};

// A row with three names spreads the three rationals of one tag over three fields, in the order of
// the names: for tag 2, value 0 is the degrees, value 1 the minutes and value 2 the seconds. These
// small tag numbers have this meaning only inside the GPS directory.
constexpr TTIFFFieldTag kGPSRows[] = {
    {1, tvReference, twGPSTagged, {"EXIF_GPSLatitudeRef"}},
    {2, tvRational, twGPSTagged, {"EXIF_GPSLatitudeDegrees", "EXIF_GPSLatitudeMinutes", "EXIF_GPSLatitudeSeconds"}},
    {3, tvReference, twGPSTagged, {"EXIF_GPSLongitudeRef"}},
    {4, tvRational, twGPSTagged, {"EXIF_GPSLongitudeDegrees", "EXIF_GPSLongitudeMinutes", "EXIF_GPSLongitudeSeconds"}},
    {6, tvRational, twGPSTagged, {"EXIF_GPSAltitude"}},
    {7, tvRational, twGPSTagged, {"EXIF_GPSTimeStampHour", "EXIF_GPSTimeStampMinute", "EXIF_GPSTimeStampSecond"}},
    {8, tvText, twNotEmpty, {"EXIF_GPSSatellites"}},
    {9, tvReference, twGPSTagged, {"EXIF_GPSStatus"}},
    {10, tvReference, twGPSTagged, {"EXIF_GPSMeasureMode"}},
    {11, tvRational, twGPSTagged, {"EXIF_GPSDOP"}},
    {12, tvReference, twGPSTagged, {"EXIF_GPSSpeedRef"}},
    {13, tvRational, twGPSTagged, {"EXIF_GPSSpeed"}},
    {14, tvReference, twGPSTagged, {"EXIF_GPSTrackRef"}},
    {15, tvRational, twGPSTagged, {"EXIF_GPSTrack"}},
    {16, tvReference, twGPSTagged, {"EXIF_GPSImgDirectionRef"}},
    {17, tvRational, twGPSTagged, {"EXIF_GPSImgDirection"}},
    {18, tvText, twNotEmpty, {"EXIF_GPSMapDatum"}},
    {19, tvReference, twGPSTagged, {"EXIF_GPSDestLatitudeRef"}},
    {20, tvRational, twGPSTagged,
     {"EXIF_GPSDestLatitudeDegrees", "EXIF_GPSDestLatitudeMinutes", "EXIF_GPSDestLatitudeSeconds"}},
    {21, tvReference, twGPSTagged, {"EXIF_GPSDestLongitudeRef"}},
    {22, tvRational, twGPSTagged,
     {"EXIF_GPSDestLongitudeDegrees", "EXIF_GPSDestLongitudeMinutes", "EXIF_GPSDestLongitudeSeconds"}},
    {23, tvReference, twGPSTagged, {"EXIF_GPSDestBearingRef"}},
    {24, tvRational, twGPSTagged, {"EXIF_GPSDestBearing"}},
    {25, tvReference, twGPSTagged, {"EXIF_GPSDestDistanceRef"}},
    {26, tvRational, twGPSTagged, {"EXIF_GPSDestDistance"}},
    {29, tvText, twNotEmpty, {"EXIF_GPSDateStamp"}},
};

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run and callers may
// keep it.
std::span<const TTIFFFieldTag> ExifIFDTags() { return kExifRows; }
std::span<const TTIFFFieldTag> GPSIFDTags() { return kGPSRows; }

// Counts the names up to the first null slot, since slots left out of a row's initializer are
// null: GPS tag 2 gives 3, tag 6 gives 1. Names must therefore fill the slots from the front; one
// placed after a null would not be counted.
size_t TagValueCount(const TTIFFFieldTag& Row) {
  size_t n = 0;
  while (n < Row.Fields.size() && Row.Fields[n] != nullptr) ++n;
  return n;
}

const imageio::TImageParamsField* TagField(const TTIFFFieldTag& Row, size_t Value) {
  // This test has to come before the lookup, because a string_view must not be built from a null
  // pointer.
  if (Value >= Row.Fields.size() || Row.Fields[Value] == nullptr) return nullptr;
  // Every field name of both tables resolves to its row of the record's table once per process.
  static const std::map<std::string_view, const imageio::TImageParamsField*> resolved = [] {
    // The keys view string literals, which outlive the map. Initialization of a local static is
    // thread-safe and the map is only read afterwards, so later calls need no lock.
    std::map<std::string_view, const imageio::TImageParamsField*> m;
    // A further table has to be listed here too, or TagField answers nullptr for names found only
    // in it.
    for (const auto rows : {ExifIFDTags(), GPSIFDTags()})
      for (const TTIFFFieldTag& r : rows)
        for (const char* name : r.Fields)
          if (name != nullptr) m[name] = imageio::FindImageParamsField(name);
    return m;
  }();
  // The search compares the text of the name, not its address, so a copied row finds the same
  // field.
  const auto it = resolved.find(Row.Fields[Value]);
  return it == resolved.end() ? nullptr : it->second;
}

double FieldNumber(const imageio::TImageParams& Params, const imageio::TImageParamsField& Field) {
  return TIFFValueNumber(Field.GetValue(Params));
}

// A field that holds no string gives an empty text instead of throwing or being formatted, so a
// caller can't tell it from a text field that is empty.
std::string FieldText(const imageio::TImageParams& Params, const imageio::TImageParamsField& Field) {
  // The value is held in a local because get_if returns a pointer into it, which must stay valid
  // until the text is copied out.
  const imageio::TParamValue v = Field.GetValue(Params);
  const auto* s = std::get_if<std::string>(&v);
  return s != nullptr ? *s : std::string();
}

}  // namespace codecs
