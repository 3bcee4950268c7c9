// The maker's addresses the online services use: fixed when the program is built (CMake
// cache strings, empty by default) and replaceable through the environment, so tests can
// point them at a server of their own. An empty address turns its service off.
#pragma once

#include <string>

namespace common {

std::string UpdateBaseUrl();       // TW_UPDATE_URL: the folder of the update-information file
std::string UpdateNewsUrl();       // TW_UPDATE_NEWS_URL: the news page of a new version
std::string UpdateDownloadUrl();   // TW_DOWNLOAD_URL: the download page
std::string StatsEndpoint();       // TW_STATS_URL: the page that receives statistics events
std::string StatsSigningText();    // TW_STATS_SIGNING_TEXT: the text the endpoint shares

}  // namespace common
