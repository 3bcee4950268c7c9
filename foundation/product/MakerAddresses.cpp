// The addresses as the build defined them.
#include "foundation/product/MakerAddresses.h"

namespace foundation {

std::string HomepageUrl() { return TW_HOMEPAGE_URL; }
std::string TutorialUrl() { return TW_TUTORIAL_URL; }
std::string UpdateUrl() { return TW_UPDATE_URL; }
std::string StatsUrl() { return TW_STATS_URL; }
std::string SupportUrl() { return TW_SUPPORT_URL; }
std::string DownloadUrl() { return TW_DOWNLOAD_URL; }

}  // namespace foundation
