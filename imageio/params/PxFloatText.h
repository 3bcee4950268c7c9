// Decimal numbers in texts from files, settings and plug-ins, read the same
// way whatever the user's locale: a period or a comma as the separator.
#pragma once

#include <string_view>

namespace imageio {

// The number the whole text holds (blanks around it allowed, a leading sign,
// digits with one decimal separator, an optional exponent); when that fails
// and the text holds a comma, the first comma is taken as the separator.
// Default when the text holds no finite number either way.
double StrToFloatAnySeparator(std::string_view Text, double Default);
// The same for UTF-16 text; characters outside ASCII make it answer Default.
double StrToFloatAnySeparatorW(std::u16string_view Text, double Default);

}  // namespace imageio
