// Name lookups of the profile enumerations.
#include "foundation/profiles/ProfileEnums.h"

#include <strings.h>

namespace foundation {

// Scans a name table in order and answers the index of the first entry equal in length and,
// ignoring case, in letters.
std::optional<int32_t> NameToOrdinal(std::span<const std::string_view> names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].size() == name.size() && strncasecmp(names[i].data(), name.data(), name.size()) == 0)
      return int32_t(i);
  return std::nullopt;
}

}  // namespace foundation
