// The rules that say which properties of which window components are localisable,
// and the components whose texts are never localised. The window side applies them.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

enum class TPropKind {
  PROP_ORDINAL,
  PROP_FLOAT,
  PROP_TEXT,
  PROP_STRINGS,
  PROP_STRINGS_ASSTRING,
  PROP_FONT,
  PROP_CLASS,
  PROP_COLLECTION,
  PROP_SET
};
using enum TPropKind;

// Names compared without regard to the case of A to Z, kept sorted, no duplicates.
struct TNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
using TNameSet = std::set<std::string, TNameLess>;

// One rule: the property `name` of the kind `kind`, for components that pass the
// condition property (CheckName = CheckValue) and the `components` list.
struct Tsaved_prop {
  std::string name;
  TPropKind kind = PROP_TEXT;
  std::string CheckName;
  int CheckValue = 0;
  TNameSet SubPropNames;
  TNameSet components;
  bool components_excluded = true;  // true: `components` are left out; false: only they take part
};

struct Tsaved_props {
  std::vector<Tsaved_prop> Items;
  TNameSet excluded;  // component paths whose properties are never localised

  // Caption, EmptyText, Text, HTMLText, Hint and HTMLHint (with ShowHint = 1),
  // Items, Strings, Lines, Font (with ParentFont = 0).
  void SetDefaultProps();
};

}  // namespace foundation
