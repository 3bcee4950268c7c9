// The support pop-up shown when the main window closes: when the maker's support page
// answers, a small HTML page that frames it is written to a private file and opened.
#pragma once

#include <functional>
#include <string>

#include "online/HttpClient.h"

namespace app {

// The whole request may take this long, so a silent server delays the close at most so much.
inline constexpr int64_t kSupportPopupTimeoutMs = 5000;

struct TSupportPopupServices {
  std::function<common::THttpResponse(const common::THttpRequest&)> Get;  // unset: common::HttpGet
  std::function<bool(const std::string& file)> Open;                     // unset: the associated program
};

// The pop-up page: the support page in a frame, titled with the product, the icon the program file.
std::string SupportPopupPage(const std::string& url, const std::string& programFile);

// With a non-empty url that answers 200: the page written to a new file of its own in folder
// (created exclusively, readable by the user only) and opened. The file; empty when nothing
// was shown. Every failure is silent.
std::string ShowSupportPopup(const std::string& url, const std::string& programFile, const std::string& folder,
                             const TSupportPopupServices& services = {});

}  // namespace app
