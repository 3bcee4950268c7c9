// Colour values of profiles and settings: $00BBGGRR numbers, the classic
// colour identifiers (clBlack, clBtnFace, clNone ...) and system colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

using TColor = int32_t;

// The identifier of a colour that has one ("clBlack"), else nullopt.
std::optional<std::string_view> ColorToIdent(TColor color);
// The colour of an identifier (compared without case), else nullopt.
std::optional<TColor> IdentToColor(std::string_view ident);
// A system colour ($FF000000 + index) becomes its classic default RGB value; other
// colours pass unchanged.
TColor ColorToRGB(TColor color);

}  // namespace foundation
