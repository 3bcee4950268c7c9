// The file-backed registry: one .reg-like text file per hive holding keys and typed
// values, names compared without regard to case, shaped like the registry calls the program makes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The two hives: the user's (read and write) and the machine's (read only).
enum class TRegRoot { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
using enum TRegRoot;

enum class TRegDataType { rdString, rdInteger, rdInt64, rdBinary };
using enum TRegDataType;

// One typed value. rdInteger keeps a 32-bit number (stored as "dword:"), rdInt64 a
// 64-bit one ("qword:"), rdString UTF-8 text, rdBinary raw bytes ("hex:").
struct TRegValue {
  TRegDataType Type = rdString;
  std::string Text;
  int64_t Number = 0;
  std::vector<uint8_t> Bytes;

  static TRegValue String(std::string_view text);
  static TRegValue Integer(int32_t number);
  static TRegValue Int64(int64_t number);
  static TRegValue Binary(std::span<const uint8_t> bytes);
  bool operator==(const TRegValue&) const = default;
};

// Raised for a value of the wrong type, a write that fails or a write to the machine hive.
class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TRegKeyData {
  std::string Name;  // the path as first written, components joined by "\"
  std::vector<std::pair<std::string, TRegValue>> Values;
  bool operator==(const TRegKeyData&) const = default;
};

// The parsed contents of one hive file. Key paths are "\"-separated; leading,
// trailing and doubled separators are ignored; parents of a key exist implicitly.
class TRegHive {
 public:
  // Reads what it can: bad lines and values of unknown types are skipped, a value
  // line outside a key is dropped, numbers that overflow their type are skipped.
  static TRegHive Parse(std::string_view text);
  std::string Text() const;

  const TRegKeyData* FindKey(std::string_view path) const;
  TRegKeyData* FindKey(std::string_view path);
  // Adds the key (and so its parents); raises for an empty or unusable path.
  TRegKeyData& CreateKey(std::string_view path);
  bool KeyExists(std::string_view path) const;
  bool DeleteKey(std::string_view path);  // with its sub-keys
  std::vector<std::string> SubKeyNames(std::string_view path) const;

  static const TRegValue* FindValue(const TRegKeyData& key, std::string_view name);
  static void SetValue(TRegKeyData& key, std::string_view name, TRegValue value);
  static bool DeleteValue(TRegKeyData& key, std::string_view name);

  bool operator==(const TRegHive&) const = default;

 private:
  std::map<std::string, TRegKeyData> fKeys;  // by folded path
};

// Hive files are not read beyond this size; such a file also refuses writes.
constexpr int64_t kMaxRegistryFileSize = 16 * 1024 * 1024;

// $XDG_CONFIG_HOME/Pemberlake/registry/user.reg (default ~/.config), or
// <first $XDG_CONFIG_DIRS entry>/Pemberlake/registry/machine.reg (default /etc/xdg).
std::string RegistryHiveFile(TRegRoot root);

// The hive as it is on disk now; empty when the file is missing, unreadable or too large.
TRegHive ReadRegistryHive(TRegRoot root);

// A handle on one key of one hive, like the VCL's TRegistry. Key arguments are full
// paths from the hive's root. Every write locks the hive file (flock), re-reads it,
// applies the change and replaces the file through a temporary file and rename, so
// writers in several processes lose nothing.
class TRegistry {
 public:
  explicit TRegistry(TRegRoot root = HKEY_CURRENT_USER) : fRoot(root) {}

  TRegRoot RootKey() const { return fRoot; }
  // Opens for reading and writing; creates the key and its parents when canCreate.
  // False when the key is missing (and not created) or the hive is the machine's.
  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  const std::string& CurrentPath() const { return fPath; }

  bool KeyExists(std::string_view key) const;
  bool ValueExists(std::string_view name) const;
  std::optional<TRegValue> GetValue(std::string_view name) const;
  std::vector<std::string> GetValueNames() const;
  std::vector<std::string> GetKeyNames() const;

  // Raise ERegistryException when the value is missing or of another type.
  int32_t ReadInteger(std::string_view name) const;
  int64_t ReadInt64(std::string_view name) const;
  std::string ReadString(std::string_view name) const;
  std::vector<uint8_t> ReadBinaryData(std::string_view name) const;

  // Raise ERegistryException when no key is open for writing or the file cannot be written.
  void WriteValue(std::string_view name, const TRegValue& value);
  void WriteInteger(std::string_view name, int32_t value) { WriteValue(name, TRegValue::Integer(value)); }
  void WriteInt64(std::string_view name, int64_t value) { WriteValue(name, TRegValue::Int64(value)); }
  void WriteString(std::string_view name, std::string_view value) { WriteValue(name, TRegValue::String(value)); }
  void WriteBinaryData(std::string_view name, std::span<const uint8_t> bytes) {
    WriteValue(name, TRegValue::Binary(bytes));
  }
  // Writes every value under one lock and one replacement of the file: readers see
  // all of them or none, and a crash midway leaves the old values whole.
  void WriteValues(std::span<const std::pair<std::string, TRegValue>> values);
  bool DeleteValue(std::string_view name);
  bool DeleteKey(std::string_view key);

 private:
  TRegValue RequireValue(std::string_view name, TRegDataType type) const;
  void RequireWritable() const;

  TRegRoot fRoot;
  std::string fPath;
  bool fOpen = false;
  bool fWritable = false;
};

}  // namespace platform
