// The field table of the parameter record, built once from the field list.
#include <algorithm>
#include <cctype>

#include "imageio/params/ImageParams.h"

namespace imageio {

namespace {

// Turns the field and alias lists into a vector of rows whose plain function pointers read and
// write one TImageParams member through a common TParamValue. KindOf, ToValue and FromValue bridge
// each field's C++ type and that variant, so a row needs no type parameter. BuildFieldTable
// expands the fields first and the aliases second, since an alias copies facts from its target's
// finished row. ImageParamsFields builds the vector on its first call and shares it from then on;
// FindImageParamsField searches it in order.
template <class T>
constexpr TParamKind KindOf() {
  // bool has to be tested before is_integral_v, which is also true for bool; otherwise flags would
  // be classed as pkInteger. The final else takes whatever type is left as a colour, so a field of
  // a new type needs its own branch here.
  if constexpr (std::is_same_v<T, bool>) return pkBoolean;
  else if constexpr (std::is_enum_v<T>) return pkEnum;
  else if constexpr (std::is_integral_v<T>) return pkInteger;
  else if constexpr (std::is_same_v<T, double>) return pkFloat;
  else if constexpr (std::is_same_v<T, TPxDateTime>) return pkDate;
  else if constexpr (std::is_same_v<T, std::string>) return pkText;
  else if constexpr (std::is_same_v<T, std::u16string>) return pkWideText;
  else return pkColor;
}

template <class T>
TParamValue ToValue(const T& v) {
  // Flags stay bool in the variant, while enumerations and integers of any width widen to int64_t.
  // An enumeration therefore travels as its ordinal, and only the row's Kind tells it from an
  // integer.
  if constexpr (std::is_same_v<T, bool>) return v;
  else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) return int64_t(v);
  else return v;
}

// The field's type from a value; numbers convert between integer, flag and
// float, texts and colours must match (else the type's zero value).
template <class T>
T FromValue(const TParamValue& v) {
  // Numeric fields accept any of the three numeric alternatives, so a caller need not match the
  // field's exact width or type.
  if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    // The cast does no range check: 4294967297 put into an int32_t keeps its low 32 bits and
    // becomes 1, and an ordinal without an enumerator is stored as it is. Range checks belong
    // before this call.
    if (const auto* i = std::get_if<int64_t>(&v)) return T(*i);
    if (const auto* b = std::get_if<bool>(&v)) return T(*b);
    // A float goes to an integer field by truncation toward zero, so 2.9 gives 2 and -2.9 gives
    // -2. The clamp comes first because converting a double beyond the int64_t range is undefined;
    // 1e30 is cut to 9.2e18 before the cast.
    if (const auto* d = std::get_if<double>(&v)) {
      if constexpr (std::is_floating_point_v<T>) return *d;
      else return T(int64_t(std::clamp(*d, -9.2e18, 9.2e18)));
    }
    // Reached when the variant holds a text, date or colour: the field gets 0, false or ordinal 0,
    // which need not be its default.
    return T{};
  } else {
    // The alternative must be exactly T. An 8-bit text offered to a UTF-16 field is not converted;
    // it yields an empty string.
    const auto* p = std::get_if<T>(&v);
    return p != nullptr ? *p : T{};
  }
}

// Compares two names without regard to letter case; neither string is copied or changed.
bool SameName(std::string_view a, std::string_view b) {
  // The form of std::equal that takes both ends returns false for different lengths, so a name
  // never matches a mere prefix of another and neither view is read past its end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // toupper is defined only for unsigned char values and EOF, so a char that may be negative is
    // cast first.
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

// Being a member of TImageParams, this function gives the lambdas inside it the class's own access
// to the f-prefixed fields they read and write.
std::vector<TImageParamsField> TImageParams::BuildFieldTable() {
  std::vector<TImageParamsField> rows;
// Makes one scalar row. The lambdas capture nothing, which is what lets them convert to the plain
// function pointers of the row, and they ignore the index. For JPEG_Quality the row gets pkInteger
// and default 80, Get reads fJPEG_Quality, Set calls SetJPEG_Quality and Store assigns
// fJPEG_Quality directly.
#define TW_ROW(Type, Name, Default, Flags, Tag)                                                               \
  rows.push_back({#Name, KindOf<Type>(), uint32_t(Flags), uint16_t(Tag), ToValue<Type>(Default), -1,          \
                  [](const TImageParams& p, int) { return ToValue<Type>(p.f##Name); },                        \
                  [](TImageParams& p, int, const TParamValue& v) { p.Set##Name(FromValue<Type>(v)); },        \
                  [](TImageParams& p, int, const TParamValue& v) { p.f##Name = FromValue<Type>(v); }});
#define TW_ROW_PLAIN(Type, Name, Default, Flags) TW_ROW(Type, Name, Default, Flags, 0)
// The parentheses around Flags keep a combined argument whole when pfLinked is added.
#define TW_ROW_LINKED(Type, Name, Default, Flags) TW_ROW(Type, Name, Default, (Flags) | pfLinked, 0)
// The absent marker takes the place of the default, and the two Exif flags are fixed here, which
// is why X entries in the list name no flags.
#define TW_ROW_EXIF(Type, Name, Marker, Tag) TW_ROW(Type, Name, Marker, pfExif | pfExifTagged, Tag)
// Makes one row per element, with the index appended to the name: EXIF_WhitePoint with a count of
// 2 gives EXIF_WhitePoint0 and EXIF_WhitePoint1. The loop variable is kept in the row and handed
// back as k, because a capturing lambda could not become a function pointer. Set and Store both go
// through the indexed setter.
#define TW_ROW_ARRAY(Type, Name, Count, Default, Flags)                                                       \
  for (int i = 0; i < (Count); ++i)                                                                           \
    rows.push_back({#Name + std::to_string(i), KindOf<Type>(), uint32_t(Flags), 0, ToValue<Type>(Default), i, \
                    [](const TImageParams& p, int k) { return ToValue<Type>(p.Name(k)); },                    \
                    [](TImageParams& p, int k, const TParamValue& v) { p.Set##Name(k, FromValue<Type>(v)); }, \
                    [](TImageParams& p, int k, const TParamValue& v) { p.Set##Name(k, FromValue<Type>(v)); }});
// The tag from the list is not kept in the row: EXIF_GPSLatitudeRef, listed with tag 1, gets
// ExifTag 0 and no pfExifTagged.
#define TW_ROW_GPS(Type, Name, Default, Tag) TW_ROW(Type, Name, Default, pfExif, 0)
  // The row macros are passed by position and must stay in the order P, L, X, A, G. Each one ends
  // its own statement, so the list needs no separators.
  TW_IMAGE_PARAMS_FIELDS(TW_ROW_PLAIN, TW_ROW_LINKED, TW_ROW_EXIF, TW_ROW_ARRAY, TW_ROW_GPS)

  const auto target = [&rows](std::string_view name) {
    // Returns a copy of the row, matched by exact case. The name must already be in rows, since
    // the result of the search is dereferenced without a test.
    return *std::find_if(rows.begin(), rows.end(), [name](const TImageParamsField& f) { return f.Name == name; });
  };
// An alias takes Kind and Default from its target but keeps only pfLinked of the target's flags,
// so a scan for pfCompression or pfExif does not meet the same field twice. The copy in named
// matters because push_back may move the rows while it grows. Get and Set use the alias's own
// accessors; Store writes the target's field.
#define TW_ROW_ALIAS(Type, Name, Target)                                                                      \
  {                                                                                                           \
    const TImageParamsField named = target(#Target);                                                          \
    rows.push_back({#Name, named.Kind, pfAlias | (named.Flags & pfLinked), 0, named.Default, -1,              \
                    [](const TImageParams& p, int) { return ToValue<Type>(p.Name()); },                       \
                    [](TImageParams& p, int, const TParamValue& v) { p.Set##Name(FromValue<Type>(v)); },      \
                    [](TImageParams& p, int, const TParamValue& v) { p.f##Target = FromValue<Type>(v); }});   \
  }
  // Has to follow the field expansion, because each alias looks up its target among the rows made
  // so far.
  TW_IMAGE_PARAMS_ALIASES(TW_ROW_ALIAS)
#undef TW_ROW
#undef TW_ROW_PLAIN
#undef TW_ROW_LINKED
#undef TW_ROW_EXIF
#undef TW_ROW_ARRAY
#undef TW_ROW_GPS
#undef TW_ROW_ALIAS
  return rows;
}

const std::vector<TImageParamsField>& ImageParamsFields() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together. It also works for callers that run during static initialisation. Since the vector is
  // const afterwards, references and pointers to its rows stay valid until static destruction.
  static const std::vector<TImageParamsField> rows = TImageParams::BuildFieldTable();
  return rows;
}

const TImageParamsField* FindImageParamsField(std::string_view Name) {
  // A linear scan in which the first match wins. An alias returns its own row, not its target's,
  // and an array needs its index: "exif_whitepoint1" is found, "EXIF_WhitePoint" is not.
  for (const TImageParamsField& f : ImageParamsFields())
    if (SameName(f.Name, Name)) return &f;
  return nullptr;
}

}  // namespace imageio
