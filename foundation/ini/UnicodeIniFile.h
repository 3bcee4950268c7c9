// The INI text of the language files: UTF-16 little-endian (byte-order mark optional
// on reading, written with one), section and key names compared without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace foundation {

// The text with the letters A to Z made lower case (how names are compared here).
std::string FoldAsciiCase(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

class TUnicodeIniFile {
 public:
  // Larger files are not read: a language file of the program is far smaller.
  static constexpr int64_t kMaxFileSize = 8 << 20;

  // False, with the reason in *error, when the file cannot be read or is too large;
  // the contents are then empty.
  bool LoadFromFile(const std::string& path, std::string* error = nullptr);
  // Lines end at CR, LF or both; "[name]" opens a section; ";" starts a comment;
  // "key=value" lines outside a section and lines without "=" are ignored. A value is
  // what follows the first "=", with blanks and control characters trimmed at both
  // ends. A surrogate without its partner reads as U+FFFD; the first of repeated
  // sections or keys is the one read.
  void LoadFromBytes(std::span<const uint8_t> bytes);
  // UTF-16 little-endian with a byte-order mark and CR LF line ends.
  std::vector<uint8_t> Bytes() const;
  // Writes a temporary file beside the target and renames it over the target,
  // creating the folder; false when any step fails (the old file is then untouched).
  bool SaveToFile(const std::string& path) const;

  size_t SectionCount() const { return fSections.size(); }
  bool SectionExists(std::string_view section) const { return FindSection(section) >= 0; }
  std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // Decimal, or hexadecimal after "$"; the default for anything else.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  // True for any number other than 0; the default when the value is not a number.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  // Control characters in a value become blanks, so a value always stays on its line.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void Clear();

 private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Entries;
    std::unordered_map<std::string, size_t> Index;  // by folded key
  };
  int64_t FindSection(std::string_view section) const;
  TSection& SectionForWrite(std::string_view section);
  void AddLine(std::string_view line, TSection*& current);

  std::vector<TSection> fSections;
  std::unordered_map<std::string, size_t> fIndex;  // by folded name
};

}  // namespace foundation
