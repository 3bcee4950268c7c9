// Reading and writing the UTF-16 INI text of the language files.
#include "foundation/ini/UnicodeIniFile.h"

#include <cerrno>
#include <cstring>

#include "foundation/ini/IniDocument.h"
#include "foundation/product/ProductUtils.h"
#include "foundation/strings/Utf16.h"

namespace foundation {
namespace {

// Holds INI text in memory as UTF-8 and converts from and to UTF-16 only when loading and saving.
// Loading cuts the text into lines and hands each to AddLine, which fills the sections; Bytes
// walks them in order to build the file again. The vectors keep the order of sections and keys,
// while fIndex and each section's Index map folded names to positions in them. Code that inserts,
// removes or reorders entries has to keep vector and index in step.
std::string Fold(std::string_view text) { return FoldAsciiCase(text); }

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and get
// trimmed as blanks.
bool IsBlankOrControl(char c) { return uint8_t(c) <= 32; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// Bytes outside A to Z stay as they are, so multi-byte UTF-8 characters survive, and accented
// letters that differ in case remain different names.
std::string FoldAsciiCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return folded;
}

// Folding never changes the length, so texts of unequal size are rejected before any copy is made.
bool SameTextAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FoldAsciiCase(a) == FoldAsciiCase(b);
}

bool TUnicodeIniFile::LoadFromFile(const std::string& path, std::string* error) {
  // Clearing first means that each failure below leaves an empty document rather than the previous
  // file's contents.
  Clear();
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  std::string bytes;
  switch (ReadFileCapped(path, kMaxFileSize, bytes)) {
    case TFileRead::Read: break;
    case TFileRead::Missing: return fail(std::strerror(ENOENT));
    case TFileRead::TooLarge: return fail("The file is too large");
    case TFileRead::Failed: return fail("The file cannot be read");
  }
  LoadFromBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return true;
}

void TUnicodeIniFile::LoadFromBytes(std::span<const uint8_t> bytes) {
  Clear();
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) bytes = bytes.subspan(2);
  const std::u16string units = Utf16FromLEBytes(bytes);
  TSection* current = nullptr;
  size_t start = 0;
  // The loop runs one step past the last unit so that a final line without a line end is still
  // added. In "a=1\r\nb=2" the CR at 3 ends the first line, the LF at 4 finds start already at 4
  // and adds nothing, and i = 8 ends the second line.
  for (size_t i = 0; i <= units.size(); ++i) {
    if (i < units.size() && units[i] != u'\r' && units[i] != u'\n') continue;
    if (i > start) AddLine(Utf16ToUtf8(std::u16string_view(units).substr(start, i - start)), current);
    start = i + 1;
  }
}

// The caller's current pointer carries the open section from one line to the next; it is null
// before the first section and after a repeated one, and key lines are then dropped.
void TUnicodeIniFile::AddLine(std::string_view line, TSection*& current) {
  line = Trim(line);
  if (line.empty() || line.front() == ';') return;
  if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
    const std::string name(Trim(line.substr(1, line.size() - 2)));
    // The size before the push is the position the new section is about to take. For a name
    // already known, try_emplace changes nothing.
    auto [it, added] = fIndex.try_emplace(Fold(name), fSections.size());
    if (added) fSections.push_back({name, {}, {}});
    // The pointer is taken again after each push because growing fSections can move its elements.
    current = added ? &fSections.back() : nullptr;  // a repeated section is not read
    return;
  }
  // Only the first "=" splits the line: "a=b=c" gives the key "a" and the value "b=c".
  const size_t eq = line.find('=');
  if (!current || eq == std::string_view::npos) return;
  const std::string key(Trim(line.substr(0, eq)));
  // The entry is stored only when its folded key is new, which keeps the first of repeated keys
  // and the positions in Index right.
  if (current->Index.try_emplace(Fold(key), current->Entries.size()).second)
    current->Entries.emplace_back(key, std::string(Trim(line.substr(eq + 1))));
}

std::vector<uint8_t> TUnicodeIniFile::Bytes() const {
  std::string text;
  for (const TSection& section : fSections) {
    text += "[" + section.Name + "]\r\n";
    for (const auto& [key, value] : section.Entries) text += key + "=" + value + "\r\n";
    text += "\r\n";
  }
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  const std::vector<uint8_t> body = Utf16ToLEBytes(Utf8ToUtf16(text));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

bool TUnicodeIniFile::SaveToFile(const std::string& path) const {
  const std::vector<uint8_t> bytes = Bytes();
  return ReplaceFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int64_t TUnicodeIniFile::FindSection(std::string_view section) const {
  auto it = fIndex.find(Fold(section));
  return it == fIndex.end() ? -1 : int64_t(it->second);
}

std::optional<std::string> TUnicodeIniFile::ReadValue(std::string_view section, std::string_view key) const {
  const int64_t s = FindSection(section);
  if (s < 0) return std::nullopt;
  const TSection& found = fSections[size_t(s)];
  auto it = found.Index.find(Fold(key));
  if (it == found.Index.end()) return std::nullopt;
  return found.Entries[it->second].second;
}

std::string TUnicodeIniFile::ReadString(std::string_view section, std::string_view key,
                                        std::string_view defaultValue) const {
  // A key that exists with nothing after its "=" returns the empty text, not the default.
  std::optional<std::string> value = ReadValue(section, key);
  return value ? *value : std::string(defaultValue);
}

int32_t TUnicodeIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
  std::optional<std::string> value = ReadValue(section, key);
  int32_t number = 0;
  return value && TryParseInteger(*value, number) ? number : defaultValue;
}

bool TUnicodeIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  std::optional<std::string> value = ReadValue(section, key);
  int32_t number = 0;
  // The parse decides first: "2" gives true and "0" gives false, while text that does not parse
  // gives the default.
  return value && TryParseInteger(*value, number) ? number != 0 : defaultValue;
}

// The reference is good only until another section is added, since that can move the elements of
// fSections.
TUnicodeIniFile::TSection& TUnicodeIniFile::SectionForWrite(std::string_view section) {
  auto [it, added] = fIndex.try_emplace(Fold(section), fSections.size());
  if (added) fSections.push_back({std::string(section), {}, {}});
  return fSections[it->second];
}

void TUnicodeIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string text(value);
  // A CR or LF left in the value would end its line on the next load. The unsigned cast leaves
  // UTF-8 bytes from 0x80 up alone.
  for (char& c : text)
    if (uint8_t(c) < 32) c = ' ';
  TSection& target = SectionForWrite(section);
  // An existing key keeps its position and its original spelling; only its value is replaced.
  auto [it, added] = target.Index.try_emplace(Fold(key), target.Entries.size());
  if (added)
    target.Entries.emplace_back(std::string(key), std::move(text));
  else
    target.Entries[it->second].second = std::move(text);
}

void TUnicodeIniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void TUnicodeIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

// Both go together, because fIndex holds positions in fSections that would otherwise point past
// its end.
void TUnicodeIniFile::Clear() {
  fSections.clear();
  fIndex.clear();
}

}  // namespace foundation
