// A small HTTP client over libcurl for the program's online services: one GET with its
// time limits, a cap on the body it keeps and an explicit proxy; no Qt, safe on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace common {

struct THttpRequest {
  std::string Url;  // "http://" or "https://" only
  // "host:port" (or a full proxy URL); empty goes direct, whatever the environment says.
  std::string Proxy;
  int64_t ConnectTimeoutMs = 5000;   // to have the connection
  int64_t TransferTimeoutMs = 5000;  // the longest stretch without a byte arriving
  int64_t TotalTimeoutMs = 10000;    // the whole request, redirections included
  int64_t MaxBodyBytes = 1 << 20;    // a longer body ends the request as failed
  int MaxRedirects = 5;
  bool Http10 = false;          // ask with the protocol version HTTP/1.0
  bool Cookies = false;         // keep cookies across the redirections of this request
  std::vector<std::string> Headers;  // extra request lines, "Name: value"
  // When set and it turns true, the transfer is abandoned within about 100 ms.
  const std::atomic<bool>* Abort = nullptr;
};

struct THttpResponse {
  bool Completed = false;  // the answer arrived whole (any status)
  long Status = 0;         // the HTTP status; 0 without an answer
  std::string StatusLine;  // the last answer's first line, "HTTP/1.0 404 Not Found"
  bool TooLarge = false;   // the body passed MaxBodyBytes
  bool TimedOut = false;
  bool Aborted = false;    // stopped through THttpRequest::Abort
  std::string Body;        // at most MaxBodyBytes
  std::string Error;       // why it did not complete; empty when it did
};

// Performs the GET; never throws.
THttpResponse HttpGet(const THttpRequest& request);

}  // namespace common
