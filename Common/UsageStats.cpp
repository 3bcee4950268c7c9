// One queue under a lock; the category comes from the foundation's stored category.
#include "Common/UsageStats.h"

#include <mutex>
#include <utility>

#include "foundation/MakerAddresses.h"
#include "foundation/ServiceHooks.h"

namespace common {
namespace {

// Holds usage events in one process-wide queue from TrackStatsEvent until FlushStatsEvents takes
// them out. The switch, the queue and the sender share gLock, and new events are dropped until
// SetStatsEnabled turns the switch on.
std::mutex gLock;
bool gEnabled = false;
std::vector<TStatsEvent> gQueue;
TStatsSender gSender;

}  // namespace

void SetStatsEnabled(bool enabled) {
  std::lock_guard lock(gLock);
  gEnabled = enabled;
  if (!enabled) gQueue.clear();
}

bool StatsEnabled() {
  std::lock_guard lock(gLock);
  return gEnabled;
}

void TrackStatsEvent(std::string_view action, std::string_view label, int64_t value) {
  std::string category = foundation::StatsCategory();
  std::lock_guard lock(gLock);
  if (!gEnabled) return;
  gQueue.push_back({std::move(category), std::string(action), std::string(label), value});
}

void SetStatsSender(TStatsSender sender) {
  std::lock_guard lock(gLock);
  gSender = std::move(sender);
}

int FlushStatsEvents() {
  std::vector<TStatsEvent> batch;
  TStatsSender sender;
  {
    // Queue and sender are taken under the lock, but the sender runs after its release: gLock is
    // not recursive, so a sender that called TrackStatsEvent under it would deadlock.
    std::lock_guard lock(gLock);
    batch.swap(gQueue);
    sender = gSender;
  }
  // Counted before the move gives the batch away; dropped events count too.
  const int count = int(batch.size());
  if (count > 0 && sender && !foundation::StatsUrl().empty()) sender(std::move(batch));
  return count;
}

std::vector<TStatsEvent> QueuedStatsEvents() {
  std::lock_guard lock(gLock);
  return gQueue;
}

}  // namespace common
