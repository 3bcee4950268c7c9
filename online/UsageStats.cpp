// One queue under a lock; each flush gives its batch, with copies of everything the sending
// needs, to a detached thread. The threads are counted so that the end of the process can
// give them a moment and then abort them; their shared record is never freed.
#include "online/UsageStats.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "online/HttpClient.h"
#include "online/OnlineAddresses.h"
#include "foundation/localiser/LocaleFile.h"
#include "foundation/product/ServiceHooks.h"
#include "foundation/system/SystemUtils.h"
#include "platform/CrashHandler.h"
#include "platform/PercentEncoding.h"

namespace common {
namespace {

// Collects usage events and sends them as signed HTTP GET requests. TrackStatsEvent fills the
// queue even while sending is disabled; FlushStatsEvents takes the whole queue at once and gives
// it to the installed sender, or else to StartSender, whose thread sends one request per event.
// gLock guards the queue, the sender and the language, while the lock in TSenders guards the count
// of threads; the two are never held together. StopStatsSenders belongs at the end, because the
// abort flag it may set is never cleared.
constexpr size_t kMaxQueued = 5000;

std::mutex gLock;
// Atomic because the sending threads read it without gLock.
std::atomic<bool> gEnabled{false};
std::vector<TStatsEvent> gQueue;
TStatsSender gSender;
bool gLanguageRead = false;
std::string gLanguage;

// The running senders; made once and never freed, as detached threads may outlive main.
struct TSenders {
  std::mutex Lock;
  std::condition_variable Done;
  int Running = 0;
  std::atomic<bool> Abort{false};
};
TSenders& Senders() {
  static TSenders* senders = new TSenders;
  return *senders;
}

struct TBatch {
  std::vector<TStatsEvent> Events;
  std::string Endpoint, SigningText, Language;
};

// The first variable that is not empty decides, even if its value is unusable. "de_DE.UTF-8" gives
// "de"; "C" gives an empty text, because only two or three small letters are accepted.
std::string LanguageFromEnvironment() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value && *value) {
      locale = value;
      break;
    }
  }
  const size_t end = locale.find_first_of("_.@");
  std::string language = locale.substr(0, end);
  const bool letters = std::all_of(language.begin(), language.end(),
                                   [](unsigned char c) { return std::isalpha(c) && std::islower(c); });
  return letters && language.size() >= 2 && language.size() <= 3 ? language : std::string();
}

// Sends one event; true when the endpoint answered exactly "OK".
bool SendEvent(const TBatch& batch, const TStatsEvent& event, TSenders& senders) {
  // Tested again for each event, so disabling the statistics also stops a batch under way; its
  // remaining events are lost, as they have already left the queue.
  if (!gEnabled || batch.Endpoint.empty()) return false;
  THttpRequest request;
  request.Url = StatsAddress(batch.Endpoint, event, batch.Language, batch.SigningText);
  request.Proxy = ProxyForUrl(EnvironmentProxyList(), request.Url);
  request.ConnectTimeoutMs = 10000;
  request.TransferTimeoutMs = request.TotalTimeoutMs = 30000;
  request.Abort = &senders.Abort;
  const THttpResponse response = HttpGet(request);
  // The body must match to the byte, so "OK" followed by a line end counts as a failure.
  return response.Completed && response.Body == "OK";
}

void StartSender(TBatch batch) {
  TSenders& senders = Senders();
  {
    std::lock_guard lock(senders.Lock);
    if (senders.Abort) return;
    // Counted before the thread exists, so a StopStatsSenders that follows at once already waits
    // for it.
    ++senders.Running;
  }
  try {
    std::thread([batch = std::move(batch), &senders] {
      platform::KeepThreadCrashStack();
      for (const TStatsEvent& event : batch.Events) {
        if (senders.Abort) break;
        (void)SendEvent(batch, event, senders);  // a lost event is not retried
      }
      std::lock_guard lock(senders.Lock);
      --senders.Running;
      senders.Done.notify_all();
    }).detach();
  } catch (const std::exception&) {
    std::lock_guard lock(senders.Lock);
    // No thread was started, so the count is taken back; the batch is dropped.
    --senders.Running;
  }
}

std::string Encode(std::string_view value) { return platform::PercentEncode(value, "-._~"); }

}  // namespace

void SetStatsEnabled(bool enabled) { gEnabled = enabled; }

bool StatsEnabled() { return gEnabled; }

void TrackStatsEvent(std::string_view action, std::string_view label, int64_t value) {
  // The category and the time are fetched before locking, so the service hook does not run under
  // gLock.
  std::string category = foundation::StatsCategory();
  const foundation::TDateTime now = foundation::NowDateTime();
  std::lock_guard lock(gLock);
  // A full queue gives up its oldest event, so the newest 5000 remain.
  if (gQueue.size() >= kMaxQueued) gQueue.erase(gQueue.begin());
  gQueue.push_back({now, std::move(category), std::string(action), std::string(label), value});
}

void SetStatsSender(TStatsSender sender) {
  std::lock_guard lock(gLock);
  gSender = std::move(sender);
}

int FlushStatsEvents() {
  // While disabled the queue is left as it is, and its events go out with the first flush after
  // enabling. With statistics enabled but no endpoint, the events are taken out and dropped, and
  // their number is still returned.
  if (!gEnabled) return 0;
  TBatch batch;
  TStatsSender sender;
  {
    std::lock_guard lock(gLock);
    batch.Events.swap(gQueue);
    sender = gSender;
  }
  const int count = int(batch.Events.size());
  batch.Endpoint = StatsEndpoint();
  if (count == 0 || batch.Endpoint.empty()) return count;
  if (sender) {
    // Called without gLock, so the sender may itself track events or flush without a deadlock.
    sender(std::move(batch.Events));
    return count;
  }
  batch.SigningText = StatsSigningText();
  batch.Language = StatsLanguage();
  StartSender(std::move(batch));
  return count;
}

std::vector<TStatsEvent> QueuedStatsEvents() {
  std::lock_guard lock(gLock);
  return gQueue;
}

std::string StatsLanguage() {
  std::lock_guard lock(gLock);
  // A separate flag is needed because an empty language is a valid answer and must not cause
  // another look at the environment.
  if (!gLanguageRead) gLanguage = LanguageFromEnvironment();
  gLanguageRead = true;
  return gLanguage;
}

void SetStatsLanguage(std::string language) {
  std::lock_guard lock(gLock);
  gLanguage = std::move(language);
  gLanguageRead = true;
}

bool StopStatsSenders(std::chrono::milliseconds timeout) {
  TSenders& senders = Senders();
  std::unique_lock lock(senders.Lock);
  const bool finished = senders.Done.wait_for(lock, timeout, [&] { return senders.Running == 0; });
  // Running transfers are told to abort but are not waited for. From then on StartSender drops its
  // batches; if all threads ended in time the flag stays clear and later flushes can still send.
  if (!finished) senders.Abort = true;
  return finished;
}

// The plain text that is signed, without percent encoding. Its fields and their order must stay in
// step with StatsAddress, or the signature would not fit the address sent.
std::string StatsQuery(const TStatsEvent& event, std::string_view language) {
  std::string query = "cat=" + event.Category + "&act=" + event.Action + "&lbl=" + event.Label +
                      "&val=" + std::to_string(event.Value);
  if (!language.empty()) query += "&lng=" + std::string(language);
  return query;
}

std::string AsciiOrQuestionMarks(std::string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ascii += char(c);
      ++i;
      continue;
    }
    // One question mark stands for a whole UTF-8 character: the bytes 61 C3 A9 give "a?". In E2 82
    // 41 the third byte does not continue the sequence, so the result is "?A" and the letter is
    // kept. A stray continuation byte gets its own mark.
    const size_t length = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    size_t n = 1;  // a sequence cut short by a byte that does not continue it ends there
    while (n < length && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    ascii += '?';
    i += n;
  }
  return ascii;
}

std::string StatsSignature(std::string_view query, std::string_view signingText) {
  std::string digest = foundation::MD5HexOfText(AsciiOrQuestionMarks(std::string(query) + std::string(signingText)));
  // Only the hexadecimal digits A-F can change here; the signature is sent in small letters.
  std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return digest;
}

std::string StatsAddress(std::string_view endpoint, const TStatsEvent& event, std::string_view language,
                         std::string_view signingText) {
  std::string address = std::string(endpoint) + "?cat=" + Encode(event.Category) + "&act=" + Encode(event.Action) +
                        "&lbl=" + Encode(event.Label) + "&val=" + std::to_string(event.Value);
  if (!language.empty()) address += "&lng=" + Encode(language);
  // The signature comes last and does not cover itself. An empty language is missing from both the
  // address and the signed text.
  return address + "&sig=" + StatsSignature(StatsQuery(event, language), signingText);
}

// Builds a list such as "http=host:3128;https=host:3129" from the variables with small-letter
// names, leaving out those unset or empty.
std::string EnvironmentProxyList() {
  std::string list;
  for (const char* scheme : {"http", "https", "ftp"}) {
    const char* value = std::getenv((std::string(scheme) + "_proxy").c_str());
    if (!value || !*value) continue;
    std::string_view proxy(value);
    // ProxyForUrl splits at the first colon, so a scheme or a user name left in front would be
    // taken for the host. The last @ is used because a password may contain one.
    if (const size_t at = proxy.find("://"); at != std::string_view::npos) proxy.remove_prefix(at + 3);
    if (const size_t at = proxy.rfind('@'); at != std::string_view::npos) proxy.remove_prefix(at + 1);
    while (!proxy.empty() && proxy.back() == '/') proxy.remove_suffix(1);
    if (proxy.empty()) continue;
    if (!list.empty()) list += ';';
    list += std::string(scheme) + "=" + std::string(proxy);
  }
  return list;
}

std::string ProxyForUrl(std::string_view proxyList, std::string_view url) {
  std::string list(proxyList);
  std::transform(list.begin(), list.end(), list.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (list.empty()) return {};
  std::string scheme = "http";
  for (const char* other : {"https", "ftp", "gopher", "socks"})
    if (url.starts_with(std::string(other) + "://")) scheme = other;
  std::string entry = list;
  // "http=" is not found inside "https=", as the s stands before the equals sign. From
  // "http=a:80;https=b:81" an https address gets "b:81". A list without any equals sign is one
  // proxy for all schemes; one that names only other schemes gives none.
  if (const size_t at = list.find(scheme + "="); at != std::string::npos) {
    entry = list.substr(at + scheme.size() + 1);
    const size_t semicolon = entry.find(';');
    entry = entry.substr(0, semicolon != std::string::npos ? semicolon : entry.find(' '));
  } else if (list.find('=') != std::string::npos) {
    return {};
  }
  const size_t colon = entry.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  const std::string_view portText = std::string_view(entry).substr(colon + 1);
  long port = 0;
  // At most five digits reach stol, so it cannot throw; any other port text leaves 0.
  if (!portText.empty() && portText.size() <= 5 &&
      std::all_of(portText.begin(), portText.end(), [](unsigned char c) { return std::isdigit(c); }))
    port = std::stol(std::string(portText));
  return entry.substr(0, colon) + ":" + std::to_string(port);
}

}  // namespace common
