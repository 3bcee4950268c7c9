// Text forms of persisted values: integers, Booleans, enumerations by name,
// colours by identifier, and floats as 80-bit extended hex.
#include "foundation/profiles/PersistedProperty.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/profiles/Colors.h"
#include "foundation/profiles/ProfileEnums.h"

namespace foundation {
namespace {

// Converts a property's value to text and back, with the property's shape choosing the form.
// Reading accepts more than writing produces: Booleans may also be YES, Y or a number, and
// enumerations and colours may be given as numbers even where a name exists. Integers, Booleans,
// enumerations and colours share ParseIntegerText, whose limits decide what is accepted.
// Unreadable text gives nullopt instead of a default, so the choice of a fallback stays with the
// caller.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<bool> ParseBooleanText(std::string_view text) {
  for (std::string_view yes : {"TRUE", "YES", "Y"})
    if (EqualsNoCase(text, yes)) return true;
  for (std::string_view no : {"FALSE", "NO", "N"})
    if (EqualsNoCase(text, no)) return false;
  // The full 64-bit range is allowed because only zero or non-zero matters: "-1" is true.
  auto number = ParseIntegerText(text, INT64_MIN, INT64_MAX);
  if (!number) return std::nullopt;
  return *number != 0;
}

}  // namespace

std::optional<int64_t> ParseIntegerText(std::string_view text, int64_t min, int64_t max) {
  text = Trim(text);
  bool negative = false;
  // The sign is taken off by hand because from_chars accepts no "+", and no "-" for an unsigned
  // type. A second sign, as in "--5", therefore fails.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const bool hex = !text.empty() && text.front() == '$';
  if (hex) text.remove_prefix(1);
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, hex ? 16 : 10);
  // from_chars stops at the first character it cannot use, so "12x" is caught only by comparing
  // end with the end of the text.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  int64_t value;
  // With limits inside 32 bits "$FF000000" becomes -16777216, which system colours depend on; with
  // wider limits it stays 4278190080.
  if (hex && magnitude <= UINT32_MAX && min >= INT32_MIN && max <= INT32_MAX) {
    value = int32_t(uint32_t(magnitude));  // "$FF000000" is a 32-bit pattern
  } else if (magnitude <= uint64_t(INT64_MAX)) {
    value = int64_t(magnitude);
  } else if (negative && magnitude == uint64_t(INT64_MAX) + 1) {
    // A magnitude of 2^63 exists in int64_t only as a negative number and could not be negated
    // below, so it is returned directly.
    return min == INT64_MIN ? std::optional<int64_t>(INT64_MIN) : std::nullopt;
  } else {
    return std::nullopt;
  }
  if (negative) value = -value;
  // Both limits are inclusive and are checked after the sign is applied.
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::string DoubleToExtendedHex(double value) {
  // Starting from zero bytes, positive zero needs no branch of its own.
  uint8_t bytes[10] = {};
  if (value != 0.0 && std::isfinite(value)) {
    int exponent = 0;
    double fraction = std::frexp(std::fabs(value), &exponent);  // value = fraction * 2^exponent, fraction in [0.5, 1)
    // A fraction in [0.5, 1) times 2^64 always has its top bit set, which is the integer bit that
    // the extended format stores explicitly.
    const uint64_t significand = uint64_t(std::ldexp(fraction, 64));
    // The format counts from 1.x rather than 0.5, hence the - 1. For 1.0 frexp gives 0.5 and
    // exponent 1, so biased is 0x3FFF and the text is "0000000000000080FF3F", lowest byte first.
    const uint16_t biased = uint16_t(exponent - 1 + 16383) | (std::signbit(value) ? 0x8000 : 0);
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(significand >> (8 * i));
    bytes[8] = uint8_t(biased);
    bytes[9] = uint8_t(biased >> 8);
  } else if (!std::isfinite(value)) {
    // Infinity has the integer bit alone; a NaN has the next bit as well.
    const uint64_t significand = std::isnan(value) ? 0xC000000000000000ull : 0x8000000000000000ull;
    const uint16_t biased = 0x7FFF | (std::signbit(value) ? 0x8000 : 0);
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(significand >> (8 * i));
    bytes[8] = uint8_t(biased);
    bytes[9] = uint8_t(biased >> 8);
  } else if (std::signbit(value)) {
    // Negative zero differs from zero in the sign bit only.
    bytes[9] = 0x80;
  }
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::optional<double> ExtendedHexToDouble(std::string_view text) {
  text = Trim(text);
  if (text.size() != 20) return std::nullopt;
  uint8_t bytes[10];
  for (int i = 0; i < 10; ++i) {
    auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
    // The end test rejects a pair such as "1G", where from_chars succeeds after one digit.
    if (ec != std::errc() || end != text.data() + 2 * i + 2) return std::nullopt;
  }
  uint64_t significand = 0;
  // The lowest byte comes first in the text, so the number is built from byte 7 down.
  for (int i = 7; i >= 0; --i) significand = (significand << 8) | bytes[i];
  const uint16_t biased = uint16_t(bytes[8] | (bytes[9] << 8));
  const bool negative = biased & 0x8000;
  const int exponent = biased & 0x7FFF;
  double value;
  // The highest exponent marks infinity or NaN; the shift drops the integer bit, so the remaining
  // bits tell them apart. Otherwise the significand is a whole number with 63 binary places, hence
  // the further - 63: for 1.0 it is 2^63 times 2^-63.
  if (exponent == 0x7FFF)
    value = (significand << 1) ? std::nan("") : INFINITY;
  else
    value = std::ldexp(double(significand), exponent - 16383 - 63);
  return negative ? -value : value;
}

std::string PropertyToText(const TPropertyShape& shape, const TPropValue& value) {
  // The value must hold the alternative its type calls for, int64_t for enumerations and colours
  // too; std::get throws std::bad_variant_access otherwise.
  switch (shape.Type) {
    case TPropType::Integer: return std::to_string(std::get<int64_t>(value));
    case TPropType::Boolean: return std::get<bool>(value) ? "TRUE" : "FALSE";
    case TPropType::Float: return DoubleToExtendedHex(std::get<double>(value));
    case TPropType::Text: return std::get<std::string>(value);
    case TPropType::Enum: {
      const int64_t ordinal = std::get<int64_t>(value);
      // An ordinal outside the names is written as its number, so the names are never indexed out
      // of range.
      if (ordinal >= 0 && size_t(ordinal) < shape.EnumNames.size()) return std::string(shape.EnumNames[size_t(ordinal)]);
      return std::to_string(ordinal);
    }
    case TPropType::Colour: {
      const auto colour = TColor(std::get<int64_t>(value));
      if (auto ident = ColorToIdent(colour)) return std::string(*ident);
      return std::to_string(colour);
    }
  }
  return {};
}

std::optional<TPropValue> TextToProperty(const TPropertyShape& shape, std::string_view text) {
  text = Trim(text);
  switch (shape.Type) {
    case TPropType::Integer:
      if (auto n = ParseIntegerText(text, shape.MinValue, shape.MaxValue)) return TPropValue(*n);
      return std::nullopt;
    case TPropType::Boolean:
      if (auto b = ParseBooleanText(text)) return TPropValue(*b);
      return std::nullopt;
    case TPropType::Float:
      // Infinities and NaNs are written by nothing of ours: such a value is unreadable.
      if (auto d = ExtendedHexToDouble(text); d && std::isfinite(*d)) return TPropValue(*d);
      return std::nullopt;
    case TPropType::Text: return TPropValue(std::string(text));
    case TPropType::Enum:
      if (auto ordinal = NameToOrdinal(shape.EnumNames, text)) return TPropValue(int64_t(*ordinal));
      // With no names the upper limit is -1, below the lower one, so every number is refused.
      if (auto n = ParseIntegerText(text, 0, int64_t(shape.EnumNames.size()) - 1)) return TPropValue(*n);
      return std::nullopt;
    case TPropType::Colour:
      if (auto c = IdentToColor(text)) return TPropValue(int64_t(*c));
      // These limits turn on the 32-bit pattern rule of ParseIntegerText, so "$FF00000F" is read
      // as a system colour instead of being out of range.
      if (auto n = ParseIntegerText(text, INT32_MIN, INT32_MAX)) return TPropValue(*n);
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace foundation
