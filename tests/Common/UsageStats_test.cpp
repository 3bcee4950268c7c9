// The statistics queue: events only while statistics are on, each with the category of its
// time, a flush that empties the queue, and switching off dropping what waits.
#include "Common/UsageStats.h"

#include <gtest/gtest.h>

#include "foundation/ServiceHooks.h"

namespace {

using namespace common;

TEST(UsageStats, EventsQueueWhileOnAndAFlushTakesThemAll) {
  SetStatsEnabled(false);
  TrackStatsEvent("LaunchType", "normal", 0);
  EXPECT_TRUE(QueuedStatsEvents().empty());
  SetStatsEnabled(true);
  foundation::SetStatsCategory("Tarnowell5");
  TrackStatsEvent("ProcessedImages", "3", 3);
  foundation::SetStatsCategory("Other");
  TrackStatsEvent("Profile", "Web", 0);
  const auto queued = QueuedStatsEvents();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].Category, "Tarnowell5");
  EXPECT_EQ(queued[0].Action, "ProcessedImages");
  EXPECT_EQ(queued[0].Label, "3");
  EXPECT_EQ(queued[0].Value, 3);
  EXPECT_EQ(queued[1].Category, "Other");
  EXPECT_EQ(FlushStatsEvents(), 2);
  EXPECT_TRUE(QueuedStatsEvents().empty());
  EXPECT_EQ(FlushStatsEvents(), 0);
  TrackStatsEvent("Version", "5.0.0", 0);
  SetStatsEnabled(false);
  EXPECT_TRUE(QueuedStatsEvents().empty());
}

}  // namespace
