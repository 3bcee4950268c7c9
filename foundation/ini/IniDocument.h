// An INI file held in memory that keeps section order, letter case, repeated
// sections and keys it does not know, read from UTF-8 (BOM optional) and
// written as UTF-8 with a BOM and CR LF line ends, replaced atomically.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/profiles/PersistedProperty.h"

namespace foundation {

class TIniDocument {
 public:
  struct Entry {
    std::string Key, Value;
  };
  struct Section {
    std::string Name;
    std::vector<Entry> Entries;
  };

  static constexpr int64_t kMaxFileSize = 32 << 20;

  explicit TIniDocument(bool caseSensitive = true) : fCaseSensitive(caseSensitive) {}

  void Parse(std::string_view text);
  std::string Text() const;
  // A missing file reads as empty; a file over kMaxFileSize or unreadable answers false.
  bool LoadFromFile(const std::string& path);
  // Writes a temporary file beside the target, syncs it and renames it over the
  // target, creating the folder when missing. False when any step fails.
  bool SaveToFile(const std::string& path) const;

  const std::vector<Section>& Sections() const { return fSections; }
  bool SectionExists(std::string_view section) const { return Find(section) != nullptr; }
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Erases every section of that name (every section for an empty name).
  void EraseSection(std::string_view section);
  void Clear() { fSections.clear(); }

  const Section* Find(std::string_view section) const;

 private:
  Section* FindMutable(std::string_view section);
  bool Same(std::string_view a, std::string_view b) const;

  bool fCaseSensitive;
  std::vector<Section> fSections;
};

// The values of one section as a property store.
class TIniSectionStore : public TPropertyStore {
 public:
  TIniSectionStore(TIniDocument& ini, std::string section) : fIni(ini), fSection(std::move(section)) {}
  std::optional<std::string> ReadValue(std::string_view name) override { return fIni.ReadString(fSection, name); }
  void WriteValue(std::string_view name, const std::string& text) override { fIni.WriteString(fSection, name, text); }

 private:
  TIniDocument& fIni;
  std::string fSection;
};

enum class TFileRead { Read, Missing, TooLarge, Failed };
// The whole of a regular file of at most maxSize bytes; bytes is empty unless Read.
TFileRead ReadFileCapped(const std::string& path, int64_t maxSize, std::string& bytes);

// Writes bytes to path through a temporary file, fsync and rename; false on any failure. The
// bytes are written into a file without a name where the file system has those, which gets a
// temporary name only to be renamed: a process that ends while it writes leaves nothing
// beside path. The file gets the permission bits mode (less the process's umask): by default
// readable by the user alone, since settings and profiles hold paths, addresses and names.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);
// Tests only: called once the bytes are synced, before the file takes path's place (nullptr:
// nothing).
void SetReplaceFileSyncedHookForTests(void (*hook)());

}  // namespace foundation
