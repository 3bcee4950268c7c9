// The remaining-time estimate on a clock the test moves: the coarse texts, no estimate too
// early or before anything was counted, the percentage and the rates, start and stop.
#include "app/run/Etr.h"

#include <gtest/gtest.h>

namespace {

using app::TEtr;

// The window's estimate: polled every 2 s, no estimate in the first 8 s, 4 items a second.
struct EtrFixture : ::testing::Test {
  int64_t Now = 1'000'000;
  int32_t Counted = 0;
  int Displays = 0;
  bool TimersOn = false;
  TEtr Etr{[this] { return Now; }};

  void SetUp() override {
    Etr.NoEtrDelay = 8000;
    Etr.PollPeriod = 2000;
    Etr.DisplayPeriod = 5000;
    Etr.RatePerSecond = 4.0;
    Etr.OnPoll = [this](int32_t& position) { position = Counted; };
    Etr.OnDisplay = [this] { ++Displays; };
    Etr.OnTimers = [this](bool on) { TimersOn = on; };
  }
  // Moves the clock and polls.
  void At(int64_t msFromStart, int32_t counted, int64_t start) {
    Now = start + msFromStart;
    Counted = counted;
    Etr.PollTick();
  }
};

TEST(EtrText, CoarseTextsOfRemainingTimes) {
  const struct {
    int64_t Ms;
    const char* Text;
  } cases[] = {
      {0, "5 seconds"},          {3'000, "5 seconds"},      {5'000, "5 seconds"},
      {37'000, "35 seconds"},    {66'000, "65 seconds"},    {67'000, "2 minutes"},
      {59 * 60'000, "60 minutes"}, {90 * 60'000, "1 hour"},  {150 * 60'000, "2 hours"},
      {7 * 3'600'000 + 1, "7 hours"}, {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app::CoarseRemainingText(c.Ms, {}), c.Text) << c.Ms;
  app::TEtrUnits german{"Stunden", "Stunde", "Minuten", "Minute", "Sekunden", "Sekunde"};
  EXPECT_EQ(app::CoarseRemainingText(90 * 60'000, german), "1 Stunde");
}

TEST_F(EtrFixture, NoEstimateEarlyOrBeforeAnythingWasCounted) {
  Etr.SetMin(0);
  Etr.SetMax(100);
  Etr.Start();
  const int64_t start = Now;
  EXPECT_TRUE(Etr.Started());
  EXPECT_TRUE(TimersOn);
  EXPECT_EQ(Displays, 1);
  At(4'000, 10, start);  // too early to poll: the position stays
  EXPECT_EQ(Etr.Position(), 0);
  EXPECT_EQ(Etr.CoarseETRAsString(), "");
  At(9'000, 0, start);  // polled, but nothing counted
  EXPECT_EQ(Etr.EstimatedTimeRemaining(), -1);
  At(10'000, 10, start);  // 10 % in 10 s: 90 s left, shown at once
  EXPECT_EQ(Displays, 2);
  EXPECT_EQ(Etr.EstimatedTimeRemaining(), 90'000);
  EXPECT_EQ(Etr.CoarseETRAsString(), "2 minutes");
  EXPECT_EQ(Etr.FineETRAsString("hh:nn:ss"), "00:01:30");
  EXPECT_DOUBLE_EQ(Etr.Percentage(), 10.0);
  EXPECT_DOUBLE_EQ(Etr.Rate(), 10.0 / 40.0);        // 10 items in 10 s at 4 a second
  EXPECT_DOUBLE_EQ(Etr.InstantRate(), 10.0 / 4.0);  // 10 items in the last second
  // Extrapolated from the last poll, then less all the time up to now.
  Now = start + 30'000;
  EXPECT_EQ(Etr.EstimatedTimeRemaining(), 70'000);
  Now = start + 200'000;
  EXPECT_EQ(Etr.EstimatedTimeRemaining(), 0);
  Etr.MaximumTimeEstimation = 20'000;
  Now = start + 30'000;
  EXPECT_EQ(Etr.EstimatedTimeRemaining(), 20'000);
  // Min and Max cannot change while started.
  Etr.SetMax(5);
  EXPECT_EQ(Etr.Max(), 100);
  Etr.Stop();
  EXPECT_FALSE(TimersOn);
  EXPECT_EQ(Displays, 3);
  EXPECT_EQ(Etr.CompletionTime(), 30'000);
  EXPECT_EQ(Etr.ElapsedTime(), 30'000);
}

TEST_F(EtrFixture, EqualBoundsGiveNoPercentageAndStartNeedsAPollHandler) {
  Etr.SetMin(7);
  Etr.SetMax(7);
  Etr.Start();
  EXPECT_EQ(Etr.Percentage(), 0.0);
  Etr.Stop();
  TEtr bare{[this] { return Now; }};
  bare.Start();
  EXPECT_FALSE(bare.Started());
  EXPECT_EQ(bare.CompletionTime(), 0);
}

}  // namespace
