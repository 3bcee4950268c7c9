// The profile-name prompt's rules.
#include "dialogs/ProfileNameRules.h"

#include <algorithm>

namespace dialogs {

bool ProfileNameAcceptable(std::string_view name) {
  // Trimmed like the window's text: every control character and blank counts as space.
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
}

std::optional<char> RefusedProfileNameStart(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (char c : {'<', '.'})
    if (name.front() == c) return c;
  return std::nullopt;
}

}  // namespace dialogs
