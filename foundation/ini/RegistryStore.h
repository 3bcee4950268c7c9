// A registry key as a store of persisted properties: each property a string value
// named after it. Reads see the key as it was when the store was opened; writes are
// gathered and written together by Flush, in one replacement of the hive file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/profiles/PersistedProperty.h"
#include "foundation/ini/RegistryAccess.h"

namespace foundation {

class TRegistryKeyStore : public TPropertyStore {
 public:
  // The key is read once, here; a missing key reads as empty.
  TRegistryKeyStore(TRegRoot root, std::string key);

  // A string value as it stands, a number as its decimal text; other types and
  // missing values read as absent.
  std::optional<std::string> ReadValue(std::string_view name) override;
  void WriteValue(std::string_view name, const std::string& text) override;
  // Writes the gathered values (creating the key); false when the registry cannot be
  // written. Nothing gathered: true, and nothing is touched.
  bool Flush() override;

 private:
  TRegRoot fRoot;
  std::string fKey;
  std::map<std::string, std::string> fRead;  // by folded name
  std::vector<std::pair<std::string, platform::TRegValue>> fPending;
};

}  // namespace foundation
