// The profile-name prompt's rules without windows: when OK may be pressed, which first
// characters a profile name may not have, and the texts of its refusals and question.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/localiser/Localiser.h"

namespace dialogs {

// OK is enabled only for a name that is not blank once trimmed.
bool ProfileNameAcceptable(std::string_view name);
// The character a name may not start with ("<" tested first, then "."), looking at the
// first character as typed; nullopt when the name may be used.
std::optional<char> RefusedProfileNameStart(std::string_view name);

inline constexpr const char* kRefusedNameStart = foundation::TT("Profile name cannot start with \"%s\".");
inline constexpr const char* kOverwriteProfile =
    foundation::TT("A profile with this name already exists. Do you want to overwrite it?");

}  // namespace dialogs
