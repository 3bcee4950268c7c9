// Persisted properties in a registry key, read from one snapshot and written in one go.
#include "foundation/ini/RegistryStore.h"

#include "foundation/ini/UnicodeIniFile.h"

namespace foundation {

// Copies the key's string and number values into fRead once and answers reads from that map.
// Writes queue in fPending and become visible to ReadValue only after Flush has stored them.
TRegistryKeyStore::TRegistryKeyStore(TRegRoot root, std::string key) : fRoot(root), fKey(std::move(key)) {
  const platform::TRegHive hive = platform::ReadRegistryHive(fRoot);
  const platform::TRegKeyData* data = hive.FindKey(fKey);
  if (!data) return;
  for (const auto& [name, value] : data->Values) {
    // Both number types become decimal text, so a stored 5 reads as "5".
    if (value.Type == platform::rdString)
      fRead[FoldAsciiCase(name)] = value.Text;
    else if (value.Type == platform::rdInteger || value.Type == platform::rdInt64)
      fRead[FoldAsciiCase(name)] = std::to_string(value.Number);
  }
}

std::optional<std::string> TRegistryKeyStore::ReadValue(std::string_view name) {
  auto it = fRead.find(FoldAsciiCase(name));
  if (it == fRead.end()) return std::nullopt;
  return it->second;
}

void TRegistryKeyStore::WriteValue(std::string_view name, const std::string& text) {
  fPending.emplace_back(std::string(name), platform::TRegValue::String(text));
}

bool TRegistryKeyStore::Flush() {
  if (fPending.empty()) return true;
  try {
    platform::TRegistry reg(fRoot);
    if (!reg.OpenKey(fKey, true)) return false;
    reg.WriteValues(fPending);
  } catch (const ERegistryException&) {
    return false;
  }
  // Reached only after the write went through; on failure fPending is kept, so Flush can be called
  // again. Of several writes to one name, the last is what reads then see.
  for (auto& [name, value] : fPending) fRead[FoldAsciiCase(name)] = value.Text;
  fPending.clear();
  return true;
}

}  // namespace foundation
