// Usage statistics: events are queued while statistics are on and taken out in one batch
// per flush. No sender is built in: a batch goes to an installed one, else it is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

struct TStatsEvent {
  std::string Category;  // the statistics category at the time the event was queued
  std::string Action;
  std::string Label;
  int64_t Value = 0;
};

// Switched by the setting CollectUsageInfo; off: events are dropped, the queue is emptied.
void SetStatsEnabled(bool enabled);
bool StatsEnabled();

// Queues an event when statistics are on. Safe on any thread.
void TrackStatsEvent(std::string_view action, std::string_view label, int64_t value);

// Takes every queued event out of the queue and hands the batch to the sender; without a
// sender address (StatsUrl) or a sender the batch is dropped. The number of events taken.
using TStatsSender = std::function<void(std::vector<TStatsEvent> batch)>;
void SetStatsSender(TStatsSender sender);
int FlushStatsEvents();

// The events waiting for the next flush.
std::vector<TStatsEvent> QueuedStatsEvents();

}  // namespace common
