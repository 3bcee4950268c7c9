// A small HTTP client over libcurl for the program's online services: one GET with its
// time limits, a cap on the body it keeps and an explicit proxy; no Qt, safe on any thread.
#pragma once

#include <cstdint>
#include <string>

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
};

struct THttpResponse {
  bool Completed = false;  // the answer arrived whole (any status)
  long Status = 0;         // the HTTP status; 0 without an answer
  bool TooLarge = false;   // the body passed MaxBodyBytes
  bool TimedOut = false;
  std::string Body;        // at most MaxBodyBytes
  std::string Error;       // why it did not complete; empty when it did
};

// Performs the GET; never throws.
THttpResponse HttpGet(const THttpRequest& request);

}  // namespace common
