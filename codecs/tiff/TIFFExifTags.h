// The Exif and GPS tags the TIFF codec moves between a directory and the
// parameter record: one table per directory, read and written from the same rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imageio/params/ImageParams.h"

namespace codecs {

// Tags of the directories themselves.
constexpr uint16_t kTagExifIFD = 34665;
constexpr uint16_t kTagGPSIFD = 34853;
constexpr uint16_t kTagISOSpeedRatings = 34855;
constexpr uint16_t kTagMakerNote = 37500;
constexpr uint16_t kTagUserComment = 37510;
constexpr uint16_t kTagGPSVersionID = 0;
constexpr uint16_t kTagGPSAltitudeRef = 5;

// TIFF field types.
enum TTIFFType : uint16_t {
  ttByte = 1, ttAscii = 2, ttShort = 3, ttLong = 4, ttRational = 5, ttUndefined = 7, ttSRational = 10
};

// How a tag's value maps to its record fields.
enum class TTIFFValueKind : uint8_t {
  tvRational,   // unsigned rationals, one per field
  tvSRational,  // signed rationals (the Exif APEX values), one per field
  tvShort,      // one SHORT (a LONG when it does not fit)
  tvByte,       // one UNDEFINED byte
  tvText,       // ASCII text, read up to its first zero byte
  tvVersion,    // up to 4 UNDEFINED bytes in the value field (Exif and FlashPix versions)
  tvReference,  // up to 4 ASCII bytes in the value field, zero bytes included (GPS references)
};
using enum TTIFFValueKind;

// When the writer emits a tag.
enum class TTIFFWriteRule : uint8_t {
  twTagged,     // the tag is in the record's list of present Exif tags
  twNotMinus1,  // the value is not -1
  twNotEmpty,   // the text is not empty
  twAlways,
  twGPSTagged,  // the tag is in the record's list of present GPS tags (read or set)
};
using enum TTIFFWriteRule;

struct TTIFFFieldTag {
  uint16_t Tag;
  TTIFFValueKind Kind;
  TTIFFWriteRule Rule;
  std::array<const char*, 3> Fields;  // the record fields of the values, in order; unused slots null
};

// The rows of the Exif directory, in the order the writer creates them
// (ISO speed, user comment and maker note are handled by hand).
std::span<const TTIFFFieldTag> ExifIFDTags();
// The rows of the GPS directory (the version and the altitude reference are handled by hand).
std::span<const TTIFFFieldTag> GPSIFDTags();

// The record field of a row's value, resolved once; nullptr for an unused slot.
const imageio::TImageParamsField* TagField(const TTIFFFieldTag& Row, size_t Value);
// The number of values a row carries.
size_t TagValueCount(const TTIFFFieldTag& Row);

// A numeric field's value as a double (0 for texts), a text field's value.
double FieldNumber(const imageio::TImageParams& Params, const imageio::TImageParamsField& Field);
std::string FieldText(const imageio::TImageParams& Params, const imageio::TImageParamsField& Field);

}  // namespace codecs
