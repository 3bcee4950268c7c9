// The registry routines every part of the program calls: typed reads with a default,
// a string write and a value delete, over the file-backed registry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Registry.h"

namespace foundation {

using platform::ERegistryException;
using platform::TRegRoot;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

// The key of the program's settings.
inline constexpr std::string_view kRegistrySettingsKey = "Software\\Pemberlake\\Tarnowell\\5.0";

// The value when it exists, else the default (also for a missing key). A value of
// another type raises ERegistryException. use64 asks for the 64-bit view, which a
// 64-bit program always has: it changes nothing here.
int32_t ReadRegInteger(TRegRoot root, std::string_view key, std::string_view name, bool use64, int32_t defaultValue);
std::string ReadRegString(TRegRoot root, std::string_view key, std::string_view name, bool use64,
                          std::string_view defaultValue);
// A 32-bit number; true when it is not 0.
bool ReadRegBool(TRegRoot root, std::string_view key, std::string_view name, bool use64, bool defaultValue);

// Creates the key and its parents as needed and writes a string value; raises on failure.
void WriteRegString(TRegRoot root, std::string_view key, std::string_view name, std::string_view value);
// Deletes the value when the key and the value exist.
void DeleteRegValue(TRegRoot root, std::string_view key, std::string_view name);

}  // namespace foundation
