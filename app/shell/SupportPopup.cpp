// The support pop-up: one time-limited GET, the framing page and its private file.
#include "app/shell/SupportPopup.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string_view>

#include "foundation/system/FileUtils.h"
#include "foundation/product/ProductUtils.h"

namespace app {
namespace {

constexpr int64_t kMaxAnswerBytes = 256 * 1024;  // only the status matters

// Both kinds of quotes are escaped because the results also land inside attribute values. Each
// character is handled once, so the ampersand of an inserted entity isn't escaped again.
std::string HtmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

constexpr std::string_view kPage =
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%TITLE%</title>\n"
    "<link rel=\"icon\" href=\"file://%ICON%\">\n"
    "<style>html,body{margin:0;padding:0;overflow:hidden}"
    "iframe{display:block;width:515px;height:460px;border:0;margin:auto}</style>\n"
    "</head>\n<body>\n<iframe src=\"%URL%\" width=\"515\" height=\"460\"></iframe>\n</body>\n</html>\n";

// The search resumes behind the inserted text, so a replacement that contains the searched text
// can't make the loop run forever.
void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Writes the bytes to a new file "tnwpopup-XXXXXX.html" of folder (O_EXCL, mode 0600); its path.
std::string WritePrivateFile(const std::string& folder, const std::string& bytes) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "tnwpopup-XXXXXX.html";
  // The 5 is the length of ".html", which must stay behind the six X's. mkstemps overwrites the
  // X's in path itself, so path then holds the real file name.
  const int fd = ::mkstemps(path.data(), 5);
  if (fd < 0) return {};
  size_t done = 0;
  // One write may take only part of the bytes, so the loop continues from where it stopped. An
  // error or a write of nothing ends it, and the short count marks the file as failed.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // close is called first so that the descriptor is released even after a short write; its own
  // failure counts too, since it can report a late write error. An incomplete file is removed
  // below.
  const bool ok = ::close(fd) == 0 && done == bytes.size();
  if (ok) return path;
  ::unlink(path.c_str());
  return {};
}

}  // namespace

std::string SupportPopupPage(const std::string& url, const std::string& programFile) {
  std::string page(kPage);
  ReplaceAll(page, "%TITLE%", HtmlEscaped(foundation::kProductName));
  ReplaceAll(page, "%ICON%", HtmlEscaped(programFile));
  ReplaceAll(page, "%URL%", HtmlEscaped(url));
  return page;
}

// Returns the page's path once it has been opened, and an empty string for every failure along the
// way. The page loads the address itself in its frame; the request made here only decides whether
// it is worth showing, and its body is not used.
std::string ShowSupportPopup(const std::string& url, const std::string& programFile, const std::string& folder,
                             const TSupportPopupServices& services) {
  if (url.empty()) return {};
  common::THttpRequest request;
  request.Url = url;
  request.ConnectTimeoutMs = request.TransferTimeoutMs = request.TotalTimeoutMs = kSupportPopupTimeoutMs;
  request.MaxBodyBytes = kMaxAnswerBytes;
  // A service that is set takes the place of the real request, and likewise for opening the file
  // below, so both can be exchanged by the caller.
  const common::THttpResponse answer = services.Get ? services.Get(request) : common::HttpGet(request);
  if (!answer.Completed || answer.Status != 200) return {};
  const std::string file = WritePrivateFile(folder, SupportPopupPage(url, programFile));
  if (file.empty()) return {};
  const bool opened = services.Open ? services.Open(file) : foundation::ShellOpenFile(file);
  // The file must outlive this call, because the program that shows it may read it later; removing
  // it is left to the caller. If nothing could open it, it is deleted here.
  if (opened) return file;
  ::unlink(file.c_str());
  return {};
}

}  // namespace app
