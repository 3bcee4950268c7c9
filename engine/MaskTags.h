// The tags of the renaming mask: replacing one tag by a value made safe for a file name,
// and reading the numbering tag (%NNN=7) and the date tag (%x-date[format]) of a mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The longest name component (file or folder name) the file system takes, in bytes.
inline constexpr size_t kNameComponentMax = 255;
// The most digits a numbering tag pads to.
inline constexpr size_t kNumberDigitsCap = 120;
// What missing metadata prints as in output names.
inline constexpr std::string_view kMissingValue = "!NA";

// The value made safe as (part of) one file name: "\", "/", ":", "*", "?", '"' and "|"
// become "_", "<" and ">" go, control characters and NUL go, and a value of only dots and
// blanks becomes "_" (so no value can name a parent or the current folder). Its length is
// left to FitNameComponents, once the whole name is built.
std::string SafeMaskValue(std::string_view Value);

// Name ("/"-separated components) with every component longer than kNameComponentMax
// bytes shortened to that length as platform::FitNameLength does: cut at a UTF-8 character
// boundary, "~" and a hash of the whole component, then its extension (from its last ".",
// when that is at most 16 bytes).
std::string FitNameComponents(std::string_view Name);

// Every occurrence of Tag in Text, in any letter case, replaced by the safe Value; when that
// is empty, by the safe Default; without a default the tag disappears.
std::string ReplaceMaskTag(std::string_view Text, std::string_view Tag, std::string_view Value,
                           std::string_view Default = {});

// The first numbering tag of a mask: "%" and a run of "N" or "n", optionally "=" and a start.
struct TNumberTag {
  std::string Mask;         // the tag as written ("%NNN=7")
  int32_t Digits = 0;       // the count of N: numbers are zero-padded to it
  int32_t StartValue = 1;   // the number after "=", 1 when absent or not a 32-bit number
};
std::optional<TNumberTag> FindNumberTag(std::string_view Mask);

// The first date tag with a format, "%x-date[" format "]" in any case, the shortest match.
struct TDateTag {
  std::string Mask;    // the tag as written
  std::string Format;  // the text between the brackets
};
std::optional<TDateTag> FindDateTag(std::string_view Mask);

}  // namespace engine
