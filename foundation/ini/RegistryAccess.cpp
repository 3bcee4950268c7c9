// Typed registry reads with defaults and the two writes, over platform::TRegistry.
#include "foundation/ini/RegistryAccess.h"

#include <optional>

namespace foundation {
namespace {

using platform::TRegDataType;
using platform::TRegistry;
using platform::TRegValue;

// The value of the wanted type, nullopt when the key or the value is missing.
std::optional<TRegValue> ReadTyped(TRegRoot root, std::string_view key, std::string_view name, TRegDataType type) {
  TRegistry reg(root);
  // The key is opened for reading only, so asking for a setting does not create its key.
  if (!reg.OpenKeyReadOnly(key)) return std::nullopt;
  std::optional<TRegValue> value = reg.GetValue(name);
  // A missing value skips this test and falls through to the caller's default. Only a value that
  // exists with another type raises.
  if (value && value->Type != type)
    throw ERegistryException("invalid data type for registry value \"" + std::string(name) + "\"");
  return value;
}

}  // namespace

int32_t ReadRegInteger(TRegRoot root, std::string_view key, std::string_view name, bool /*use64*/,
                       int32_t defaultValue) {
  std::optional<TRegValue> value = ReadTyped(root, key, name, platform::rdInteger);
  // The default stands in for absence alone: a stored 0 is returned as 0.
  return value ? int32_t(value->Number) : defaultValue;
}

std::string ReadRegString(TRegRoot root, std::string_view key, std::string_view name, bool /*use64*/,
                          std::string_view defaultValue) {
  std::optional<TRegValue> value = ReadTyped(root, key, name, platform::rdString);
  return value ? value->Text : std::string(defaultValue);
}

bool ReadRegBool(TRegRoot root, std::string_view key, std::string_view name, bool use64, bool defaultValue) {
  // The default travels as 1 or 0 through the integer read, so a stored 2 reads as true and a
  // value stored as a string raises, as it does in ReadRegInteger.
  return ReadRegInteger(root, key, name, use64, defaultValue ? 1 : 0) != 0;
}

void WriteRegString(TRegRoot root, std::string_view key, std::string_view name, std::string_view value) {
  TRegistry reg(root);
  if (!reg.OpenKey(key, true)) throw ERegistryException("cannot open registry key \"" + std::string(key) + "\"");
  reg.WriteString(name, value);
}

void DeleteRegValue(TRegRoot root, std::string_view key, std::string_view name) {
  TRegistry reg(root);
  // Passing false keeps the delete from creating the key; when the key cannot be opened, nothing
  // happens and nothing is raised.
  if (reg.OpenKey(key, false)) reg.DeleteValue(name);
}

}  // namespace foundation
