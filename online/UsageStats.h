// Usage statistics: events are queued in memory and, while statistics are on, sent at each
// flush by a thread of their own, one signed GET per event, to the maker's endpoint.
// Nothing is sent while the endpoint is empty (the default).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/system/FileUtils.h"

namespace common {

struct TStatsEvent {
  foundation::TDateTime tTime = 0;  // when the event was queued (local time)
  std::string Category;  // the statistics category at the time the event was queued
  std::string Action;
  std::string Label;
  int64_t Value = 0;
};

// Switched by the setting CollectUsageInfo. Off: flushes send nothing and the queue keeps
// what was tracked, so turning statistics on sends it at the next flush.
void SetStatsEnabled(bool enabled);
bool StatsEnabled();

// Queues an event whether or not statistics are on (the queue keeps at most the newest
// few thousand). Safe on any thread.
void TrackStatsEvent(std::string_view action, std::string_view label, int64_t value);

// While statistics are on: takes every queued event and hands the batch to the sender,
// by default a new thread that sends it to StatsEndpoint(); with an empty endpoint the
// batch is dropped. The number of events taken (0 while off).
using TStatsSender = std::function<void(std::vector<TStatsEvent> batch)>;
void SetStatsSender(TStatsSender sender);
int FlushStatsEvents();

// The events waiting for the next flush.
std::vector<TStatsEvent> QueuedStatsEvents();

// The language sent with every event: the ISO 639 name of the user's locale (LC_ALL,
// LC_MESSAGES, LANG), read once; empty for the C locale. Tests may set another.
std::string StatsLanguage();
void SetStatsLanguage(std::string language);

// At the end of the process: gives running senders up to timeout to finish, then aborts
// what still runs. True when none was left running.
bool StopStatsSenders(std::chrono::milliseconds timeout);

// The pieces of one request.
std::string StatsQuery(const TStatsEvent& event, std::string_view language);
// MD5 of query + signing text over ASCII ("?" for every other character), lower case.
std::string StatsSignature(std::string_view query, std::string_view signingText);
// endpoint "?" query with each value percent-encoded (all but unreserved characters),
// then "&sig=" and the signature of the unencoded query.
std::string StatsAddress(std::string_view endpoint, const TStatsEvent& event, std::string_view language,
                         std::string_view signingText);
// The text with each character outside ASCII (a UTF-8 sequence, or a stray byte) as "?".
std::string AsciiOrQuestionMarks(std::string_view text);

// The proxy list the environment gives (http_proxy, https_proxy, ftp_proxy, each without
// scheme, credentials and trailing "/"), as "http=h:p;https=h:p"; and the proxy that list
// gives a URL ("host:port", empty for none).
std::string EnvironmentProxyList();
std::string ProxyForUrl(std::string_view proxyList, std::string_view url);

}  // namespace common
