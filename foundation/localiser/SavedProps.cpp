// The default localisable-property rules.
#include "foundation/localiser/SavedProps.h"

#include <algorithm>

namespace foundation {

// Supplies the ordering behind the name sets and fills the default rule list. The comparison folds
// just A to Z and compares the results as unsigned bytes, so "Hint" and "HINT" are one set element
// while accented letters still differ by case. The default rules are constant literals, copied
// into Tsaved_prop records.
bool TNameLess::operator()(std::string_view a, std::string_view b) const {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return uint8_t(fold(x)) < uint8_t(fold(y)); });
}

void Tsaved_props::SetDefaultProps() {
  struct TRule {
    std::string_view Name;
    TPropKind Kind;
    std::string_view CheckName;
    int CheckValue;
  };
  static constexpr TRule kDefaults[] = {
      {"Caption", PROP_TEXT, "", 0},           {"EmptyText", PROP_TEXT, "", 0},
      {"Text", PROP_TEXT, "", 0},              {"HTMLText", PROP_STRINGS_ASSTRING, "", 0},
      {"Hint", PROP_TEXT, "ShowHint", 1},      {"HTMLHint", PROP_TEXT, "ShowHint", 1},
      {"Items", PROP_STRINGS, "", 0},          {"Strings", PROP_STRINGS, "", 0},
      {"Lines", PROP_STRINGS, "", 0},          {"Font", PROP_FONT, "ParentFont", 0},
  };
  // Earlier rules go first, so a repeated call gives the same ten; excluded keeps its content.
  Items.clear();
  for (const TRule& rule : kDefaults) {
    Tsaved_prop prop;
    prop.name = std::string(rule.Name);
    prop.kind = rule.Kind;
    prop.CheckName = std::string(rule.CheckName);
    prop.CheckValue = rule.CheckValue;
    Items.push_back(std::move(prop));
  }
}

}  // namespace foundation
