// Access to the parameter record by key as text: 249 fixed keys with their text
// formats, the interface through which format plug-ins read options and report facts.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "imageio/params/ImageParams.h"

namespace imageio {

// The answer of GetProperty for a key that is not in the table.
inline constexpr std::u16string_view kInvalidPropertyText = u"INVALID PROPERTY";

// One key of the table, in lookup order.
struct TImageParamsKey {
  std::string_view Key;  // upper case, such as "JPEG_QUALITY"
  TParamKind Kind;       // how its value reads and writes as text
  bool ReadOnly;         // SetProperty ignores it
};

// Every key in the order they are tried. "COLORMAPITEM" stands for the palette
// entries: the key is followed by the entry's decimal index ("COLORMAPITEM12").
std::span<const TImageParamsKey> ImageParamsKeys();

// The names of the values of an enumerated key's field in ordinal order
// ("ioJPEG_411", "ioJPEG_422", ... for "JPEG_CROMASUBSAMPLING"); empty for a key
// that is not enumerated.
std::span<const std::string_view> ImageParamsEnumNames(std::string_view Key);

// The value of the field a key names, as text. Control characters (below 32
// and 127) are dropped from the key and its ASCII letters compared without case.
//   integers and enumerations: decimal (an enumeration as its ordinal);
//   flags: "1" or "0"; colours: "r,g,b" without blanks;
//   floats: the shortest form with up to 15 significant digits, "." as the
//     separator whatever the locale ("0.6", "1", "-1000");
//   the date (TGA_DATE): "yyyy-mm-dd", the same under every locale;
//   8-bit texts: UTF-8 turned into UTF-16 (bytes that are not UTF-8 survive the
//     round trip); UTF-16 texts as stored.
// A palette index at or past the colour-map count reads "0,0,0"; ABORTING of a
// record without an owning I/O object reads "0".
std::u16string GetProperty(const TImageParams& Params, std::u16string_view Prop);

// Parses Value (control characters dropped) and stores it through the field's
// setter, so linked fields and the Exif present-tag list follow. Unknown and
// read-only keys are ignored; a palette index at or past the count and
// ABORTING of a record without an owner are ignored too. A value that does not
// parse stores the key's default (a date that does not parse leaves the field):
//   integers and enumerations: decimal, blanks around it allowed; beyond the
//     field's range, or an ordinal the enumeration lacks, counts as not parsing;
//     an enumeration also takes the name of a value in any letter case
//     ("ioJPEG_411" stores 0, as "0" does);
//   flags: "1", "TRUE" or "T" in any case mean true, any other text false;
//   colours: up to three comma-separated decimals, each kept modulo 256;
//   floats: a period or a comma as the decimal separator.
void SetProperty(TImageParams& Params, std::u16string_view Prop, std::u16string_view Value);

// UTF-8 and UTF-16 forms of the same text; a byte that is not UTF-8 travels as
// the lone surrogate U+DC00 + byte, so every byte string survives the round trip.
std::u16string Utf8ToUtf16Text(std::string_view Text);
std::string Utf16ToUtf8Text(std::u16string_view Text);

}  // namespace imageio
