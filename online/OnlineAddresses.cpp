// A variable that is set wins, even when it is empty.
#include "online/OnlineAddresses.h"

#include <cstdlib>

#include "foundation/product/MakerAddresses.h"

namespace common {
namespace {

// Supplies the online services with their addresses and signing text: each public function hands
// Choose a variable's name and the built-in value, and Choose reads the environment anew on every
// call and keeps nothing between calls.
std::string Choose(const char* variable, std::string built) {
  if (const char* value = std::getenv(variable)) return value;
  return built;
}

}  // namespace

std::string UpdateBaseUrl() { return Choose("TW_UPDATE_URL", foundation::UpdateUrl()); }
std::string UpdateNewsUrl() { return Choose("TW_UPDATE_NEWS_URL", TW_UPDATE_NEWS_URL); }
std::string UpdateDownloadUrl() { return Choose("TW_DOWNLOAD_URL", TW_DOWNLOAD_URL); }
std::string StatsEndpoint() { return Choose("TW_STATS_URL", foundation::StatsUrl()); }
std::string StatsSigningText() { return Choose("TW_STATS_SIGNING_TEXT", TW_STATS_SIGNING_TEXT); }

}  // namespace common
