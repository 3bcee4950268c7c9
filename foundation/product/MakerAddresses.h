// The maker's web addresses, fixed when the program is built (CMake cache strings); each is
// empty by default, and an empty address hides its link or skips what would use it.
#pragma once

#include <string>

namespace foundation {

std::string HomepageUrl();
std::string TutorialUrl();
std::string UpdateUrl();
std::string StatsUrl();
std::string SupportUrl();
std::string DownloadUrl();

}  // namespace foundation
