// The published properties of the per-file metadata record by name, in their
// persisted order, each read and written as text: the keys of a metadata cache.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "imageio/metadata/ZefMetaData.h"

namespace imageio {

// How a property's value reads as text:
//   zpInteger: decimal; zpFloat: the shortest text that reads back to the same
//   value, "." as separator; zpDate: the day count (TDateTime) as a float;
//   zpBoolean: "True" or "False"; zpText: as stored (UTF-8);
//   zpSet: the set's members in brackets, "[mtSystem,mtExif]".
enum class TZefPropertyKind : uint8_t { zpInteger, zpFloat, zpDate, zpBoolean, zpText, zpSet };
using enum TZefPropertyKind;

struct TZefProperty {
  std::string_view Name;  // "Interest", or the sub-record's and its property's names: "SystemData.Size"
  TZefPropertyKind Kind;
  std::string (*Get)(const TZefMetaData& Record);
  // Stores the value of Text; false, and the property unchanged, when Text does not parse.
  bool (*Set)(TZefMetaData& Record, std::string_view Text);
};

// SystemData (DateCreated, DateAccessed, DateModified, Size), ImageData (Width,
// Height), ExifData (its summary fields, then GpsLatitudeRef, GpsLongitudeRef,
// GpsLatitudeStr, GpsLongitudeStr), MetaDataType, Interest, HasEXIF, Orientation.
std::span<const TZefProperty> ZefPublishedProperties();

// The property of that name (letters compared without case), or none.
const TZefProperty* FindZefProperty(std::string_view Name);

}  // namespace imageio
