// The estimate of the remaining time of a counted task: the position is polled now and then,
// the remaining time extrapolated from the rate so far and told as a coarse text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace app {

// Words of the coarse text, filled with the translations each time the window is shown.
struct TEtrUnits {
  std::string Hours = "hours", Hour = "hour", Minutes = "minutes", Minute = "minute", Seconds = "seconds",
              Second = "second";
};

class TEtr {
 public:
  // Milliseconds of a monotonic clock.
  using TClock = std::function<int64_t()>;
  static int64_t SteadyMilliseconds();

  explicit TEtr(TClock clock = SteadyMilliseconds);
  // Another clock (tests drive the estimate with one of their own); only while stopped.
  void SetClock(TClock clock) {
    if (!fStarted) fClock = std::move(clock);
  }

  // ---- settings
  int32_t Min() const { return fMin; }
  int32_t Max() const { return fMax; }
  void SetMin(int32_t value);  // ignored while started
  void SetMax(int32_t value);  // ignored while started
  int32_t DisplayPeriod = 1000;     // ms between OnDisplay calls
  int32_t PollPeriod = 15000;       // ms between OnPoll calls
  int32_t NoEtrDelay = 20000;       // no estimate before this many ms
  double RatePerSecond = 75.0;      // the unit of the rates
  int64_t MaximumTimeEstimation = 0;  // ms; 0: no cap
  TEtrUnits Units;
  void SetCDRatePerSecond() { RatePerSecond = 75.0; }
  void SetDVDRatePerSecond() { RatePerSecond = 676.0; }
  void SetBDRatePerSecond() { RatePerSecond = 2248.0; }

  // ---- events
  // Answers the current position (the argument comes in as the position so far).
  std::function<void(int32_t& position)> OnPoll;
  std::function<void()> OnDisplay;
  // The owner switches its poll timer (PollPeriod) and display timer (DisplayPeriod).
  std::function<void(bool on)> OnTimers;

  // ---- state
  void Start();
  void Stop();
  bool Started() const { return fStarted; }
  int32_t Position() const { return fPosition; }
  void SetPosition(int32_t value);
  double Percentage() const;
  double Rate() const;
  double InstantRate() const { return fInstantRate; }
  // In milliseconds; -1 where there is none yet (remaining) or the task still runs (completion).
  int64_t EstimatedTimeRemaining() const;
  int64_t CompletionTime() const;
  int64_t ElapsedTime() const;

  // The timers' handlers.
  void PollTick();
  void DisplayTick();

  // "35 seconds", "2 minutes", "1 hour"...; empty without an estimate.
  std::string CoarseETRAsString() const;
  // The remaining time in the date-time format ("hh:nn:ss"); empty without an estimate.
  std::string FineETRAsString(std::string_view format) const;

 private:
  TClock fClock;
  int32_t fMin = 0, fMax = 100, fPosition = 0;
  bool fStarted = false;
  int64_t fStartTime = 0, fStopTime = 0, fLastPollTime = 0;
  double fInstantRate = 0;
};

// The coarse text of a remaining time in milliseconds (empty for a negative one).
std::string CoarseRemainingText(int64_t remainingMs, const TEtrUnits& units);

}  // namespace app
