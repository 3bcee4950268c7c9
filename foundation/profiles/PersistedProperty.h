// Persisted properties: one table per persisted class (name, type, range,
// getter, setter), and the one text form every store (profiles file, INI,
// registry) uses for their values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <stdexcept>
#include <variant>
#include <vector>

namespace foundation {

enum class TPropType { Integer, Boolean, Float, Text, Enum, Colour };
using TPropValue = std::variant<int64_t, bool, double, std::string>;

struct TPropertyShape {
  TPropType Type;
  std::span<const std::string_view> EnumNames;  // for TPropType::Enum, in ordinal order
  int64_t MinValue = 0, MaxValue = 0;           // range of integers, enumerations and colours
};

template <class Owner>
struct TPersistedProperty {
  std::string_view Name;
  TPropertyShape Shape;
  TPropValue (*Get)(const Owner&);
  void (*Set)(Owner&, const TPropValue&);
};

// A signed decimal integer, or hexadecimal after "$", inside [min, max].
// Blanks around the number are allowed; anything else gives nullopt.
std::optional<int64_t> ParseIntegerText(std::string_view text, int64_t min = INT32_MIN, int64_t max = INT32_MAX);

// A double as the 20 upper-case hex digits of its 80-bit extended form (little-endian bytes).
std::string DoubleToExtendedHex(double value);
// The reverse; nullopt unless the text is exactly 10 bytes of hex digits.
std::optional<double> ExtendedHexToDouble(std::string_view text);

// The stored text of a value, and the value of a stored text (nullopt when it
// cannot be read in the property's form: the property then keeps its value).
std::string PropertyToText(const TPropertyShape& shape, const TPropValue& value);
std::optional<TPropValue> TextToProperty(const TPropertyShape& shape, std::string_view text);

// A store of named text values in one section or key.
class TPropertyStore {
 public:
  virtual ~TPropertyStore() = default;
  virtual std::optional<std::string> ReadValue(std::string_view name) = 0;
  virtual void WriteValue(std::string_view name, const std::string& text) = 0;
  // Makes the written values durable where the store holds them back; false on failure.
  virtual bool Flush() { return true; }
};

// Reads every property present in the store; a missing or unreadable value
// leaves the property as it was. Answers the names that could not be read.
template <class Owner>
std::vector<std::string_view> ReadProperties(TPropertyStore& store, std::span<const TPersistedProperty<Owner>> table,
                                             Owner& owner) {
  std::vector<std::string_view> unreadable;
  for (const auto& property : table) {
    auto text = store.ReadValue(property.Name);
    if (!text) continue;
    auto value = TextToProperty(property.Shape, *text);
    try {
      if (!value) throw std::invalid_argument("unreadable");
      property.Set(owner, *value);
    } catch (const std::exception&) {
      unreadable.push_back(property.Name);
    }
  }
  return unreadable;
}

template <class Owner>
void WriteProperties(TPropertyStore& store, std::span<const TPersistedProperty<Owner>> table, const Owner& owner) {
  for (const auto& property : table) store.WriteValue(property.Name, PropertyToText(property.Shape, property.Get(owner)));
}

}  // namespace foundation
