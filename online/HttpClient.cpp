// The GET over libcurl's easy interface: signals off (it runs on worker threads), only HTTP
// and HTTPS (redirections too), the caller's limits, and the body kept up to its cap.
#include "online/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

namespace common {
namespace {

// The list is applied to the first address and again to redirections, so a server cannot redirect
// the request to another scheme such as file.
constexpr const char* kProtocols = "http,https";

// Requests may start on several threads at once; call_once makes the others wait until libcurl's
// global set-up has finished.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared between HttpGet and WriteBody. TooLarge records that the cap stopped the transfer,
// which libcurl's general write error would not tell.
struct TSink {
  std::string* Body;
  int64_t Cap;
  bool TooLarge = false;
};

// Called once for each piece of the body. With a cap of 10 and 8 bytes kept, a piece of 2 fits
// exactly, but a piece of 3 is refused whole and the body stays at 8.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TSink*>(user);
  const size_t bytes = size * count;
  if (int64_t(sink->Body->size()) + int64_t(bytes) > sink->Cap) {
    sink->TooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  sink->Body->append(data, bytes);
  return bytes;
}

// Keeps the status line of each answer (the last one after redirections), cut at 200 bytes.
size_t KeepStatusLine(char* data, size_t size, size_t count, void* user) {
  const size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    auto* status = static_cast<std::string*>(user);
    *status = std::string(line.substr(0, std::min<size_t>(line.find_first_of("\r\n"), 200)));
  }
  // The full count is returned for skipped lines too, as libcurl treats a different count as an
  // error.
  return bytes;
}

int AbortCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abort = static_cast<const std::atomic<bool>*>(user);
  return abort->load() ? 1 : 0;  // non-zero ends the transfer
}

// The lower bound matters: libcurl reads a time-out of 0 as its default or as no limit, so 0 and
// negative values become 1 ms.
long Milliseconds(int64_t ms) { return long(std::clamp<int64_t>(ms, 1, 24 * 3600 * 1000)); }

}  // namespace

THttpResponse HttpGet(const THttpRequest& request) {
  THttpResponse response;
  GlobalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    response.Error = "the HTTP client could not be created";
    return response;
  }
  CURL* h = curl.get();
  TSink sink{&response.Body, std::max<int64_t>(0, request.MaxBodyBytes)};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.MaxRedirects > 0 ? 1L : 0L);
  // A negative count would mean unlimited redirections to libcurl, hence the floor of 0. With
  // redirections off, a 302 is itself the answer.
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(std::max(0, request.MaxRedirects)));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Set even when empty: an empty string turns proxies off, whereas an unset option would let
  // environment variables choose one.
  curl_easy_setopt(h, CURLOPT_PROXY, request.Proxy.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(request.ConnectTimeoutMs));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, Milliseconds(request.TotalTimeoutMs));
  // No byte for the transfer time-out ends it (libcurl counts in whole seconds).
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // The division drops fractions: 1500 ms gives 1 second. 400 ms would give 0, which switches the
  // check off, so it is raised to 1.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, Milliseconds(request.TransferTimeoutMs) / 1000));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // This can refuse a body by its announced length before it arrives; WriteBody covers answers
  // that announce none.
  if (request.MaxBodyBytes >= 0)
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.MaxBodyBytes));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, KeepStatusLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.StatusLine);
  if (request.Http10) curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
  if (request.Cookies) curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // in memory, this request only
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const std::string& line : request.Headers) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) break;
    (void)headers.release();
    // Appending to a non-empty list returns the same head, so the old pointer is released first;
    // reset alone would free the list being kept.
    headers.reset(grown);
  }
  // libcurl does not copy the list, so it has to stay alive until the transfer is over.
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.Abort) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, AbortCheck);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.Abort));
    // libcurl calls AbortCheck only while its progress meter is enabled, and it is off by default.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.Status);
  response.TooLarge = sink.TooLarge || code == CURLE_FILESIZE_EXCEEDED;
  response.TimedOut = code == CURLE_OPERATION_TIMEDOUT;
  response.Aborted = code == CURLE_ABORTED_BY_CALLBACK;
  // Completed speaks of the transfer, not the status: a 404 that arrives whole counts, so callers
  // must check Status as well.
  response.Completed = code == CURLE_OK;
  if (!response.Completed) {
    response.Error = error[0] ? error : curl_easy_strerror(code);
    // Only an oversized body is dropped; after a time-out or an abort, the part already received
    // stays in Body.
    if (response.TooLarge) response.Body.clear();
  }
  return response;
}

}  // namespace common
